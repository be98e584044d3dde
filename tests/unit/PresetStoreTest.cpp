// The preset store on real files in a throw-away home: names, folders and their migration, the
// patch-file text, save/load round trips, failed writes, the factory patch and malformed input.
#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using mirva::ui::PresetStore;

// Checks PresetStore from two sides: what its calls return, and what they leave behind in files,
// parameter values and LFO links. Name cleaning and the factory text need no store object and use
// plain tests; the rest share StoreTest, which builds a fresh home, processor and attached store
// for each test. A typical test moves values off their defaults, saves or loads, then compares
// current(), links() and normalisedValues() with copies taken earlier. Calling folder() also runs
// the migration of old files, so the migration tests lay those files out before they call it.
TEST(PresetName, Cleaning)
{
    const juce::String a126 = juce::String::repeatedString("a", 126);
    const juce::String e130 = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 130);
    struct Case
    {
        const char* what;
        juce::String in, out;
    };
    // Length is cut to 128 characters, and an extension survives the cut: 126 letters plus ".wav"
    // make 130, so two letters go and 124 plus ".wav" remain. The last case counts characters, not
    // bytes: 128 two-byte letters stay, though they take 256 bytes. The byte limit is a separate
    // rule, checked through fits() further down.
    const Case cases[] = {
        {"backslash between padded words", "  drones  \\  dusk  ", "drones/dusk"},
        {"reserved characters", "a:b?c", "abc"},
        {"parent component", "../x", "x"},
        {"only spaces", "  ", ""},
        {"only removed characters", "\"#@,;:<>*^|?", ""},
        {"empty and dot components", "./drones//dusk/.", "drones/dusk"},
        {"parents inside", "drones/../../dusk", "drones/dusk"},
        {"inner spaces stay", "late  night", "late  night"},
        {"130 with an extension", a126 + ".wav", juce::String::repeatedString("a", 124) + ".wav"},
        {"130 without a dot", a126 + "aaaa", juce::String::repeatedString("a", 128)},
        {"130 characters, 260 bytes", e130, e130.substring(0, 128)},
    };
    for (const auto& c : cases)
    {
        const auto got = PresetStore::cleanName(c.in);
        EXPECT_EQ(got, c.out) << c.what;
        // The 128 limit holds for each part between slashes, not for the whole name, so the result
        // is split before measuring.
        for (const auto& part : juce::StringArray::fromTokens(got, "/", ""))
            EXPECT_LE(part.length(), 128) << c.what;
    }
}

// A processor, its store wired as the editor wires it, all inside a throw-away home.
struct StoreTest : ::testing::Test
{
    // Members are destroyed in reverse order, so the store and the processor are gone before home
    // restores the environment variables and deletes the folder tree.
    ashfen::testing::TempHome home; // first: everything below asks for folders
    AshfenProcessor processor;
    PresetStore store{processor.parameters, "ashfen"};

    StoreTest() { ashfen::patches::attach(store, processor); }

    juce::String links() const { return processor.bank.assignmentsToString(); }
    void link(const juce::String& text) { processor.bank.assignmentsFromString(text); }
    // getParameter returns null for an id it does not know and the result is dereferenced at once,
    // so pass only ids the processor has.
    juce::RangedAudioParameter& param(const juce::String& id) { return *processor.parameters.getParameter(id); }
    // Reads the value in the parameter's own units, such as 12 for rvPitch, where getValue() would
    // give its position from 0 to 1.
    float value(const juce::String& id) { return processor.parameters.getRawParameterValue(id)->load(); }
    // Takes a value in the parameter's own units and converts it, because setValueNotifyingHost
    // expects a position from 0 to 1.
    void set(const juce::String& id, float plain) { param(id).setValueNotifyingHost(param(id).convertTo0to1(plain)); }

    // Positions from 0 to 1 in the order of getParameters(), so an entry's index equals the
    // parameter's getParameterIndex(). MalformedText relies on this to patch single entries.
    std::vector<float> normalisedValues()
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back(p->getValue());
        return v;
    }

    // Builds the path from the home alone, without asking the store. That keeps it an independent
    // check on folder(), and lets a test look at the disk without starting a migration.
    juce::File patches() const { return home.maker().getChildFile("ashfen").getChildFile("patches"); }
};

TEST_F(StoreTest, FoldersAndFiles)
{
    EXPECT_EQ(store.pluginFolder(), home.maker().getChildFile("ashfen"));
    EXPECT_EQ(store.folder(), patches());
    EXPECT_EQ(store.fileFor("dusk"), patches().getChildFile("dusk.patch"));
    EXPECT_EQ(store.fileFor("drones/dusk"), patches().getChildFile("drones").getChildFile("dusk.patch"));
    // Stands after the calls above on purpose: TempHome makes only its root and .config, so
    // anything found here would have been created by those calls.
    EXPECT_FALSE(home.maker().exists()) << "asking for folders creates nothing";
    EXPECT_EQ(store.factoryNames(), juce::StringArray({"init", "reykjavik"}));
}

TEST_F(StoreTest, SaveThenLoadGivesEverythingBack)
{
    EXPECT_EQ(store.current(), "init");

    // Every parameter away from its default, at values that survive the range's own snapping.
    std::mt19937 random(7);
    for (auto* p : processor.getParameters())
    {
        // The reference cast throws nothing useful on a plain parameter: the dereference assumes
        // each parameter is a ranged one.
        auto& r = *dynamic_cast<juce::RangedAudioParameter*>(p);
        r.setValueNotifyingHost(r.convertTo0to1(r.convertFrom0to1(std::uniform_real_distribution<float>()(random))));
    }
    link("channel:3 damp:4 response:2 shift:2 strike:1");
    // Taken after the parameters have snapped, so it holds exactly what the save below has to
    // reproduce.
    const auto saved = normalisedValues();

    // The name goes in with padding and a backslash; the cleaned form "drones/dusk" is what
    // current() reports, what names the file, and what load is given later.
    ASSERT_TRUE(store.save(" drones \\ dusk "));
    EXPECT_EQ(store.current(), "drones/dusk");
    EXPECT_TRUE(patches().getChildFile("drones/dusk.patch").existsAsFile());

    store.loadInit();
    EXPECT_EQ(store.current(), "init");
    EXPECT_EQ(links(), "") << "init clears the links";
    // Without a real change here, the comparison after load would pass even if load did nothing.
    EXPECT_NE(normalisedValues(), saved);

    ASSERT_TRUE(store.load("drones/dusk"));
    EXPECT_EQ(store.current(), "drones/dusk");
    EXPECT_EQ(links(), "channel:3 damp:4 response:2 shift:2 strike:1");
    const auto loaded = normalisedValues();
    // Values pass through decimal text and a conversion to the parameter's units and back, so they
    // are compared within a millionth of the range instead of exactly.
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR(loaded[i], saved[i], 1e-6f) << processor.getParameters()[(int)i]->getName(64);
}

TEST_F(StoreTest, WrittenTextFollowsThePatchFormat)
{
    // As after a host restore: the live state carries window attributes a patch must not.
    processor.parameters.state.setProperty("editorSize", 900, nullptr);
    processor.parameters.state.setProperty("editorWidth", 900, nullptr);
    processor.parameters.state.setProperty("uiScale", 1.5, nullptr);
    link("channel:3 damp:4 response:2 shift:2 strike:1");

    ASSERT_TRUE(store.save("dusk"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(store.fileFor("dusk").loadFileAsData(bytes));
    const auto text = bytes.toString();

    // Taking out each CR LF pair leaves a CR or LF only where one stood alone.
    EXPECT_FALSE(text.replace("\r\n", "").containsAnyOf("\r\n")) << "every line ends in CR LF";
    EXPECT_TRUE(text.endsWith("</ashfen>\r\n"));
    auto lines = juce::StringArray::fromLines(text);
    lines.removeEmptyStrings(false);
    ASSERT_GE(lines.size(), 4);
    // The blank line was removed from the list above, so only the raw text can still show it.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ashfen "));
    // The third attribute goes to a new line after more than 60 characters, lined up under the first.
    EXPECT_EQ(lines[1], "<ashfen presetName=\"dusk\" lfoLinks=\"channel:3 damp:4 response:2 shift:2 strike:1\"");
    // The eight spaces match the width of "<ashfen ". The two attributes before the break take 73
    // characters with these links; with the name "a" and no links, as at the end of this test,
    // they take 26 and no break follows.
    EXPECT_EQ(lines[2], "        lfoFrames=\"32\">");
    int params = 0;
    for (int i = 3; i < lines.size() - 1; ++i)
        params += lines[i].startsWith("  <PARAM id=\"") && lines[i].endsWith("\"/>") ? 1 : 0;
    EXPECT_EQ(params, 70);
    // Two lines of root tag, one declaration, 70 parameters and one closing tag. Together with the
    // count above, this rules out any further line.
    EXPECT_EQ(lines.size(), 3 + 70 + 1);
    for (auto* gone : {"editorSize", "editorWidth", "uiScale"})
        EXPECT_FALSE(text.contains(gone)) << gone;
    EXPECT_TRUE(processor.parameters.state.hasProperty("editorSize")) << "the live state keeps its own";

    // Short attributes stay on one line.
    link("");
    ASSERT_TRUE(store.save("a"));
    EXPECT_TRUE(store.fileFor("a").loadFileAsString().contains(
        "\r\n<ashfen presetName=\"a\" lfoLinks=\"\" lfoFrames=\"32\">\r\n  <PARAM id=\""));
}

TEST_F(StoreTest, RefusedAndFailedSavesKeepTheName)
{
    // Both names clean down to nothing, and the check after them shows the refusal comes before
    // any folder is made.
    EXPECT_FALSE(store.save("  "));
    EXPECT_FALSE(store.save("../.."));
    EXPECT_FALSE(home.maker().exists());

    ASSERT_TRUE(store.save("dusk"));
    // The text is kept and channel then moves to 9, so if the failing save of "dusk" below reached
    // the file, the comparison after the block would see different text.
    const auto written = store.fileFor("dusk").loadFileAsString();
    set("channel", 9.0f);

    {
        // The folder must already exist, which the save above ensures. The block ends the lock
        // early: its destructor gives back the permissions and the user id that the deletions
        // further down need.
        ashfen::testing::Unwritable lock(patches());
        // Skipping returns from the whole test, so the plain-file case at its end does not run
        // either. The lock's destructor still runs on the way out.
        if (!lock.works)
            GTEST_SKIP() << "cannot make a folder unwritable here";
        EXPECT_FALSE(store.save("dawn"));
        EXPECT_EQ(store.current(), "dusk");
        // A folder's permission bits stop entries from being created or renamed, not writes into a
        // file that is already there. For the file's owner, this failure therefore depends on the
        // store writing a temporary file first instead of opening dusk.patch directly.
        EXPECT_FALSE(store.save("dusk"));
        EXPECT_FALSE(store.save("drones/dawn")) << "no subfolder can be made either";
        EXPECT_EQ(store.current(), "dusk");
    }
    EXPECT_EQ(store.fileFor("dusk").loadFileAsString(), written) << "the existing patch is intact";
    EXPECT_EQ(patches().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "no leftovers";

    // A plain file where the folder should be: nothing can be written below it.
    ASSERT_TRUE(patches().deleteRecursively());
    ASSERT_TRUE(patches().replaceWithText("not a folder"));
    // This failure comes from the shape of the path, not from permissions, so it needs no lock.
    EXPECT_FALSE(store.save("dawn"));
    EXPECT_EQ(store.current(), "dusk");
}

// Names whose characters take several bytes: each folder name, and the file name with ".patch",
// must fit the file system's 255 bytes. One that fits saves (its temporary file too), one that
// does not is refused before anything is written; either way the patches already there stay.
TEST_F(StoreTest, LongNamesSaveWhenTheyFitAndAreRefusedWholeWhenNot)
{
    // fromUTF8 is needed because the plain const char* constructor of juce::String expects ASCII.
    // The count n is in repeats, which here are characters, not bytes.
    const auto times = [](const char* utf8, int n) { return juce::String::repeatedString(juce::String::fromUTF8(utf8), n); };
    struct Case
    {
        const char* what;
        juce::String name;
        bool saves;
    };
    // Each part is measured alone, and only the file name carries the six bytes of ".patch": 124 ×
    // 2 + 1 + 6 = 255 fits, 125 × 2 + 6 = 256 does not. A folder has no suffix, so 85 × 3 = 255
    // fits, while a file gets only 83 × 3 + 6 = 255. The "drones/" in front costs the file name
    // nothing.
    const Case cases[] = {
        {"124 two-byte characters", times("\xc3\xa9", 124), true},
        {"80 three-byte characters", times("\xe6\x97\xa5", 80), true},
        {"file name of 255 bytes", times("\xc3\xa9", 124) + "a", true},
        {"file name of 256 bytes", times("\xc3\xa9", 125), false},
        {"128 three-byte characters", times("\xe6\x97\xa5", 128), false},
        {"folder name of 255 bytes", times("\xe6\x97\xa5", 85) + "/dusk", true},
        {"folder name of 258 bytes", times("\xe6\x97\xa5", 86) + "/dusk", false},
        {"file of 255 bytes in a folder", "drones/" + times("\xe6\x97\xa5", 83), true},
        {"file of 258 bytes in a folder", "drones/" + times("\xe6\x97\xa5", 84), false},
    };
    // Lists files and folders at every depth, sorted because the directory search promises no
    // order. Comparing two such lists exposes leftover temporary files as well as new empty
    // folders.
    const auto everything = [this]
    {
        juce::StringArray names;
        for (const auto& f : patches().findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            names.add(f.getRelativePathFrom(patches()));
        names.sort(false);
        return names;
    };
    set("channel", 4.0f);
    ASSERT_TRUE(store.save("dusk"));
    const auto dusk = store.fileFor("dusk").loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // No name exceeds 128 characters, so cleaning leaves them all alone and a refusal below
        // can only come from the byte limit.
        ASSERT_EQ(PresetStore::cleanName(c.name), c.name) << "the name rule keeps the name";
        // Resets the name an earlier case may have left, so a refused save can be seen to keep it.
        store.setCurrent("before");
        const auto before = everything();
        set("channel", 7.0f);
        EXPECT_EQ(store.save(c.name), c.saves);
        EXPECT_EQ(PresetStore::fits(c.name), c.saves);
        if (c.saves)
        {
            EXPECT_EQ(store.current(), c.name);
            EXPECT_TRUE(store.fileFor(c.name).existsAsFile());
            // Puts channel back to its default of 5, so the 7 read below must come from the file.
            store.loadInit();
            ASSERT_TRUE(store.load(c.name));
            EXPECT_EQ(value("channel"), 7.0f);
            ASSERT_TRUE(store.fileFor(c.name).deleteFile());
            // For a name without a folder the parent is patches() itself, which still holds
            // dusk.patch. A folder that is not empty is not removed, so the call then changes
            // nothing.
            store.fileFor(c.name).getParentDirectory().deleteFile(); // an emptied subfolder
        }
        else
        {
            EXPECT_EQ(store.current(), "before");
        }
        EXPECT_EQ(everything(), before) << "no leftovers, no new folders";
        EXPECT_EQ(store.fileFor("dusk").loadFileAsString(), dusk);
    }
}

TEST_F(StoreTest, MigrationMovesOldFolderAndRenamesOldFiles)
{
    const auto plugin = home.maker().getChildFile("ashfen");
    const auto old = plugin.getChildFile("presets");
    // Creates "presets" along with its subfolder. The "patches" folder must not exist yet, since
    // the old folder is moved only when there is no new one.
    ASSERT_TRUE(old.getChildFile("drones").createDirectory());
    old.getChildFile("dusk.preset").replaceWithText("dusk");
    old.getChildFile("drones/dawn.vrqpreset").replaceWithText("dawn");
    old.getChildFile("keep.patch").replaceWithText("keep");
    old.getChildFile("notes.txt").replaceWithText("notes");

    EXPECT_EQ(store.folder(), patches());
    EXPECT_FALSE(old.exists());
    // Pairs each path with its content, so a file that was renamed but swapped with another or
    // emptied would show up.
    const auto listing = [this]
    {
        juce::StringArray names;
        for (const auto& f : patches().findChildFiles(juce::File::findFiles, true))
            names.add(f.getRelativePathFrom(patches()) + "=" + f.loadFileAsString());
        names.sort(false);
        return names;
    };
    const juce::StringArray expected{"drones/dawn.patch=dawn", "dusk.patch=dusk", "keep.patch=keep",
                                     "notes.txt=notes"};
    EXPECT_EQ(listing(), expected);
    EXPECT_TRUE(store.load("drones/dawn") == false) << "not patch text, but found under its new name";

    // A second store runs the pass again and finds nothing to change.
    PresetStore second(processor.parameters, "ashfen");
    EXPECT_EQ(second.folder(), patches());
    EXPECT_EQ(listing(), expected);
}

TEST_F(StoreTest, MigrationNeverLosesAnExistingPatch)
{
    const auto plugin = home.maker().getChildFile("ashfen");
    ASSERT_TRUE(patches().createDirectory());
    patches().getChildFile("dusk.patch").replaceWithText("new");
    patches().getChildFile("dusk.preset").replaceWithText("old");
    patches().getChildFile("dusk.vrqpreset").replaceWithText("older");
    plugin.getChildFile("presets").createDirectory();
    plugin.getChildFile("presets/stray.preset").replaceWithText("stray");

    // Called only for the migration it runs; the returned folder is not needed.
    store.folder();
    EXPECT_EQ(patches().getChildFile("dusk.patch").loadFileAsString(), "new");
    juce::StringArray renamed;
    for (auto* n : {"dusk(2).patch", "dusk(3).patch"})
        renamed.add(patches().getChildFile(n).loadFileAsString());
    // Either old file may be renamed first, so which one gets (2) and which (3) is left open.
    // Sorting the contents accepts both outcomes.
    renamed.sort(false);
    EXPECT_EQ(renamed, juce::StringArray({"old", "older"}));
    EXPECT_FALSE(patches().getChildFile("dusk.preset").exists());
    EXPECT_FALSE(patches().getChildFile("dusk.vrqpreset").exists());
    EXPECT_TRUE(plugin.getChildFile("presets/stray.preset").existsAsFile()) << "both folders: no move";
}

TEST(FactoryText, Reykjavik)
{
    const juce::String text(ashfen::patches::kReykjavik);
    EXPECT_FALSE(text.containsChar('\r'));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<ashfen presetName=\"reykjavik\" "
                                "lfoLinks=\"channel:3 damp:4 response:2 shift:2 strike:1\">\n"));
    EXPECT_TRUE(text.endsWith("\n</ashfen>\n"));
    // Saved patches carry lfoFrames="32". This one has none, and FactoryPatchAndInit expects its
    // LFO shapes to be rescaled from 26 frames.
    EXPECT_FALSE(text.contains("lfoFrames"));

    AshfenProcessor processor;
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE(child->hasTagName("PARAM"));
        ids.add(child->getStringAttribute("id"));
        // Loading accepts unknown ids without complaint, so a misspelt id in the shipped text
        // would go unnoticed if it were not looked up here.
        EXPECT_NE(processor.parameters.getParameter(ids.strings.getLast()), nullptr) << ids.strings.getLast();
    }
    // With the four lfo switches found missing below, this matches the 70 parameters a save
    // writes.
    EXPECT_EQ(ids.size(), 66);
    auto sorted = ids;
    // Compares character by character, so an id ending in 10 would stand before one ending in 2.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.compare(b) < 0; });
    EXPECT_EQ(ids, sorted) << "ascending id order";
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(ids.contains("lfo" + juce::String(n) + "Uni"));
}

TEST_F(StoreTest, FactoryPatchAndInit)
{
    // Switched on first, so that finding them at 0 later proves the load reset them.
    for (int n = 1; n <= 4; ++n)
        set("lfo" + juce::String(n) + "Uni", 1.0f);

    // The index follows factoryNames(): 0 is init, 1 is the first shipped patch.
    store.loadFactory(1);
    EXPECT_EQ(store.current(), "reykjavik");
    EXPECT_EQ(links(), "channel:3 damp:4 response:2 shift:2 strike:1");
    struct Expect
    {
        const char* id;
        float value;
    };
    const Expect table[] = {
        {"channel", 5.0f},       {"circuit", 1.0f},       {"damp", 46.79999923706055f},
        {"shift", -1.536000967025757f}, {"volume", 3.576278686523438e-7f}, {"rvPitch", 12.0f},
        {"route9", 2.0f},        {"spreadMode", 2.0f},    {"limit", 0.0f},
        {"osc", 1.0f},           {"dlTime", 0.7080000042915344f}, {"lfo4Rate", 0.449999988079071f},
        // Written with 26 frames: shape v becomes v·25/31 to keep its wave among today's 32.
        {"lfo1Shape", 0.8020000457763672f * 25.0f / 31.0f}, {"lfo2Shape", 0.0f},
        {"lfo3Shape", 0.5820000171661377f * 25.0f / 31.0f}, {"lfo4Shape", 0.5640000104904175f * 25.0f / 31.0f},
    };
    for (const auto& e : table)
        EXPECT_NEAR(value(e.id), e.value, 1e-6f) << e.id;
    // Works the rescaling through with a literal: 0.802 of the 25 steps between 26 frames is
    // 20.05, and 20.05 of the 31 steps between 32 frames is 0.6468.
    EXPECT_NEAR(value("lfo1Shape"), 0.6468f, 1e-4f);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(value("lfo" + juce::String(n) + "Uni"), 0.0f) << "switches the patch lacks go to default";

    // Index 0 is init itself; 7 is past the end and -1 is negative, and both fall back to it. The
    // shipped patch is loaded before each one so that init has links and values to undo.
    for (int index : {0, 7, -1})
    {
        store.loadFactory(1);
        store.loadFactory(index);
        EXPECT_EQ(store.current(), "init") << index;
        EXPECT_EQ(links(), "") << index;
        for (auto* p : processor.getParameters())
            EXPECT_EQ(p->getValue(), p->getDefaultValue()) << index << " " << p->getName(64);
    }

    // A broken shipped text falls back to init.
    store.shipped.push_back({"broken", "<ashfen><PARAM"});
    // Links and channel are moved off their defaults because a broken shipped patch resets
    // everything, unlike a refused loadText, which leaves the current sound as it was.
    link("damp:2");
    set("channel", 2.0f);
    store.loadFactory(2);
    EXPECT_EQ(store.current(), "init");
    EXPECT_EQ(value("channel"), 5.0f);
    EXPECT_EQ(links(), "");
}

TEST_F(StoreTest, LoadSnapsAndRefusesMissingFiles)
{
    // The text has no presetName, so the current name comes from the first argument. The value 3.4
    // lands on 3 because rvPitch moves in whole steps.
    ASSERT_TRUE(store.loadText("pitch", "<ashfen><PARAM id=\"rvPitch\" value=\"3.4\"/></ashfen>"));
    EXPECT_EQ(value("rvPitch"), 3.0f);
    EXPECT_EQ(store.current(), "pitch");

    const auto before = normalisedValues();
    EXPECT_FALSE(store.load("nothing"));
    // A directory with the right name and ending: the path exists, so load has to test for a file
    // and not just for existence.
    ASSERT_TRUE(patches().getChildFile("folder.patch").createDirectory());
    EXPECT_FALSE(store.load("folder")) << "a folder is no patch";
    EXPECT_EQ(store.current(), "pitch");
    EXPECT_EQ(normalisedValues(), before);
}

// Malformed patch text: never a crash, and only what the text validly names changes.
TEST_F(StoreTest, MalformedText)
{
    const juce::String full(ashfen::patches::kReykjavik);
    juce::String junk;
    {
        // The fixed seed gives the same junk on each run. Bytes run from 1 to 255, since a zero
        // would end the string early and leave far less than 10 MB to parse.
        std::mt19937 random(3);
        juce::MemoryOutputStream out;
        for (int i = 0; i < 10 * 1024 * 1024; ++i)
            out.writeByte(static_cast<char>(1 + random() % 255));
        junk = out.toString();
    }
    struct Case
    {
        const char* what;
        juce::String text;
        // Says whether the text as a whole is taken, not whether it changed a parameter: the
        // unknown id is accepted and sets nothing.
        bool accepted;
        std::vector<std::pair<const char*, float>> changed; // everything else keeps its value
    };
    const auto one = [](const char* id, const char* value)
    { return juce::String("<ashfen><PARAM id=\"") + id + "\" value=\"" + value + "\"/></ashfen>"; };
    // Depth is limited, not the number of elements: 63 nested elements inside the root make 64
    // levels and pass, 64 make 65 and fail, while 5000 side by side are fine. Text that is no
    // number counts as 0 and is then held to the range, which gives 0 for level but 1 for channel,
    // whose range starts at 1. Values beyond a range land on its nearer end.
    const std::vector<Case> cases = {
        {"truncated", full.substring(0, full.length() / 2), false, {}},
        {"empty", "", false, {}},
        {"not xml", "channel = 3", false, {}},
        {"10 MB of junk", junk, false, {}},
        {"nested 30000 deep",
         juce::String::repeatedString("<a>", 30000) + juce::String::repeatedString("</a>", 30000), false, {}},
        {"5000 unknown elements side by side",
         "<ashfen>" + juce::String::repeatedString("<NEWER a=\"1\"/>", 5000) + "<PARAM id=\"level\" value=\"5\"/></ashfen>",
         true, {{"level", 5.0f}}},
        {"nested to the limit",
         "<ashfen>" + juce::String::repeatedString("<a>", 63) + juce::String::repeatedString("</a>", 63) +
             "<PARAM id=\"level\" value=\"5\"/></ashfen>",
         true, {{"level", 5.0f}}},
        {"nested past the limit",
         "<ashfen>" + juce::String::repeatedString("<a>", 64) + juce::String::repeatedString("</a>", 64) +
             "<PARAM id=\"level\" value=\"5\"/></ashfen>",
         false, {}},
        {"elements in an unknown entity's name",
         "<ashfen><PARAM id=\"level\" value=\"5\"/>&" + juce::String::repeatedString("<a>", 30000) + ";</ashfen>",
         false, {}},
        {"a document type", "<!DOCTYPE ashfen><ashfen><PARAM id=\"level\" value=\"5\"/></ashfen>", false, {}},
        {"escaped text", "<ashfen t=\"&lt;&#x41;&#66;&amp;&quot;&apos;&gt;\"><PARAM id=\"level\" value=\"5\"/>&lt;&gt;</ashfen>",
         true, {{"level", 5.0f}}},
        {"unclosed root", "<ashfen><PARAM id=\"level\" value=\"5\"/>", false, {}},
        {"instruction before text", "<ashfen><PARAM id=\"level\" value=\"5\"/> <?x?>t</ashfen>", false, {}},
        {"other root name", "<other><PARAM id=\"level\" value=\"5\"/></other>", true, {{"level", 5.0f}}},
        {"any child name", "<ashfen><X id=\"level\" value=\"5\"/></ashfen>", true, {{"level", 5.0f}}},
        {"first child wins", "<a><P id=\"level\" value=\"7\"/><P id=\"level\" value=\"8\"/></a>", true,
         {{"level", 7.0f}}},
        {"unknown ids", "<ashfen><PARAM id=\"bogus\" value=\"5\"/></ashfen>", true, {}},
        {"non-numeric", one("level", "loud"), true, {{"level", 0.0f}}},
        {"non-numeric below range", one("channel", "abc"), true, {{"channel", 1.0f}}},
        {"missing value", "<ashfen><PARAM id=\"level\"/></ashfen>", true, {{"level", 0.0f}}},
        {"huge", one("level", "1e300"), true, {{"level", 100.0f}}},
        {"huge negative", one("spread", "-1e300"), true, {{"spread", -100.0f}}},
        {"infinite", one("rvPitch", "inf"), true, {{"rvPitch", 12.0f}}},
        {"not a number", one("level", "nan"), true, {{"level", 0.0f}}},
        {"choice out of range", one("circuit", "99"), true, {{"circuit", 2.0f}}},
        {"negative choice", one("route3", "-5"), true, {{"route3", 0.0f}}},
        {"switch value 7", one("osc", "7"), true, {{"osc", 1.0f}}},
        {"skewed range, huge", one("volume", "1e30"), true, {{"volume", 6.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts each case from the same state. Level at 30 matches no level value in the table,
        // so any write to it shows, and lfo2Uni is on so that its reset shows.
        store.loadInit();
        set("level", 30.0f);
        set("lfo2Uni", 1.0f);
        store.setCurrent("before");
        const auto before = normalisedValues();

        EXPECT_EQ(store.loadText("after", c.text), c.accepted);
        EXPECT_EQ(store.current(), c.accepted ? "after" : "before");

        // Built from the state before the load, so any parameter the case does not name must stay
        // put. A refused text has no changes listed and must therefore leave every value alone.
        auto expected = before;
        if (c.accepted)
            expected[(size_t)param("lfo2Uni").getParameterIndex()] = 0.0f; // absent switch: default
        // The table holds values in the parameters' own units, which are turned into positions
        // here to match normalisedValues().
        for (const auto& [id, plain] : c.changed)
            expected[(size_t)param(id).getParameterIndex()] = param(id).convertTo0to1(plain);
        const auto after = normalisedValues();
        for (size_t i = 0; i < after.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(after[i]));
            EXPECT_NEAR(after[i], expected[i], 1e-6f) << processor.getParameters()[(int)i]->getName(64);
        }
    }
}
} // namespace
