// A separate process for the data-safety tests (tests/unit/DataSafetyTest.cpp), which need a writer
// that really dies or really hits a limit. It inherits HOME and XDG_CONFIG_HOME from the test.
//
//   ashfen_save_child patch NAME STAGE [LIMIT]
//       Sets channel 9, dlTime 0.25 and the link strike:1 on a fresh instance and saves it as the
//       patch NAME. STAGE is "none" or a point of the file replacement (created, halfWritten,
//       written, renamed) at which the process SIGKILLs itself. LIMIT, when given, is a file-size
//       limit in bytes (RLIMIT_FSIZE, SIGXFSZ ignored). Exit 0 when the save succeeded, 3 when it
//       reported failure.
//   ashfen_save_child settings TAG
//       For every byte read on stdin: reloads the shared settings file, sets "light" and two colours
//       to the values of TAG ("a" or "b"), saves, and answers one byte on stdout ('1' saved, '0'
//       failed). Stops at the end of stdin.
#include "kit/AtomicFile.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/Theme.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
mirva::ReplaceStage killAt;

void die(mirva::ReplaceStage stage, const char*)
{
    if (stage == killAt)
        ::raise(SIGKILL);
}

bool stageNamed(const char* name, mirva::ReplaceStage& stage)
{
    using S = mirva::ReplaceStage;
    const std::pair<const char*, S> names[] = {
        {"created", S::created}, {"halfWritten", S::halfWritten}, {"written", S::written}, {"renamed", S::renamed}};
    for (const auto& [n, s] : names)
        if (std::strcmp(name, n) == 0)
        {
            stage = s;
            return true;
        }
    return false;
}

int savePatch(const char* name, const char* stage, const char* limit)
{
    AshfenProcessor processor;
    mirva::ui::PresetStore store(processor.parameters, "ashfen");
    ashfen::patches::attach(store, processor);
    for (const auto& [id, value] : {std::pair<const char*, float>{"channel", 9.0f}, {"dlTime", 0.25f}})
    {
        auto* p = processor.parameters.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
    processor.bank.assignmentsFromString("strike:1");

    if (std::strcmp(stage, "none") != 0)
    {
        if (!stageNamed(stage, killAt))
            return 2;
        mirva::onReplaceStage = die;
    }
    // The folder exists before the limit applies (it is the previous patch's folder anyway).
    store.folder().createDirectory();
    if (limit != nullptr)
    {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG instead
        const rlim_t bytes = (rlim_t)std::strtoull(limit, nullptr, 10);
        const rlimit l{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &l) != 0)
            return 2;
    }
    return store.save(name) ? 0 : 3;
}

int saveSettings(const char* tag)
{
    const bool a = std::strcmp(tag, "a") == 0;
    mirva::ui::Theme theme;
    char go = 0;
    while (::read(0, &go, 1) == 1)
    {
        theme.reloadSettings();
        theme.settings->setValue("light", a);
        theme.settings->setValue("riso.light.paper", a ? "aaaaaa" : "bbbbbb");
        theme.settings->setValue("riso.dark.key ink", a ? "a0a0a0" : "b0b0b0");
        theme.settings->setNeedsToBeSaved(true); // written every round, changed or not
        const char done = theme.saveSettings() ? '1' : '0';
        if (::write(1, &done, 1) != 1)
            return 2;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 4 && std::strcmp(argv[1], "patch") == 0)
        return savePatch(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    if (argc == 3 && std::strcmp(argv[1], "settings") == 0)
        return saveSettings(argv[2]);
    return 2;
}
