// Stands in for the desktop's opener ("xdg-open", which the framework runs to open web pages and
// reveal folders): a script first on PATH that appends its argument to a file, for the life of
// the object. The file lives inside the given (temporary) folder.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace ashfen::testing
{
class FakeOpener
{
  public:
    explicit FakeOpener(const juce::File& inside)
        : bin(inside.getChildFile("fake-bin")), log(inside.getChildFile("opened.txt"))
    {
        bin.createDirectory();
        const auto script = bin.getChildFile("xdg-open");
        // LF line ends: "#!/bin/sh\r" names no interpreter.
        script.replaceWithText("#!/bin/sh\necho \"$1\" >> '" + log.getFullPathName() + "'\n", false, false,
                               "\n");
        script.setExecutePermission(true);
        const char* old = std::getenv("PATH");
        savedPath = old != nullptr ? old : "";
        ::setenv("PATH", (bin.getFullPathName() + ":" + juce::String(savedPath)).toRawUTF8(), 1);
    }

    ~FakeOpener() { ::setenv("PATH", savedPath.c_str(), 1); }

    // Everything opened so far, one argument a line, after waiting (up to 5 s) for the first one
    // and a little longer for any that follow.
    juce::StringArray opened() const
    {
        for (int i = 0; i < 500 && !log.existsAsFile(); ++i)
            juce::Thread::sleep(10);
        juce::Thread::sleep(200);
        juce::StringArray lines;
        lines.addLines(log.loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines;
    }

  private:
    const juce::File bin, log;
    std::string savedPath;

    JUCE_DECLARE_NON_COPYABLE(FakeOpener)
};
} // namespace ashfen::testing
