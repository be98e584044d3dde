/*
 * Renders a whole input file, or a synthesised demo, through an AshfenProcessor without a host and
 * writes a 24 bit stereo file. run() drives it all: parse() turns the arguments into Options,
 * applyPatch() and then applySet() put the parameters in place, and a loop fetches input blocks,
 * calls processBlock and hands the result to the writer. A FixedPlayHead plays the host's
 * transport and is moved on before each block. The helpers report a failure as false plus a text,
 * which run() prints before returning 1. The output grows in a temporary file that is moved to its
 * real name only once complete.
 */
#include "tools/render/Render.h"

#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "kit/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ashfen::render
{
namespace
{
// This is plain text: the defaults, the parameter count and the accepted extensions in it follow
// nothing by themselves, so a change to Options, run() or formatFor() has to be repeated here.
constexpr const char* kUsage =
    R"(usage: ashfen-render [options] [INPUT] -o OUTPUT
Runs ashfen offline over INPUT (WAV, AIFF or FLAC, mono or stereo) or, without one, over a built-in
demo signal, and writes a stereo file (.wav, .aif/.aiff or .flac, 24 bit).
  -o, --out FILE        output file (required unless --list-params)
  -i, --in FILE         input file (same as the positional INPUT)
      --patch PATCH     load a patch first: a patch file, a user patch name or a factory
                        name ("init", "reykjavik")
      --set ID=VALUE    set a parameter to a plain value (repeatable), e.g. --set osc=1 --set channel=3.5
      --hit SECONDS     press "hit" at that time (repeatable)
      --rate HZ         sample rate (default: the input's, or 48000 for the demo)
      --block N         block size the host uses (default 256)
      --bpm BPM         host tempo (default 120)
      --stopped         the host transport is stopped (default: playing)
      --tail SECONDS    silence rendered after the input (default 2)
      --length SECONDS  length of the demo signal (default 6)
      --list-params     list the 70 parameters: id, name, range, default and its text
      --timing          print the realtime factor of the processing on stdout: seconds of
                        audio per second of CPU time the processor took (file reading and
                        writing left out)
  -q, --quiet           no progress on stderr
)";

// The transport the processor asks during processBlock. run() sets tempo, rate and playing once
// and then moves `sample` to the start of each block. `rate` must not be 0, as both time values
// divide by it.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    double bpm = 120.0, rate = 48000.0;
    bool playing = true;
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{});
        info.setIsPlaying(playing);
        info.setTimeInSamples(sample);
        info.setTimeInSeconds((double)sample / rate);
        // Quarter notes since the start: seconds times beats per second. At 48000 Hz and 120 BPM,
        // sample 24000 is 0.5 s, which gives 0.5 * 120 / 60 = 1.0.
        info.setPpqPosition((double)sample / rate * bpm / 60.0);
        return info;
    }
};

// CPU time of the calling thread, in seconds.
double threadSeconds()
{
    // The clock has no meaningful zero for a caller, so only the difference of two readings on the
    // same thread is of use. Work done on other threads is not counted.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Takes the text only when all of it is one finite number. `value` is written even when the result
// is false, so callers must look at the return value first.
bool parseNumber(const juce::String& text, double& value)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return false;
    char* end = nullptr;
    const auto utf8 = s.toStdString();
    value = std::strtod(utf8.c_str(), &end);
    // strtod stops at the first character it cannot use: "3.5x" leaves `end` at the x and is
    // refused, and so is text with no number at all, where `end` stays at the start. It does read
    // "inf" and "nan", which isfinite then turns down.
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// Both bounds are allowed values. `out` is already overwritten when the range check fails, so
// after a false return the option holds the refused number and must not be used.
bool numberOption(const juce::String& name, const juce::String& text, double lo, double hi, double& out,
                  juce::String& error)
{
    if (!parseNumber(text, out))
    {
        error = name + ": \"" + text + "\" is not a number";
        return false;
    }
    if (out < lo || out > hi)
    {
        error = name + ": " + text + " is outside " + juce::String(lo) + " to " + juce::String(hi);
        return false;
    }
    return true;
}

// Levenshtein distance without regard to case, kept in a single row instead of a full table.
// Before round i, row[j] is the cost of turning the first i - 1 characters of `a` into the first j
// of `b`. An empty string costs the length of the other one.
int editDistance(const juce::String& a, const juce::String& b)
{
    const int n = a.length(), m = b.length();
    std::vector<int> row((size_t)m + 1);
    for (int j = 0; j <= m; ++j)
        row[(size_t)j] = j;
    for (int i = 1; i <= n; ++i)
    {
        // `diag` keeps the previous round's row[j - 1], which the loop has overwritten by the time
        // the substitution needs it.
        int diag = row[0];
        row[0] = i;
        for (int j = 1; j <= m; ++j)
        {
            const int up = row[(size_t)j];
            const bool same = juce::CharacterFunctions::toLowerCase(a[i - 1]) ==
                              juce::CharacterFunctions::toLowerCase(b[j - 1]);
            // The cheapest of deleting, inserting and substituting, where equal letters cost
            // nothing. "dump" against "damp" ends at 1, "sned3" against "send3" at 2, because
            // swapped letters count as two substitutions.
            row[(size_t)j] = std::min({up + 1, row[(size_t)j - 1] + 1, diag + (same ? 0 : 1)});
            diag = up;
        }
    }
    return row[(size_t)m];
}

// Suggestions for a mistyped parameter ID: up to four, nearest first, joined by commas, or an
// empty string when nothing is near enough.
juce::String closeIds(AshfenProcessor& processor, const juce::String& pid)
{
    std::vector<std::pair<int, juce::String>> scored;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            const auto candidate = ranged->getParameterID();
            int d = editDistance(pid, candidate);
            // A part of an ID counts as a near miss however much is left out: "shape" is four
            // edits from "lfo4Shape" and would fall outside the limit of 2, but being contained in
            // it brings the distance down to 1.
            if (candidate.containsIgnoreCase(pid) || pid.containsIgnoreCase(candidate))
                d = std::min(d, 1);
            // The limit grows with the length typed: up to eight characters may be 2 edits off,
            // twelve may be 4.
            if (d <= std::max(2, pid.length() / 3))
                scored.emplace_back(d, candidate);
        }
    // The stable sort leaves equally distant IDs in the processor's own parameter order, so the
    // same typo gives the same suggestions each time.
    std::stable_sort(scored.begin(), scored.end(), [](auto& x, auto& y) { return x.first < y.first; });
    juce::StringArray names;
    for (size_t i = 0; i < scored.size() && i < 4; ++i)
        names.add(scored[i].second);
    return names.joinIntoString(", ");
}

// Chooses the output format by extension alone, in upper or lower case. The null result for any
// other extension is what run() turns into its error message.
std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

void listParameters(AshfenProcessor& processor)
{
    int index = 1;
    for (auto* p : processor.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (r == nullptr)
            continue;
        const auto& range = r->getNormalisableRange();
        juce::String kind, span;
        // Choice and switch have to be tested before the float branch, because they are ranged
        // parameters too and would otherwise be printed as a bare numeric range.
        if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(r))
        {
            kind = "choice";
            span = c->choices.joinIntoString(" | ");
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(r) != nullptr)
        {
            kind = "switch";
            span = "0 | 1";
        }
        else
        {
            kind = "float";
            span = juce::String(range.start) + " to " + juce::String(range.end);
            if (range.interval > 0.0f)
                span << " step " << juce::String(range.interval);
            if (range.skew != 1.0f)
                span << " skew " << juce::String(range.skew);
        }
        // getDefaultValue() is normalised to 0..1. It is converted here so that the printed number
        // is the plain value that --set takes.
        const float def = r->convertFrom0to1(r->getDefaultValue());
        std::printf("%2d  %-11s %-18s %-7s %-40s default %s (%s)\n", index++, r->getParameterID().toRawUTF8(),
                    ("\"" + r->getName(64) + "\"").toRawUTF8(), kind.toRawUTF8(), span.toRawUTF8(),
                    juce::String(def).toRawUTF8(), r->getText(r->getDefaultValue(), 64).toRawUTF8());
    }
}

// Deletes the temporary output unless the render got to the end.
struct TemporaryOutput
{
    // `keep` is set only after the file has been moved to its final name, so each earlier return
    // from run() removes the partial file through the destructor.
    juce::File file;
    bool keep = false;
    ~TemporaryOutput()
    {
        if (!keep)
            file.deleteFile();
    }
};
} // namespace

// Reads the arguments from left to right and stops at the first bad one, leaving `o` partly
// filled. A repeated option with a single value replaces the earlier one, while --set and --hit
// collect.
bool parse(const juce::StringArray& args, Options& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Fetches the value of the current option and moves `i` past it, so the loop does not see
        // it again as an argument. The next argument is taken as it stands, even when it begins
        // with a dash.
        auto value = [&](juce::String& out)
        {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        juce::String v;
        double d = 0.0;
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "-q" || a == "--quiet")
            o.quiet = true;
        else if (a == "--stopped")
            o.playing = false;
        else if (a == "--timing")
            o.timing = true;
        else if (a == "-o" || a == "--out")
        {
            if (!value(v))
                return false;
            // Relative names count from the working directory, while getChildFile returns an
            // absolute path unchanged.
            o.output = juce::File::getCurrentWorkingDirectory().getChildFile(v);
        }
        else if (a == "-i" || a == "--in")
        {
            if (!value(v))
                return false;
            o.input = juce::File::getCurrentWorkingDirectory().getChildFile(v);
        }
        else if (a == "--patch")
        {
            if (!value(o.patch))
                return false;
        }
        else if (a == "--set")
        {
            if (!value(v))
                return false;
            if (!v.containsChar('=') || v.upToFirstOccurrenceOf("=", false, false).trim().isEmpty())
            {
                error = "--set wants ID=VALUE, got \"" + v + "\"";
                return false;
            }
            // The cut is at the first "=", so "a=b=c" gives the ID "a" and the value "b=c". An
            // empty value passes here and is refused by applySet().
            o.sets.emplace_back(v.upToFirstOccurrenceOf("=", false, false).trim(),
                                v.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else if (a == "--hit")
        {
            if (!value(v) || !numberOption(a, v, 0.0, 86400.0, d, error))
                return false;
            o.hits.push_back(d);
        }
        else if (a == "--rate")
        {
            if (!value(v) || !numberOption(a, v, 8000.0, 768000.0, o.rate, error))
                return false;
        }
        else if (a == "--block")
        {
            if (!value(v) || !numberOption(a, v, 1.0, 65536.0, d, error))
                return false;
            // Numbers are parsed as doubles, so a fraction has to be refused here before the cast
            // would drop it: 256.5 fails, while 2.56e2 passes as 256.
            if (d != std::floor(d))
            {
                error = "--block: " + v + " is not a whole number";
                return false;
            }
            o.block = (int)d;
        }
        else if (a == "--bpm")
        {
            if (!value(v) || !numberOption(a, v, 1.0, 999.0, o.bpm, error))
                return false;
        }
        else if (a == "--tail")
        {
            if (!value(v) || !numberOption(a, v, 0.0, 3600.0, o.tail, error))
                return false;
        }
        else if (a == "--length")
        {
            if (!value(v) || !numberOption(a, v, 0.01, 3600.0, o.demoLength, error))
                return false;
        }
        else if (a.startsWith("-") && a.length() > 1)
        {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
        else if (o.input == juce::File())
            o.input = juce::File::getCurrentWorkingDirectory().getChildFile(a);
        else
        {
            error = "more than one input file: " + a;
            return false;
        }
    }
    // Help and the parameter list write no file, so only a render needs an output name.
    if (!o.help && !o.listParams && o.output == juce::File())
    {
        error = "no output file (use -o FILE)";
        return false;
    }
    // run() walks the hits with one index that only moves forward, so they must be in rising order
    // however they were typed.
    std::sort(o.hits.begin(), o.hits.end());
    return true;
}

bool applyPatch(AshfenProcessor& processor, const juce::String& patch, juce::String& error)
{
    // Loaded as the editor loads it, through the preset store, but at once (no morph).
    mirva::ui::PresetStore store(processor.parameters, processor.getName());
    ashfen::patches::attach(store, processor);

    // The order of the lookups decides between equal names: an existing file comes first, then a
    // factory patch, then a user patch. A file called "init" in the working directory therefore
    // hides the factory patch "init".
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(patch);
    if (file.existsAsFile())
    {
        // The framework's strings need valid UTF-8 (one that is not is read past its end).
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        juce::String text;
        if (mirva::textFromUtf8(bytes, text) && store.loadText(file.getFileNameWithoutExtension(), text))
            return true;
        error = "not a patch file: " + patch;
        return false;
    }
    const auto factory = store.factoryNames().indexOf(patch);
    if (factory >= 0)
    {
        store.loadFactory(factory);
        return true;
    }
    if (store.fileFor(patch).existsAsFile())
    {
        if (store.load(patch))
            return true;
        error = "not a patch file: " + store.fileFor(patch).getFullPathName();
        return false;
    }
    error = "no patch file " + patch + ", no user patch of that name in " + store.folder().getFullPathName() +
            " and no factory patch (" + store.factoryNames().joinIntoString(", ") + ")";
    return false;
}

// Sets one parameter from a plain value, not a normalised one. Nothing is changed unless the ID
// and the value have both been accepted.
bool applySet(AshfenProcessor& processor, const juce::String& pid, const juce::String& text, juce::String& error)
{
    auto* p = processor.parameters.getParameter(pid);
    if (p == nullptr)
    {
        const auto close = closeIds(processor, pid);
        error = "unknown parameter \"" + pid + "\"" + (close.isEmpty() ? " (see --list-params)" : "; did you mean " + close + "?");
        return false;
    }
    const auto& range = p->getNormalisableRange();
    double value = 0.0;
    if (!parseNumber(text, value))
    {
        // Choices and switches may also be named: route3=both, osc=on.
        const bool named = dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr ||
                           dynamic_cast<juce::AudioParameterBool*>(p) != nullptr;
        // getValueForText() has no way to report a failure, so a name counts only if the value it
        // gives turns back into the same text, apart from case. Float parameters are kept out by
        // `named`: for them "3 dB" is an error.
        const auto normalised = p->getValueForText(text);
        if (!named || !text.equalsIgnoreCase(p->getText(normalised, 64)))
        {
            error = pid + ": \"" + text + "\" is not a value";
            return false;
        }
        value = p->convertFrom0to1(normalised);
    }
    if (value < range.start || value > range.end)
    {
        error = pid + ": " + text + " is outside " + juce::String(range.start) + " to " + juce::String(range.end);
        return false;
    }
    // The host-facing setter takes 0..1, hence the conversion, and the gesture calls bracket it as
    // a user's edit in the editor would be.
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1((float)value));
    p->endChangeGesture();
    return true;
}

// Builds the stereo signal used when no input file is given. The random seed is fixed, so the same
// rate and length give the same samples in every run, and renders can be compared.
juce::AudioBuffer<float> demoSignal(double rate, double seconds)
{
    const int length = std::max(1, (int)std::lround(seconds * rate));
    juce::AudioBuffer<float> out(2, length);
    out.clear();
    juce::Random random(1234);
    // A minor pentatonic around A2..A4, one pluck every 375 ms, alternating sides.
    const double notes[] = {110.0, 130.81, 146.83, 164.81, 196.0, 220.0, 261.63, 293.66, 329.63, 392.0, 440.0};
    const int spacing = (int)(0.375 * rate);
    std::vector<float> line;
    for (int start = 0, k = 0; start < length; start += spacing, ++k)
    {
        const double f = notes[(k * 7 + k / 3) % 11];
        // The length of the delay line sets the pitch: at 48000 Hz, 110 Hz needs 436.36 samples
        // and gets 436. The line starts as one period of noise.
        const int period = std::max(2, (int)std::lround(rate / f));
        line.assign((size_t)period, 0.0f);
        for (auto& s : line)
            s = random.nextFloat() * 2.0f - 1.0f;
        const float pan = (k % 2 == 0) ? 0.3f : 0.7f;
        // (k * 5) % 4 runs through 0, 1, 2, 3, which puts the gain between 0.35 * 0.6 = 0.21 and
        // 0.35.
        const float gain = 0.35f * (0.6f + 0.4f * (float)((k * 5) % 4) / 3.0f);
        // A pluck lasts 1.2 s but the next starts after 0.375 s, so up to four sound together.
        // That is why samples are added to the buffer rather than stored. Near the end the length
        // is cut to stay inside it.
        const int pluckLength = std::min(length - start, (int)(1.2 * rate));
        for (int i = 0, j = 0; i < pluckLength; ++i)
        {
            // Karplus-Strong: the burst circulates through a two-point average.
            const int next = (j + 1) % period;
            const float s = line[(size_t)j];
            line[(size_t)j] = 0.996f * 0.5f * (s + line[(size_t)next]);
            j = next;
            // A ramp over 32 samples keeps the noise burst from starting with a click.
            const float env = i < 32 ? (float)i / 32.0f : 1.0f;
            out.addSample(0, start + i, s * env * gain * (1.0f - pan));
            out.addSample(1, start + i, s * env * gain * pan);
        }
    }
    // Close the last plucks softly rather than cutting them off.
    const int fade = std::min(length, (int)(0.05 * rate));
    for (int ch = 0; ch < 2; ++ch)
        out.applyGainRamp(ch, length - fade, fade, 1.0f, 0.0f);
    return out;
}

int run(const juce::StringArray& args)
{
    Options o;
    juce::String error;
    auto fail = [](const juce::String& message)
    {
        std::fprintf(stderr, "ashfen-render: %s\n", message.toRawUTF8());
        return 1;
    };
    if (!parse(args, o, error))
        return fail(error);
    if (o.help)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }

    AshfenProcessor processor;
    if (o.listParams)
    {
        listParameters(processor);
        return 0;
    }

    // The input, read block by block.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    int inputChannels = 2;
    juce::int64 inputLength = 0;
    // A rate of 0 means that none was asked for: a file then brings its own and the demo gets
    // 48000.
    double rate = o.rate;
    if (o.input != juce::File())
    {
        if (!o.input.existsAsFile())
            return fail("no such input file: " + o.input.getFullPathName());
        reader.reset(formats.createReaderFor(o.input));
        if (reader == nullptr)
            return fail("cannot read " + o.input.getFullPathName() + " (not a readable WAV, AIFF or FLAC file)");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail(o.input.getFileName() + " has " + juce::String(reader->numChannels) +
                        " channels; only mono and stereo inputs are supported");
        if (rate != 0.0 && std::abs(rate - reader->sampleRate) > 0.5)
            return fail(o.input.getFileName() + " is at " + juce::String(reader->sampleRate) +
                        " Hz; ashfen-render does not resample (leave out --rate)");
        rate = reader->sampleRate;
        inputChannels = (int)reader->numChannels;
        inputLength = reader->lengthInSamples;
    }
    else
    {
        if (rate == 0.0)
            rate = 48000.0;
        demo = demoSignal(rate, o.demoLength);
        inputLength = demo.getNumSamples();
    }

    // The patch goes in before the single values, so that --set changes the loaded patch instead
    // of being overwritten by it.
    if (o.patch.isNotEmpty() && !applyPatch(processor, o.patch, error))
        return fail(error);
    for (const auto& [pid, value] : o.sets)
        if (!applySet(processor, pid, value, error))
            return fail(error);

    auto format = formatFor(o.output);
    if (format == nullptr)
        return fail("cannot write " + o.output.getFileName() + ": the output must end in .wav, .aif, .aiff or .flac");
    const auto folder = o.output.getParentDirectory();
    if (!folder.isDirectory())
        return fail("output folder " + folder.getFullPathName() + " does not exist");

    // The temporary file sits beside the output, so the final move stays within one folder and an
    // existing output is left alone until then. It is declared before the writer on purpose:
    // locals are destroyed in reverse order, so on a failure the writer closes the file before it
    // is deleted.
    TemporaryOutput temp{folder.getNonexistentChildFile("." + o.output.getFileName() + ".part", "", false)};
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp.file);
        if (!stream->openedOk())
            return fail("cannot write to " + folder.getFullPathName());
        writer.reset(format->createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        // When no writer could be made, the stream still belongs to the unique_ptr, which closes
        // it. Releasing it before this check would leak it.
        if (writer == nullptr)
            return fail("cannot write " + o.output.getFileName() + " at " + juce::String(rate) + " Hz");
        stream.release(); // the writer owns it now
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    processor.setBusesLayout(layout);
    FixedPlayHead playHead;
    playHead.bpm = o.bpm;
    playHead.rate = rate;
    playHead.playing = o.playing;
    processor.setPlayHead(&playHead);
    // Stores the rate and block size that the processor's own getters report. prepareToPlay() does
    // not do this by itself, so both calls are needed, with this one first.
    processor.setRateAndBufferSizeDetails(rate, o.block);
    processor.prepareToPlay(rate, o.block);

    // Input plus tail, in samples: the 6 s demo with a 2 s tail at 48000 Hz gives 288000 + 96000 =
    // 384000.
    const juce::int64 total = inputLength + (juce::int64)std::llround(o.tail * rate);
    juce::AudioBuffer<float> buffer(2, o.block);
    juce::MidiBuffer midi;
    size_t nextHit = 0;
    const bool progress = !o.quiet && (double)total / rate > 20.0;
    int shownTenth = 0;
    double processing = 0.0; // CPU seconds inside processBlock

    for (juce::int64 pos = 0; pos < total;)
    {
        int n = (int)std::min<juce::int64>(o.block, total - pos);
        // A hit falls on the first sample of a block, so split the block there.
        while (nextHit < o.hits.size() && (juce::int64)std::llround(o.hits[nextHit] * rate) < pos)
            ++nextHit;
        if (nextHit < o.hits.size())
        {
            const auto at = (juce::int64)std::llround(o.hits[nextHit] * rate);
            if (at == pos)
            {
                processor.exciteRequests.fetch_add(1);
                ++nextHit;
            }
            else if (at < pos + n)
                n = (int)(at - pos);
        }

        // Sets the buffer to this block's length without allocating again. Clearing matters as
        // well: it still holds the last block's output, which would otherwise be fed back in as
        // input during the tail.
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        // Input samples left for this block. With 1000 input samples and blocks of 256, position
        // 768 gets 232 and the rest stays silent; at 1024 the difference is -24, held to 0, and
        // the tail has begun.
        const int available = (int)std::clamp<juce::int64>(inputLength - pos, 0, n);
        if (available > 0)
        {
            if (reader != nullptr)
                reader->read(&buffer, 0, available, pos, true, inputChannels > 1);
            else
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, demo, ch, (int)pos, available);
        }
        // Has to be set before processBlock, which asks the play head for the position of the
        // block's first sample.
        playHead.sample = pos;
        // The readings enclose processBlock alone, so reading the input and writing the output do
        // not count towards the realtime factor.
        const double start = o.timing ? threadSeconds() : 0.0;
        processor.processBlock(buffer, midi);
        if (o.timing)
            processing += threadSeconds() - start;
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, n))
            return fail("writing " + o.output.getFileName() + " failed (disk full?)");
        pos += n;

        // Integer division gives whole tenths, so a line is printed only when another 10 % is
        // complete. The carriage return writes it over the last one.
        if (progress && pos * 10 / total > shownTenth)
        {
            shownTenth = (int)(pos * 10 / total);
            std::fprintf(stderr, "\rashfen-render: %3d%%", shownTenth * 10);
            if (shownTenth == 10)
                std::fputc('\n', stderr);
        }
    }
    processor.releaseResources();
    // The processor was declared first and so outlives the play head; it must not keep a pointer
    // to it.
    processor.setPlayHead(nullptr);

    // Only some writers implement flush(); closing the writer finishes the file for all of them.
    writer.reset();
    if (temp.file.getSize() <= 0)
        return fail("writing " + o.output.getFileName() + " failed (disk full?)");
    if (!temp.file.moveFileTo(o.output))
        return fail("cannot replace " + o.output.getFullPathName());
    temp.keep = true;
    if (!o.quiet)
        std::fprintf(stderr, "ashfen-render: wrote %s (%.2f s at %g Hz)\n", o.output.getFullPathName().toRawUTF8(),
                     (double)total / rate, rate);
    // Seconds of audio per CPU second: 8 s rendered in 0.4 s gives 20.0. The lower bound of 1e-9
    // avoids a division by zero when no time was measured. It goes to stdout, apart from the
    // messages on stderr, and --quiet does not silence it.
    if (o.timing)
        std::printf("realtime factor: %.1f (%.2f s of audio processed in %.3f s of CPU time)\n",
                    (double)total / rate / std::max(processing, 1e-9), (double)total / rate, processing);
    return 0;
}
} // namespace ashfen::render
