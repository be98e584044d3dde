// ashfen_editor_load: what the open editor costs its message thread. The editor is put in a real
// desktop window; for each size (420, 784, 1400 px), palette (light, dark) and state it prints the
// message thread's CPU share (thread CPU time over wall time) and the mean time a frame's paint
// takes. "rest" is the "init" patch with no audio running; "moving" is "reykjavik" played in real
// time (48 kHz, blocks of 512, noise at -12 dBFS) by a thread of its own, so the hills, the scopes
// and the LFO-linked knobs move.
//   --seconds S      measured seconds per case (default 20)
//   --size N, --light, --dark, --rest, --moving   run only those cells
//   --open-close N   instead: open and close the editor N times, printing the time to each first
//                    frame and the heap in use (mallinfo2) along the way
// Run it through bench/editor_load.sh, which starts Xvfb when there is no display.
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/OfflineUpdates.h"
#include "tests/support/Scenarios.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // juce_events, not in its headers
}

namespace
{
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// The message loop for a while: it sleeps until the next message (the editor's timers post one
// every 33 ms), so waiting costs the thread nothing.
void runFor(double ms)
{
    const double end = nowSeconds() + ms / 1000.0;
    while (nowSeconds() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

// The window's content: the editor, with the time every frame's paint takes. The editor's canvas
// is scaled, so this component's own paint starts every frame, whatever region it covers.
struct Frame : juce::Component
{
    double started = 0.0, total = 0.0;
    long frames = 0;
    double firstFrameAt = 0.0;
    std::unique_ptr<AshfenEditor> editor;

    void paint(juce::Graphics&) override { started = nowSeconds(); }
    void paintOverChildren(juce::Graphics&) override
    {
        const double end = nowSeconds();
        if (firstFrameAt == 0.0)
            firstFrameAt = end;
        total += end - started;
        ++frames;
    }
    void resized() override
    {
        if (editor != nullptr)
            editor->setBounds(getLocalBounds());
    }
};

// Plays the processor in real time from its own thread, as a host's audio thread would.
class Player
{
  public:
    explicit Player(AshfenProcessor& p) : rig(p, kRate, kBlock)
    {
        thread = std::thread([this] { run(); });
    }
    ~Player()
    {
        stop = true;
        thread.join();
    }

    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

  private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds((long long)(1e9 * kBlock / kRate));
        while (!stop)
        {
            rig.block(1.0f);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    ashfen::scenarios::Rig rig;
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct Options
{
    double seconds = 20.0;
    std::vector<int> sizes{420, 784, 1400};
    std::vector<bool> palettes{true, false};
    std::vector<bool> moving{false, true};
    int openClose = 0;
};

std::unique_ptr<Frame> openEditor(AshfenProcessor& processor, int size, bool light)
{
    processor.editorSize = size;
    auto frame = std::make_unique<Frame>();
    frame->setOpaque(true);
    frame->editor = std::make_unique<AshfenEditor>(processor);
    if (frame->editor->theme.palette.light != light)
        frame->editor->title->onClick();
    frame->addAndMakeVisible(*frame->editor);
    frame->setBounds(40, 40, size, size);
    frame->addToDesktop(0);
    frame->setVisible(true);
    return frame;
}

void parkMouse()
{
    // The pointer rests outside the window, so no hover or tooltip plays into the figures.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({5.0f, 5.0f});
}

void measure(const Options& o, int size, bool light, bool moving)
{
    AshfenProcessor processor;
    processor.setRateAndBufferSizeDetails(Player::kRate, Player::kBlock);
    processor.prepareToPlay(Player::kRate, Player::kBlock);
    if (moving)
        ashfen::scenarios::loadFactory(processor, "reykjavik");
    std::unique_ptr<Player> player;
    if (moving)
        player = std::make_unique<Player>(processor);

    auto frame = openEditor(processor, size, light);
    parkMouse();
    runFor(2000); // first frames, caches, glides
    frame->frames = 0;
    frame->total = 0.0;

    const double wall0 = nowSeconds(), cpu0 = threadCpuSeconds();
    runFor(o.seconds * 1000.0);
    const double wall = nowSeconds() - wall0, cpu = threadCpuSeconds() - cpu0;

    std::printf("%5d  %-5s  %-6s  %6.2f %%  %6.1f  %8.3f\n", size, light ? "light" : "dark",
                moving ? "moving" : "rest", 100.0 * cpu / wall, (double)frame->frames / wall,
                frame->frames > 0 ? 1000.0 * frame->total / (double)frame->frames : 0.0);
    std::fflush(stdout);
    frame.reset();
    player.reset();
    processor.releaseResources();
}

void openAndClose(int times)
{
    AshfenProcessor processor;
    processor.prepareToPlay(Player::kRate, Player::kBlock);
    std::printf("open/close: time to the first frame, heap in use\n");
    double worst = 0.0, sum = 0.0, built = 0.0, painted = 0.0;
    size_t heapAt10 = 0;
    for (int i = 1; i <= times; ++i)
    {
        const int size = i % 2 == 0 ? 1400 : 784;
        const double start = nowSeconds();
        auto frame = openEditor(processor, size, true);
        built += nowSeconds() - start;
        parkMouse();
        while (frame->firstFrameAt == 0.0 && nowSeconds() - start < 5.0)
            runFor(1);
        const double ms = 1000.0 * (frame->firstFrameAt - start);
        painted += frame->firstFrameAt - frame->started;
        worst = juce::jmax(worst, ms);
        sum += ms;
        frame.reset();
        runFor(5);
        const size_t heap = mallinfo2().uordblks;
        if (i == 10)
            heapAt10 = heap;
        if (i == 1 || i % 50 == 0 || i == 10)
            std::printf("  open %3d (%4d px): first frame %6.1f ms, heap %9zu bytes\n", i, size, ms, heap);
    }
    std::printf("first frame: mean %.1f ms (building the editor and its window %.1f ms, painting the first frame "
                "%.1f ms), worst %.1f ms over %d opens; heap after open 10: %zu, after open %d: %zu\n",
                sum / times, 1000.0 * built / times, 1000.0 * painted / times, worst, times, heapAt10, times, (size_t)mallinfo2().uordblks);
    processor.releaseResources();
}

Options parse(int argc, char** argv)
{
    Options o;
    std::vector<int> sizes;
    std::vector<bool> palettes, moving;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (!std::strcmp(a, "--seconds") && i + 1 < argc)
            o.seconds = std::atof(argv[++i]);
        else if (!std::strcmp(a, "--size") && i + 1 < argc)
            sizes.push_back(std::atoi(argv[++i]));
        else if (!std::strcmp(a, "--light"))
            palettes.push_back(true);
        else if (!std::strcmp(a, "--dark"))
            palettes.push_back(false);
        else if (!std::strcmp(a, "--rest"))
            moving.push_back(false);
        else if (!std::strcmp(a, "--moving"))
            moving.push_back(true);
        else if (!std::strcmp(a, "--open-close") && i + 1 < argc)
            o.openClose = std::atoi(argv[++i]);
        else
        {
            std::fprintf(stderr, "usage: %s [--seconds S] [--size N]... [--light] [--dark] [--rest] [--moving] "
                                 "[--open-close N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (!sizes.empty())
        o.sizes = sizes;
    if (!palettes.empty())
        o.palettes = palettes;
    if (!moving.empty())
        o.moving = moving;
    return o;
}
} // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("ashfen-editor-load-" + juce::Uuid().toString());
    home.getChildFile(".config").createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    ashfen::testing::writeTodaysUpdateCache();

    if (options.openClose > 0)
        openAndClose(options.openClose);
    else
    {
        std::printf("editor message thread, %.0f s a case\n", options.seconds);
        std::printf(" size  palette state     cpu       fps  paint ms\n");
        for (int size : options.sizes)
            for (bool light : options.palettes)
                for (bool moving : options.moving)
                    measure(options, size, light, moving);
    }
    home.deleteRecursively();
    return 0;
}
