// Saves that are interrupted, run out of space or race each other, on real files in a throw-away
// home: a patch save killed at any point of the write, a patch save and a settings save on a full
// disk (a small tmpfs) and under a file-size limit, and two processes saving the shared settings
// file at once. Each must leave the previous file whole or the new one whole, never a cut-off file,
// and a failed save must say so. The writer that dies or hits the limit is a separate process
// (tests/safety/SaveChild.cpp).
#include "kit/AtomicFile.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/Theme.h"
#include "kit/updates/Updates.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using mirva::ui::PresetStore;

// How a child process ended.
struct Ending
{
    bool signalled = false;
    int signal = 0;
    int code = -1;
};

// Starts the save helper with `args`; `in` and `out`, when not -1, become its stdin and stdout.
pid_t start(const std::vector<std::string>& args, int in = -1, int out = -1)
{
    std::vector<char*> argv;
    static std::string program = ASHFEN_SAVE_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

Ending wait(pid_t pid)
{
    Ending e;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return e;
    e.signalled = WIFSIGNALED(status);
    e.signal = e.signalled ? WTERMSIG(status) : 0;
    e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return e;
}

Ending run(const std::vector<std::string>& args)
{
    const auto pid = start(args);
    return pid > 0 ? wait(pid) : Ending{};
}

// Every file below `folder`, hidden ones included, as sorted paths relative to it.
std::vector<std::string> filesBelow(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*"))
        names.push_back(f.getRelativePathFrom(folder).toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

juce::MemoryBlock bytesOf(const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData(b);
    return b;
}

// A processor, its store wired as the editor wires it, in a throw-away home.
struct SaveSafety : ::testing::Test
{
    ashfen::testing::TempHome home;
    AshfenProcessor processor;
    PresetStore store{processor.parameters, "ashfen"};

    SaveSafety() { ashfen::patches::attach(store, processor); }

    juce::File patches() const { return home.maker().getChildFile("ashfen").getChildFile("patches"); }
    juce::File dusk() const { return patches().getChildFile("dusk.patch"); }
    float value(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }

    // The patch "dusk" at this instance's (default) values, alone in a fresh folder; its bytes.
    juce::MemoryBlock savePrevious()
    {
        patches().deleteRecursively();
        EXPECT_TRUE(store.save("dusk"));
        return bytesOf(dusk());
    }

    // What the helper's save holds: channel 9, dlTime 0.25, strike linked to LFO 1.
    void expectChildsPatch()
    {
        const auto text = dusk().loadFileAsString();
        EXPECT_TRUE(text.endsWith("</ashfen>\r\n")) << "the whole file";
        store.loadInit();
        ASSERT_TRUE(store.load("dusk"));
        EXPECT_EQ(value("channel"), 9.0f);
        EXPECT_EQ(value("dlTime"), 0.25f);
        EXPECT_EQ(processor.bank.assignmentsToString(), "strike:1");
    }
};

// The child dies (SIGKILL) at each point of its save. Until the rename the previous patch is there
// byte for byte; from the rename on the new one is there whole. A temporary file the dead writer
// leaves is hidden and never taken for a patch.
TEST_F(SaveSafety, KilledAtAnyPointLeavesTheOldPatchOrTheNewOneWhole)
{
    struct Case
    {
        const char* stage;
        bool newPatch;  // the new patch is in place
        bool leftover;  // the dead writer's temporary file remains
    };
    const Case cases[] = {
        {"created", false, true},
        {"halfWritten", false, true},
        {"written", false, true},
        {"renamed", true, false},
        {"none", true, false}, // not killed: the save completes and reports success
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stage);
        const auto previous = savePrevious();
        const auto ending = run({"patch", "dusk", c.stage});
        if (std::strcmp(c.stage, "none") == 0)
            EXPECT_EQ(ending.code, 0);
        else
            EXPECT_TRUE(ending.signalled && ending.signal == SIGKILL) << "exit " << ending.code;

        // The patch list sees exactly one patch.
        const auto listed = patches().findChildFiles(juce::File::findFiles, true, "*.patch");
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0], dusk());
        if (c.newPatch)
            expectChildsPatch();
        else
            EXPECT_TRUE(bytesOf(dusk()) == previous) << "the previous patch, byte for byte";

        const auto files = filesBelow(patches());
        ASSERT_EQ(files.size(), c.leftover ? 2u : 1u);
        if (c.leftover)
        {
            EXPECT_EQ(files[0].rfind(".dusk.patch.tmp-", 0), 0u) << files[0];
            EXPECT_FALSE(juce::String(files[0]).endsWith(".patch"));
        }

        // The next save, with the leftover still there, replaces the patch as usual.
        auto* channel = processor.parameters.getParameter("channel");
        channel->setValueNotifyingHost(channel->convertTo0to1(3.0f));
        EXPECT_TRUE(store.save("dusk"));
        store.loadInit();
        ASSERT_TRUE(store.load("dusk"));
        EXPECT_EQ(value("channel"), 3.0f);
        store.loadInit();
    }
}

// Under a file-size limit smaller than the new patch the write stops part-way (a short write, then
// EFBIG). The save reports failure, the previous patch stays byte for byte, nothing else is left.
TEST_F(SaveSafety, FileSizeLimitFailsTheSaveAndKeepsThePreviousPatch)
{
    // The size of the patch the child writes, from a save with no limit.
    ASSERT_EQ(run({"patch", "dusk", "none"}).code, 0);
    const auto size = (std::size_t)dusk().getSize();
    ASSERT_GT(size, 2000u);

    const auto previous = savePrevious();
    for (const auto limit : {std::size_t{0}, std::size_t{1}, size / 2, size - 1})
    {
        SCOPED_TRACE(limit);
        const auto ending = run({"patch", "dusk", "none", std::to_string(limit)});
        EXPECT_FALSE(ending.signalled) << "signal " << ending.signal;
        EXPECT_EQ(ending.code, 3) << "the save reports failure";
        EXPECT_TRUE(bytesOf(dusk()) == previous);
        EXPECT_EQ(filesBelow(patches()), std::vector<std::string>{"dusk.patch"}) << "no temporary file left";
    }
    // Exactly the room it needs is enough.
    EXPECT_EQ(run({"patch", "dusk", "none", std::to_string(size)}).code, 0);
    expectChildsPatch();
}

// A small tmpfs mounted over the maker's folder for the life of the object (needs root with the
// right to mount; `mounted` says whether it worked).
class SmallDisk
{
public:
    SmallDisk(const juce::File& folder, int kib) : path(folder.getFullPathName().toStdString())
    {
        folder.createDirectory();
        const auto options = "size=" + std::to_string(kib) + "k,mode=0755";
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error = mounted ? 0 : errno;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }

    // Fills the disk with a file until a write fails, then gives `pages` pages (4 KiB) back.
    void fill(int pages)
    {
        const auto filler = path + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        off_t size = 0;
        for (;;)
        {
            const auto n = ::write(fd, block.data(), block.size());
            if (n <= 0)
                break;
            size += n;
        }
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - 4096 * pages)), 0);
        ::close(fd);
    }
    void empty() { ::unlink((path + "/filler").c_str()); }

    bool mounted = false;
    int error = 0;

private:
    std::string path;
};

// On a full disk (none or one page free: the write fails at once or part-way) a patch save and a
// settings save report failure, leave their previous files byte for byte and no temporary file.
TEST_F(SaveSafety, FullDiskFailsPatchAndSettingsSavesAndKeepsThePreviousFiles)
{
    SmallDisk disk(home.maker(), 256);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(disk.error)
                     << "; needs root with CAP_SYS_ADMIN): the full-disk case is not run, the file-size "
                        "limit case covers the same short write";

    mirva::ui::Theme theme;
    theme.settings->setValue("riso.light.paper", "123456");
    ASSERT_TRUE(theme.saveSettings());
    const auto settingsFile = mirva::ui::Theme::settingsFile();
    const auto previousSettings = bytesOf(settingsFile);

    for (const int freePages : {0, 1})
    {
        SCOPED_TRACE(freePages);
        const auto previous = savePrevious();
        disk.fill(freePages);

        // A patch longer than the page that is left: a state attribute of an older version rides along.
        auto* channel = processor.parameters.getParameter("channel");
        channel->setValueNotifyingHost(channel->convertTo0to1(8.0f));
        processor.parameters.state.setProperty("notes", juce::String::repeatedString("n", 3000), nullptr);
        EXPECT_FALSE(store.save("dusk"));
        EXPECT_TRUE(bytesOf(dusk()) == previous);
        EXPECT_EQ(filesBelow(patches()), std::vector<std::string>{"dusk.patch"});

        // A settings text longer than a page: the write cannot fit in what is left.
        theme.settings->setValue("riso.dark.paper", juce::String::repeatedString("0", 6000));
        EXPECT_FALSE(theme.saveSettings());
        EXPECT_TRUE(bytesOf(settingsFile) == previousSettings);
        EXPECT_EQ(filesBelow(home.maker()), (std::vector<std::string>{"ashfen/patches/dusk.patch", "family.settings", "filler"}));
        theme.settings->removeValue("riso.dark.paper");
        theme.settings->setNeedsToBeSaved(false);

        disk.empty();
        processor.parameters.state.removeProperty("notes", nullptr);
        channel->setValueNotifyingHost(channel->getDefaultValue());
    }

    // With the space back, both save again.
    EXPECT_TRUE(store.save("dusk"));
    theme.settings->setValue("light", false);
    EXPECT_TRUE(theme.saveSettings());
    EXPECT_EQ(filesBelow(home.maker()), (std::vector<std::string>{"ashfen/patches/dusk.patch", "family.settings"}));
}

// The version feed's cache goes through the same checked replacement: a fetch that cannot be
// written on a full disk keeps the previous cache whole.
TEST_F(SaveSafety, FullDiskKeepsThePreviousUpdateCache)
{
    SmallDisk disk(home.maker(), 256);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(disk.error) << ")";

    const auto feed = [](const char* version, int padding) {
        const auto text = "{\"ashfen\": \"" + juce::String(version) + "\", \"notes\": \""
                          + juce::String::repeatedString("n", padding) + "\"}";
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    mirva::Updates updates{juce::String()};
    ASSERT_TRUE(updates.take(feed("1.2.0", 10)));
    const auto cache = mirva::Updates::cacheFile();
    const auto previous = bytesOf(cache);
    ASSERT_GT(previous.getSize(), 0u);

    disk.fill(0);
    updates.take(feed("1.3.0", 12000));
    EXPECT_TRUE(bytesOf(cache) == previous);
    EXPECT_EQ(filesBelow(home.maker()), (std::vector<std::string>{"filler", "updates.json"}));
    disk.empty();
    EXPECT_EQ(mirva::Updates{juce::String()}.newerVersion(), "1.2.0");
}

// The settings file as the theme writes it is the framework's own properties XML, byte for byte:
// other plug-ins of the maker read and write the same file.
TEST_F(SaveSafety, SettingsAreWrittenInTheFrameworksFormat)
{
    mirva::ui::Theme theme;
    theme.settings->setValue("light", false);
    theme.settings->setValue("riso.light.key ink", "1a2b3c");
    theme.settings->setValue("riso.dark.teal", "<odd & \"quoted\">");
    ASSERT_TRUE(theme.saveSettings());
    EXPECT_FALSE(theme.settings->needsToBeSaved());

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    const auto other = home.root.getChildFile("framework.settings");
    {
        juce::PropertiesFile framework(other, options);
        framework.setValue("light", false);
        framework.setValue("riso.light.key ink", "1a2b3c");
        framework.setValue("riso.dark.teal", "<odd & \"quoted\">");
        ASSERT_TRUE(framework.saveIfNeeded());
    }
    EXPECT_TRUE(bytesOf(mirva::ui::Theme::settingsFile()) == bytesOf(other));
}

// Two processes save the shared settings file at the same moment, round after round, while this
// one keeps reading it: every read finds a whole file, and after each round the file holds exactly
// what one of the two wrote. Half of the rounds start without the folder, which both then create.
TEST_F(SaveSafety, TwoProcessesSavingTheSettingsFileAtOnceLeaveOneWholeFile)
{
    constexpr int kRounds = 300;
    struct Child
    {
        int go = -1, done = -1;
        pid_t pid = -1;
    };
    auto launch = [](const char* tag)
    {
        int go[2], done[2];
        EXPECT_EQ(::pipe2(go, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(done, O_CLOEXEC), 0);
        Child c;
        c.pid = start({"settings", tag}, go[0], done[1]);
        ::close(go[0]);
        ::close(done[1]);
        c.go = go[1];
        c.done = done[0];
        return c;
    };
    std::signal(SIGPIPE, SIG_IGN);
    Child children[] = {launch("a"), launch("b")};
    ASSERT_GT(children[0].pid, 0);
    ASSERT_GT(children[1].pid, 0);

    // What each child writes, as key → value.
    using Contents = std::map<juce::String, juce::String>;
    const Contents a{{"light", "1"}, {"riso.light.paper", "aaaaaa"}, {"riso.dark.key ink", "a0a0a0"}};
    const Contents b{{"light", "0"}, {"riso.light.paper", "bbbbbb"}, {"riso.dark.key ink", "b0b0b0"}};
    const auto file = mirva::ui::Theme::settingsFile();
    auto read = [&file](bool& whole)
    {
        Contents c;
        auto xml = juce::parseXML(file);
        whole = xml != nullptr && xml->hasTagName("PROPERTIES");
        if (whole)
            for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
                c[e->getStringAttribute("name")] = e->getStringAttribute("val");
        return c;
    };

    int reads = 0, broken = 0, foreign = 0, failedSaves = 0, wonByA = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        // Every other round starts with no maker folder: both writers create it at the same moment.
        if (round % 2 == 1)
            ASSERT_TRUE(home.maker().deleteRecursively());
        for (auto& c : children)
            ASSERT_EQ(::write(c.go, "g", 1), 1);
        int answered = 0;
        pollfd fds[2] = {{children[0].done, POLLIN, 0}, {children[1].done, POLLIN, 0}};
        while (answered < 2)
        {
            if (file.existsAsFile())
            {
                bool whole = false;
                const auto seen = read(whole);
                ++reads;
                broken += whole ? 0 : 1;
                foreign += (whole && seen != a && seen != b) ? 1 : 0;
            }
            if (::poll(fds, 2, 0) > 0)
                for (auto& fd : fds)
                    if (fd.fd >= 0 && (fd.revents & (POLLIN | POLLHUP)) != 0)
                    {
                        char answer = 0;
                        ASSERT_EQ(::read(fd.fd, &answer, 1), 1) << "a settings writer died";
                        failedSaves += answer == '1' ? 0 : 1;
                        fd.fd = -1;
                        ++answered;
                    }
        }
        bool whole = false;
        const auto after = read(whole);
        ASSERT_TRUE(whole) << "round " << round;
        ASSERT_TRUE(after == a || after == b) << "round " << round;
        wonByA += after == a ? 1 : 0;
    }
    for (auto& c : children)
    {
        ::close(c.go);
        EXPECT_EQ(wait(c.pid).code, 0);
        ::close(c.done);
    }
    EXPECT_EQ(broken, 0) << "of " << reads << " reads while the two were saving";
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(filesBelow(home.maker()), std::vector<std::string>{"family.settings"}) << "no temporary file left";
    std::cout << "[ settings ] " << kRounds << " rounds, " << reads << " reads while saving; a's save landed last "
              << wonByA << " times" << std::endl;
}
} // namespace
