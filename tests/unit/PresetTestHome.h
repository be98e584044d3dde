// A throw-away home and config folder for tests that read and write patches, so no test ever
// touches the real user's folders. Construct it before anything that asks for a folder.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ashfen::testing
{
class TempHome
{
public:
    TempHome()
        // A unique name: ctest runs many test processes at once, and a merely unused name races
        // (two processes took the same folder, and the first to finish deleted it under the other).
        : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("ashfen-home-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        root.getChildFile(".config").createDirectory();
        remember("HOME", root.getFullPathName());
        remember("XDG_CONFIG_HOME", root.getChildFile(".config").getFullPathName());
    }

    ~TempHome()
    {
        for (int i = 1; i >= 0; --i)
        {
            if (saved[i].had)
                ::setenv(saved[i].name, saved[i].value.c_str(), 1);
            else
                ::unsetenv(saved[i].name);
        }
        root.deleteRecursively();
    }

    juce::File config() const { return root.getChildFile(".config"); }
    juce::File maker() const { return config().getChildFile("mirvasound"); }

    const juce::File root;

private:
    struct Saved
    {
        const char* name = nullptr;
        bool had = false;
        std::string value;
    };

    void remember(const char* name, const juce::String& value)
    {
        auto& s = saved[count++];
        s.name = name;
        const char* old = std::getenv(name);
        s.had = old != nullptr;
        s.value = old != nullptr ? old : "";
        ::setenv(name, value.toRawUTF8(), 1);
    }

    Saved saved[2];
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE(TempHome)
};

// Makes a folder unwritable while it lives. Permission bits do not stop root, so under root the
// process also takes the "nobody" user as its effective id for that time.
class Unwritable
{
public:
    explicit Unwritable(const juce::File& folder) : path(folder.getFullPathName().toStdString())
    {
        ::chmod(path.c_str(), 0555);
        if (::geteuid() == 0)
            switched = ::seteuid(65534) == 0;
        works = ::geteuid() != 0;
    }

    ~Unwritable()
    {
        if (switched)
            (void)::seteuid(0);
        ::chmod(path.c_str(), 0755);
    }

    // False when the folder could not be made unwritable (root without a user to switch to).
    bool works = false;

private:
    std::string path;
    bool switched = false;

    JUCE_DECLARE_NON_COPYABLE(Unwritable)
};
} // namespace ashfen::testing
