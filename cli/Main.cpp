// veltrane-render: renders audio files through the plug-in, in-process or from a built bundle.

#include "cli/BundleLoader.h"
#include "cli/DemoSignal.h"
#include "cli/EditorScreenshot.h"
#include "cli/LevelSummary.h"
#include "cli/OutputTarget.h"
#include "cli/ParameterAssignment.h"
#include "plugin/VeltraneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int usageError = 2;
// Renders repeat sample for sample unless asked otherwise.
constexpr juce::int64 defaultSeed = 1;
// Silence before the audio: the plug-in's start-up silence and fade, a factor switch that a
// bundle may meet only after preparation (a few tens of milliseconds), and time for the stages
// to settle, the same in-process and through a bundle. A fixed time, not a count of blocks, so
// the render is the same at every --block.
constexpr double preRollSeconds = 0.25;
// How long a hosted bundle's message thread runs halfway through the pre-roll: several of the
// plug-in's polls for a latency to report.
constexpr int midPreRollDispatchMs = 5 * LatencyHandOff::pollMs;
// The plug-in is stereo; a mono input is played on both sides.
constexpr unsigned int maxChannels = 2;

const char* usage =
    "usage: veltrane-render [IN] OUT [options]\n"
    "  IN                 mono or stereo WAV, AIFF or FLAC input; without it an embedded demo is rendered\n"
    "  OUT                WAV output (24-bit unless --float)\n"
    "  --overwrite        replace files that exist (OUT, --save-preset, --screenshot); without it an\n"
    "                     existing file is never replaced. A link is followed to the file it names;\n"
    "                     a folder, device or pipe is never written\n"
    "  --float            write 32-bit float\n"
    "  --sample-rate HZ   rate of the embedded demo (default 48000); an input file plays at its own rate\n"
    "  --plugin PATH      process through a VST3 or LV2 bundle instead of in-process\n"
    "  --set ID=VALUE     set a parameter in real units (repeatable), e.g. --set analogClipChar=Hot\n"
    "  --oversample F     1x, 2x or 4x\n"
    "  --offline          report non-realtime rendering to the plug-in\n"
    "  --block N          block size (default 512)\n"
    "  --seed N|random    seed of the wow's random walk (default 1, so renders repeat exactly);\n"
    "                     random seeds it anew each time, as the plug-in does in a host\n"
    "  --preset NAME|FILE start from a factory preset (\"Factory Default\", \"Saturated\", ...), a preset\n"
    "                     in the user's preset folder, or a .vrpd file; --set values apply on top\n"
    "  --save-preset FILE save the resulting settings as a .vrpd preset file\n"
    "  --list-params      print every parameter and exit\n"
    "  --screenshot PNG   play the audio through the plug-in with its editor open, then save the\n"
    "                     editor as a PNG (OUT is not needed); with --scale PERCENT (75-150), --expanded\n"
    "                     and --help-target KEY (help mode on, showing that control's help)\n";

struct Options
{
    juce::String input, output, plugin, oversample, preset, savePreset, screenshot, helpTarget;
    int scale = 100;
    bool scaleGiven = false, expanded = false;
    juce::StringArray sets;
    double sampleRate = 48000.0;
    bool sampleRateGiven = false;
    int block = 512;
    std::optional<juce::int64> seed = defaultSeed; // empty: seeded randomly
    bool seedGiven = false;
    bool floatOutput = false, offline = false, listParams = false, help = false, overwrite = false;
};

// The one exception type main catches. The message goes to the user as it is, so it should name
// the file or option concerned.
struct Failure
{
    juce::String message;
};

int fail (const juce::String& message)
{
    std::cerr << "veltrane-render: error: " << message << std::endl;
    return usageError;
}

// Options that take a value; false when `a` is not one of them.
bool parseValueOption (Options& o, const juce::String& a, const std::function<juce::String()>& next)
{
    if (a == "--plugin")
        o.plugin = next();
    else if (a == "--set")
        o.sets.add (next());
    else if (a == "--preset")
        o.preset = next();
    else if (a == "--save-preset")
        o.savePreset = next();
    else if (a == "--screenshot")
        o.screenshot = next();
    else if (a == "--help-target")
        o.helpTarget = next();
    else if (a == "--scale")
    {
        const auto v = next();
        o.scale = v.getIntValue();
        if (! v.containsOnly ("0123456789") || o.scale < 75 || o.scale > 150)
            throw Failure { "--scale takes a percentage from 75 to 150, not '" + v + "'" };
        o.scaleGiven = true;
    }
    else if (a == "--oversample")
    {
        o.oversample = next();
        if (o.oversample != "1x" && o.oversample != "2x" && o.oversample != "4x")
            throw Failure { "--oversample takes 1x, 2x or 4x, not '" + o.oversample + "'" };
    }
    else if (a == "--sample-rate")
    {
        const auto v = next();
        o.sampleRate = v.getDoubleValue();
        if (! v.containsOnly ("0123456789.") || v.indexOfChar ('.') != v.lastIndexOfChar ('.') || o.sampleRate < 8000.0 || o.sampleRate > 384000.0)
            throw Failure { "--sample-rate takes a rate from 8000 to 384000 Hz, not '" + v + "'" };
        o.sampleRateGiven = true;
    }
    else if (a == "--seed")
    {
        const auto v = next();
        o.seedGiven = true;
        if (v == "random")
            o.seed.reset();
        else if (v.isNotEmpty() && v.length() <= 18 && v.containsOnly ("0123456789"))
            o.seed = v.getLargeIntValue();
        else
            throw Failure { "--seed takes a whole number or random, not '" + v + "'" };
    }
    else if (a == "--block")
    {
        const auto v = next();
        o.block = v.getIntValue();
        if (! v.containsOnly ("0123456789") || o.block < 1 || o.block > 65536)
            throw Failure { "--block takes a size from 1 to 65536, not '" + v + "'" };
    }
    else
        return false;
    return true;
}

// Has to run after the whole command line is read: the meaning of a single file depends on
// --screenshot, which may come after it. Two files are always IN then OUT.
void placeFiles (Options& o, const juce::StringArray& positional)
{
    if (positional.size() > 2)
        throw Failure { "too many file arguments" };
    if (positional.size() == 2)
    {
        o.input = positional[0];
        o.output = positional[1];
    }
    else if (positional.size() == 1)
    {
        // A screenshot needs no OUT: its one file is the audio to play, never a file to write.
        if (o.screenshot.isNotEmpty())
            o.input = positional[0];
        else
            o.output = positional[0];
    }
}

void checkCombination (const Options& o)
{
    if (o.seedGiven && o.plugin.isNotEmpty())
        throw Failure { "--seed applies to the in-process plug-in; a bundle seeds its wow itself (leave the option out)" };
    if (o.sampleRateGiven && o.input.isNotEmpty())
        throw Failure { "--sample-rate sets the embedded demo's rate; an input file is rendered at its own rate (leave the option out)" };
    if (o.screenshot.isEmpty())
        for (const auto& [given, option] : { std::pair { o.scaleGiven, "--scale" }, std::pair { o.expanded, "--expanded" },
                                             std::pair { o.helpTarget.isNotEmpty(), "--help-target" } })
            if (given)
                throw Failure { juce::String (option) + " applies to the editor picture (--screenshot PNG)" };
    if (o.output.isEmpty() && ! o.listParams && ! o.help && o.savePreset.isEmpty() && o.screenshot.isEmpty())
        throw Failure { "no output file given (see --help)" };
}

Options parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw Failure { "option " + a + " needs a value" };
            return args[++i];
        };
        if (a == "--float")
            o.floatOutput = true;
        else if (a == "--overwrite")
            o.overwrite = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--list-params")
            o.listParams = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--expanded")
            o.expanded = true;
        else if (parseValueOption (o, a, next))
            continue;
        else if (a.startsWith ("-") && a.length() > 1)
            throw Failure { "unknown option " + a };
        else
            positional.add (a);
    }
    placeFiles (o, positional);
    checkCombination (o);
    return o;
}

// A relative path is taken from the working directory; getChildFile returns an absolute path
// unchanged.
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The file's own stream, noting reads that come back short: the WAV and AIFF readers fill
// what is missing with silence, so a file cut short would render padded without a word.
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch (const juce::File& file) : source (file) {}
    bool openedOk() const { return source.openedOk(); }
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }
    int read (void* destination, int bytes) override
    {
        // A read that asks past the end also counts as short, even in an intact file, so the flag
        // means something only for readers that request exactly the bytes they expect.
        const int got = source.read (destination, bytes);
        if (got < bytes)
            shortRead = true;
        return got;
    }
    // Stays set once raised. It is public so that readInput can clear it after the header has been
    // parsed and look at it after the audio has been read.
    bool shortRead = false;

private:
    juce::FileInputStream source;
};

// How many samples a FLAC file really decodes to. The decoder counts them itself when the
// header gives no total, so the total is hidden from it; -1 when that cannot be done.
juce::int64 decodableFlacSamples (const juce::File& file)
{
    // The whole file is loaded so that its header can be altered in memory; the file on disk is
    // not touched.
    juce::MemoryBlock bytes;
    constexpr size_t streamInfoEnd = 8 + 34; // "fLaC", the block header, STREAMINFO
    if (! file.loadFileAsData (bytes) || bytes.getSize() < streamInfoEnd)
        return -1;
    auto* b = static_cast<unsigned char*> (bytes.getData());
    // The low seven bits of the block header give the block type, and 0 is STREAMINFO; the top bit
    // only marks the last metadata block. A file that starts with anything else gives -1, and the
    // caller then skips the length check.
    if (std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7f) != 0)
        return -1;
    // STREAMINFO bytes 10 to 17: rate (20 bits), channels (3), bits (5), total samples (36).
    b[21] &= 0xf0;
    // STREAMINFO starts at offset 8, so its bytes 13 to 17 are b[21] to b[25]. The total takes the
    // low four bits of b[21] and the four bytes here, 4 + 32 = 36 bits; the high half of b[21]
    // belongs to the bit depth and is kept.
    b[22] = b[23] = b[24] = b[25] = 0;
    // The memory stream refers to `bytes` without copying it, so the buffer has to outlive the
    // reader. Declaring the reader later ensures that, as it is destroyed first.
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    return reader != nullptr ? reader->lengthInSamples : -1;
}

// Same file, however the two paths are spelt (relative, "..", links): same device and inode.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb {};
    if (stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    if (file.isDirectory())
        throw Failure { "input is a folder, not an audio file: " + file.getFullPathName() };
    if (! file.existsAsFile())
        throw Failure { "input file not found: " + file.getFullPathName() };
    if (! file.hasReadAccess())
        throw Failure { "input file is not readable: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    auto stream = std::make_unique<ShortReadWatch> (file);
    if (! stream->openedOk())
        throw Failure { "input file is not readable: " + file.getFullPathName() };
    auto* watch = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        throw Failure { "unsupported or corrupt audio file: " + file.getFullPathName() };
    // The FLAC decoder reads ahead in blocks of its own, so a short last read is normal there;
    // a FLAC file is cut short when it decodes to fewer samples than its header names.
    const bool flac = reader->getFormatName() == juce::FlacAudioFormat().getFormatName();
    const bool exactReads = ! flac;
    if (reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate < 8000.0)
        throw Failure { "audio file holds no usable audio: " + file.getFullPathName() };
    if (reader->numChannels > maxChannels)
        throw Failure { "input has " + juce::String (reader->numChannels) + " channels; the plug-in takes mono or stereo (mix it down or split it first): "
                        + file.getFullPathName() };
    if (reader->lengthInSamples > (juce::int64) 1 << 31)
        throw Failure { "audio file too long: " + file.getFullPathName() };
    if (flac)
    {
        const auto decodable = decodableFlacSamples (file);
        if (decodable >= 0 && decodable < reader->lengthInSamples)
            throw Failure { "audio file is cut short (its header promises more audio than it holds): " + file.getFullPathName() };
    }

    const int n = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (maxChannels, n);
    const int channels = static_cast<int> (reader->numChannels);
    watch->shortRead = false; // the header is read; from here on every byte is audio
    if (! reader->read (buffer.getArrayOfWritePointers(), channels, 0, n))
        throw Failure { "cannot read audio data from " + file.getFullPathName() };
    if (exactReads && watch->shortRead)
        throw Failure { "audio file is cut short (its header promises more audio than it holds): " + file.getFullPathName() };
    if (channels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    sampleRate = reader->sampleRate;
    return buffer;
}

// A hosted bundle shows the host numeric IDs; our own parameters are matched by name to
// an in-process reference, so IDs and text rules are the same either way.
juce::AudioProcessorParameter* byName (juce::AudioProcessor& processor, const juce::String& name)
{
    // Returns the first parameter with that exact name, or nullptr. Callers ask for names with the
    // same 256-character limit, so both sides of the comparison are cut alike.
    for (auto* p : processor.getParameters())
        if (p->getName (256) == name)
            return p;
    return nullptr;
}

juce::String displayId (juce::AudioProcessorParameter& p, juce::AudioProcessor& reference)
{
    if (auto* ours = byName (reference, p.getName (256)))
        return ParameterAssignment::idOf (*ours);
    return ParameterAssignment::idOf (p);
}

// IDs and ranges come from the reference where the name matches, while the default and current
// values are the processor's own. run calls this before applySettings, so the current values do
// not reflect --preset or --set.
void listParameters (juce::AudioProcessor& processor, juce::AudioProcessor& reference)
{
    for (auto* p : processor.getParameters())
    {
        auto* ours = byName (reference, p->getName (256));
        std::cout << displayId (*p, reference) << "\t" << p->getName (64) << "\t"
                  << ParameterAssignment::describeRange (ours != nullptr ? *ours : *p) << "\tdefault " << p->getText (p->getDefaultValue(), 64)
                  << "\tcurrent " << p->getCurrentValueAsText() << "\n";
    }
}

// The reference is asked first, so IDs and text rules of our own plug-in also work on a hosted
// copy. An ID it does not know is tried on the processor itself, first as an ID and then as a
// parameter name, which serves other plug-ins' bundles.
void applyAssignment (juce::AudioProcessor& processor, juce::AudioProcessor& reference, const juce::String& text)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    juce::AudioProcessorParameter* target = nullptr;
    ParameterAssignment::Result r;
    if (auto* ours = ParameterAssignment::findById (reference, id))
    {
        // The text is converted by the reference, but the normalised result is set on the
        // parameter of the same name in the processor. This relies on both mapping 0 to 1 onto the
        // same real values.
        r = ParameterAssignment::parse (reference, text);
        target = &processor == &reference ? ours : byName (processor, ours->getName (256));
    }
    else
    {
        r = ParameterAssignment::parse (processor, text);
        target = ParameterAssignment::findById (processor, id);
        if (target == nullptr && r.error.isEmpty())
            target = byName (processor, id);
    }
    // A parse error is reported before a missing target, so its own message is not hidden behind
    // "unknown parameter ID".
    if (r.error.isNotEmpty())
        throw Failure { r.error };
    if (target == nullptr)
        throw Failure { "unknown parameter ID '" + id + "' (see --list-params)" };
    // setValueNotifyingHost takes a normalised value, not real units. The gesture calls must stay
    // paired around it, so that listeners see one complete edit.
    target->beginChangeGesture();
    target->setValueNotifyingHost (r.normalised);
    target->endChangeGesture();
}

// Searches factory presets, then the user's folder, then the file system, and stops at the first
// match. A factory name therefore hides a file of the same name in the working directory, which
// can still be reached as "./NAME".
void applyPreset (VeltraneProcessor& ours, const juce::String& preset)
{
    auto& presets = ours.getPresetManager();
    if (presets.applyFactoryPreset (preset))
        return;
    // A bare name takes the first match in list order; "group/name" picks one when several groups
    // use the same name.
    for (const auto& f : presets.listPresetFiles())
        if (f.name == preset || (f.group + "/" + f.name) == preset)
        {
            if (! presets.loadPresetFromFile (f.file))
                throw Failure { "cannot read preset file " + f.file.getFullPathName() };
            return;
        }
    const auto file = resolve (preset);
    if (! file.existsAsFile())
        throw Failure { "unknown preset '" + preset + "': not a factory preset, a preset in " + PresetManager::getPresetFolder().getFullPathName() + ", or a file" };
    if (! presets.loadPresetFromFile (file))
        throw Failure { "not a preset file: " + file.getFullPathName() };
}

// A hosted copy of our plug-in takes every value the in-process reference holds.
void mirrorParameters (VeltraneProcessor& from, juce::AudioProcessor& to)
{
    // VeltraneProcessor's getParameters does not return the plain parameter list, hence the step
    // through `processor`. Values are copied in normalised form, and parameters without a namesake
    // in the target are skipped.
    for (auto* p : from.getParameters().processor.getParameters())
        if (auto* target = byName (to, p->getName (256)))
            target->setValueNotifyingHost (p->getValue());
}

// Writes the audio as WAV to `file` (a new, empty file).
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool floatOutput)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw Failure { "cannot write " + file.getFullPathName() };
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()),
                                                                          floatOutput ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw Failure { "cannot create a WAV writer for " + file.getFullPathName() };
    auto* written = stream.release(); // the writer owns it now
    // The writer does not look at the stream's status: a full disk shows only there.
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush() || written->getStatus().failed())
        throw Failure { "writing " + file.getFullPathName() + " failed" };
}

// Redraws one line on stderr with a carriage return, which keeps the bar out of the report on
// stdout.
class Progress
{
public:
    explicit Progress (bool enabled) : on (enabled) {}
    // The fraction must lie between 0 and 1, as the dots are counted by 40 - filled, which must
    // not become negative. At 0.55 the bar shows 22 hashes and 18 dots.
    void update (double fraction)
    {
        if (! on)
            return;
        const int percent = static_cast<int> (fraction * 100.0);
        // Blocks are short, so many updates give the same percentage; only a change is printed.
        // Starting `last` at -1 lets 0% be drawn too.
        if (percent == last)
            return;
        last = percent;
        const int filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (40 - filled), '.') << "] " << percent << "%" << std::flush;
    }
    void finish()
    {
        if (on)
            std::cerr << std::endl;
    }

private:
    bool on;
    int last = -1;
};

// Nothing the tool writes may be the input file itself.
void refuseOverwritingInput (const Options& options)
{
    if (options.input.isEmpty())
        return;
    // Tests the files on disk, not the spelling of the paths. It has to run before any output is
    // written, so run calls it right after parsing.
    for (const auto& [target, what] : { std::pair { options.output, "OUT" }, std::pair { options.savePreset, "--save-preset" },
                                        std::pair { options.screenshot, "--screenshot" } })
        if (target.isNotEmpty() && sameFile (resolve (options.input), resolve (target)))
            throw Failure { juce::String (what) + " is the input file itself (" + resolve (options.input).getFullPathName() + "); it would overwrite its own source" };
}

// The processor that renders (in-process, or hosted from a bundle) and our own in-process
// instance, which names the parameters and holds the presets (the same object in-process).
struct Rig
{
    BundleLoader loader; // outlives the hosted processor
    VeltraneProcessor reference;
    std::unique_ptr<juce::AudioProcessor> processor;
    // Neither this nor idSource owns anything: both point to `reference` when a bundle is hosted
    // and to `*processor` otherwise.
    VeltraneProcessor* ours = nullptr;
    juce::AudioProcessor* idSource = nullptr;

    // True for any loaded bundle, even one that is not our plug-in; tailSamples compares names
    // where that matters.
    bool hosted() const { return ours != processor.get(); }
};

// The rate must be final by now, because the loader receives it with the block size when it
// creates the instance. That is why run reads the input file first.
void openProcessor (Rig& rig, const Options& options, double sampleRate)
{
    if (options.plugin.isNotEmpty())
    {
        juce::String error;
        rig.processor = rig.loader.load (resolve (options.plugin), sampleRate, options.block, error);
        if (rig.processor == nullptr)
            throw Failure { error };
        rig.ours = &rig.reference;
        rig.idSource = &rig.reference;
    }
    else
    {
        // The plain pointers are taken before the move, since `own` is null afterwards.
        auto own = std::make_unique<VeltraneProcessor>();
        rig.ours = own.get();
        rig.idSource = own.get();
        rig.processor = std::move (own);
    }
}

// Makes the main input and output stereo and leaves the layout of other buses as it is. It belongs
// before preparation. A plug-in that refuses the layout keeps its old one, and channelsOf then
// sizes the buffers from what is really in place.
void useStereo (juce::AudioProcessor& processor)
{
    processor.enableAllBuses();
    auto layout = processor.getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
}

// The preset first, then the factor and every --set on top; a hosted copy of our plug-in
// gets them too, so that both agree.
void applySettings (Rig& rig, Options& options)
{
    if (options.preset.isNotEmpty())
    {
        applyPreset (*rig.ours, options.preset);
        if (rig.hosted())
            mirrorParameters (*rig.ours, *rig.processor);
    }
    // Placed in front of the list so that an explicit --set wins: --oversample 2x with --set
    // oversample=4x ends at 4x.
    if (options.oversample.isNotEmpty())
        options.sets.insert (0, "oversample=" + options.oversample);
    for (const auto& assignment : options.sets)
    {
        applyAssignment (*rig.processor, *rig.idSource, assignment);
        // The reference is kept in step because savePreset and takeScreenshot read from it, not
        // from the bundle. The lookup skips parameters only the bundle has, which would otherwise
        // throw here.
        if (rig.hosted() && ParameterAssignment::findById (*rig.ours, assignment.upToFirstOccurrenceOf ("=", false, false).trim()) != nullptr)
            applyAssignment (*rig.ours, *rig.ours, assignment);
    }
}

// The name the preset manager gives a saved preset: another or no extension becomes ".vrpd".
juce::File presetFileFor (const juce::File& chosen)
{
    return chosen.hasFileExtension (".vrpd") ? chosen : chosen.withFileExtension (".vrpd");
}

// Everything the tool will write, checked before any work: each target is a new name in an
// existing folder or, with --overwrite, a regular file; never the input, never one another.
struct Targets
{
    OutputTarget output, preset, screenshot;
};

void checkTargets (const Options& options, Targets& targets)
{
    std::vector<std::pair<const OutputTarget*, juce::String>> taken;
    const std::tuple<juce::String, const char*, OutputTarget*> wanted[] = {
        { options.output, "OUT", &targets.output },
        { options.savePreset, "--save-preset", &targets.preset },
        { options.screenshot, "--screenshot", &targets.screenshot },
    };
    for (const auto& [path, what, target] : wanted)
    {
        if (path.isEmpty())
            continue;
        const auto file = target == &targets.preset ? presetFileFor (resolve (path)) : resolve (path);
        if (options.input.isNotEmpty() && sameFile (resolve (options.input), file))
            throw Failure { juce::String (what) + " is the input file itself (" + resolve (options.input).getFullPathName() + "); it would overwrite its own source" };
        const auto error = OutputTarget::check (file, what, options.overwrite, *target);
        if (error.isNotEmpty())
            throw Failure { error };
        for (const auto& [other, otherWhat] : taken)
            if (other->destination() == target->destination())
                throw Failure { juce::String (what) + " and " + otherWhat + " name the same file: " + target->destination().getFullPathName() };
        taken.emplace_back (target, what);
    }
}

juce::File temporaryFor (OutputTarget& target, const juce::String& suffix)
{
    juce::String error;
    const auto file = target.createTemporary (suffix, error);
    if (file == juce::File())
        throw Failure { error };
    return file;
}

void commit (OutputTarget& target)
{
    const auto error = target.commit();
    if (error.isNotEmpty())
        throw Failure { error };
}

void savePreset (Rig& rig, OutputTarget& target)
{
    const auto temporary = temporaryFor (target, ".vrpd");
    if (rig.ours->getPresetManager().savePresetToFile (temporary) != temporary)
        throw Failure { "cannot write preset file " + target.destination().getFullPathName() };
}

void takeScreenshot (Rig& rig, const Options& options, OutputTarget& target, const juce::AudioBuffer<float>& input, double sampleRate)
{
    // The editor's size and row 2 are settings, and settings travel in the state.
    auto& settings = rig.ours->settings;
    settings.editorScale = options.scale;
    settings.row2Expanded = options.expanded;
    if (options.helpTarget.isNotEmpty())
        settings.helpMode = true;
    juce::MemoryBlock state;
    rig.ours->getStateInformation (state);
    rig.processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EditorScreenshot::Request request;
    request.file = temporaryFor (target, ".png");
    request.sampleRate = sampleRate;
    request.block = options.block;
    request.helpTarget = options.helpTarget;
    const auto error = EditorScreenshot::capture (*rig.processor, input, request);
    if (error.isNotEmpty())
        throw Failure { error };
}

// processBlock works in place, so the buffer needs the larger of the two channel counts: a stereo
// input with a stereo side-chain and a stereo output needs 4. It is never below 2, because
// renderAudio uses channels 0 and 1 unconditionally.
int channelsOf (const juce::AudioProcessor& processor)
{
    return juce::jmax (2, juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()));
}

void prepareForRender (Rig& rig, const Options& options, double sampleRate)
{
    auto& processor = *rig.processor;
    processor.setNonRealtime (options.offline);
    processor.setRateAndBufferSizeDetails (sampleRate, options.block);
    if (! rig.hosted() && options.seed)
        rig.ours->setWowSeed (*options.seed);
    processor.prepareToPlay (sampleRate, options.block);

    // Silent pre-roll: the plug-in mutes its first blocks after preparation, and a hosted
    // bundle announces its latency through the message thread or its latency port, as in a DAW.
    // A bundle may also meet its settings only now: an LV2 instance is prepared when it is
    // made, before the host hands it the state, so a factor other than the default arrives
    // as a switch with its own silent and fading blocks, which must be over before the audio.
    // The plug-in reports the latency of such a switch from its message thread, which runs
    // halfway, so that an LV2 host reads it from the port in the second half.
    juce::AudioBuffer<float> work (channelsOf (processor), options.block);
    juce::MidiBuffer midi;
    const auto preRoll = static_cast<int> (std::ceil (preRollSeconds * sampleRate));
    const auto silence = [&] (int from, int to) {
        for (int done = from; done < to; done += options.block)
        {
            // The last block may be shorter than the others, as a host's may be.
            work.setSize (work.getNumChannels(), juce::jmin (options.block, to - done), false, false, true);
            work.clear();
            processor.processBlock (work, midi);
        }
    };
    silence (0, preRoll / 2);
    if (options.plugin.isNotEmpty())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (midPreRollDispatchMs);
    silence (preRoll / 2, preRoll);
    if (options.plugin.isNotEmpty())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
}

// Returns how many samples to render past the end of the input.
int tailSamples (Rig& rig, double sampleRate, int block)
{
    double tailSeconds = rig.processor->getTailLengthSeconds();
    // The matching name shows that the bundle is our own plug-in. The reference has not been
    // prepared on this path, so it is prepared just for the query and released again; the longer
    // of the two tails is used.
    if (rig.hosted() && rig.processor->getName() == rig.ours->getName())
    {
        // LV2 has no way to report a tail: our own bundle's is the in-process one's.
        rig.ours->setRateAndBufferSizeDetails (sampleRate, block);
        rig.ours->prepareToPlay (sampleRate, block);
        tailSeconds = juce::jmax (tailSeconds, rig.ours->getTailLengthSeconds());
        rig.ours->releaseResources();
    }
    // Rounded up so that a fraction of a sample is not cut off: 0.5001 s at 48 kHz is 24004.8,
    // giving 24005.
    return static_cast<int> (std::ceil (tailSeconds * sampleRate));
}

// `output` holds input length plus tail, while processedSamples also counts the latency samples
// that were dropped. The speed figures in report use the latter.
struct Rendered
{
    juce::AudioBuffer<float> output;
    int latency = 0, processedSamples = 0;
    double wallSeconds = 0.0, cpuSeconds = 0.0;
};

// The input and the tail through the prepared processor, block by block, with the reported
// latency dropped so that the output lines up with the input.
Rendered renderAudio (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int tail, int block, double sampleRate)
{
    Rendered r;
    // Read after the pre-roll, when the value has settled, and then held fixed for the whole
    // render.
    r.latency = processor.getLatencySamples();
    const int inLength = input.getNumSamples();
    const int outLength = inLength + tail;
    r.output.setSize (2, outLength);
    r.output.clear();
    juce::AudioBuffer<float> work (channelsOf (processor), block);
    juce::MidiBuffer midi;

    // A bar only where someone watches it: a long input on a terminal.
    Progress progress (inLength > static_cast<int> (5.0 * sampleRate) && isatty (STDERR_FILENO) != 0);
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const std::clock_t cpuStart = std::clock();
    // The extra latency pushes the last wanted samples out. With input 1000, tail 200, latency 64
    // and block 512, 1264 samples run as blocks of 512, 512 and 240; sample 64 lands at output 0
    // and sample 1263 at output 1199.
    r.processedSamples = outLength + r.latency;
    for (int pos = 0; pos < r.processedSamples; pos += block)
    {
        const int n = juce::jmin (block, r.processedSamples - pos);
        // Only the last block can be shorter. The final argument reuses the existing memory, so
        // resizing does not allocate inside the timed loop.
        work.setSize (work.getNumChannels(), n, false, false, true);
        work.clear();
        // Past the end of the input the cleared buffer supplies the silence that lets the tail
        // ring out. With an input of 1000, the block at 512 copies 488 samples and leaves the rest
        // silent. Channels above the second get silence throughout.
        for (int ch = 0; ch < 2; ++ch)
            if (pos < inLength)
                work.copyFrom (ch, 0, input, ch, pos, juce::jmin (n, inLength - pos));
        processor.processBlock (work, midi);

        for (int i = 0; i < n; ++i)
        {
            // Negative for the first `latency` samples, which are discarded.
            const int outIndex = pos + i - r.latency;
            if (outIndex >= 0 && outIndex < outLength)
                for (int ch = 0; ch < 2; ++ch)
                    r.output.setSample (ch, outIndex, work.getSample (ch, i));
        }
        progress.update (static_cast<double> (pos + n) / r.processedSamples);
    }
    progress.finish();
    r.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    // CPU time covers all threads of the process, so it can exceed the wall time.
    r.cpuSeconds = static_cast<double> (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return r;
}

void report (const Options& options, const juce::AudioProcessor& processor, const juce::File& outFile, const LevelSummary& input,
             const LevelSummary& output, const Rendered& r, double sampleRate)
{
    const double audioSeconds = r.processedSamples / sampleRate;
    std::cout << "veltrane-render: " << (options.input.isNotEmpty() ? resolve (options.input).getFullPathName() : juce::String ("embedded demo"))
              << " -> " << outFile.getFullPathName() << "\n"
              << "  processor: " << processor.getName() << (options.plugin.isNotEmpty() ? " (" + resolve (options.plugin).getFullPathName() + ")" : juce::String (" (in-process)")) << "\n"
              << "  " << juce::String (sampleRate, 0) << " Hz, block " << options.block << ", " << (options.offline ? "offline" : "realtime")
              << ", latency " << r.latency << " samples (compensated)\n";
    std::cout << "  input : " << input.describe() << "\n"
              << "  output: " << output.describe() << "\n";
    std::cout << "  real-time factor: " << juce::String (audioSeconds / juce::jmax (1.0e-9, r.wallSeconds), 1) << "x (wall), "
              << juce::String (audioSeconds / juce::jmax (1.0e-9, r.cpuSeconds), 1) << "x (CPU)\n";
}

int run (const juce::StringArray& args)
{
    auto options = parseArguments (args);
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }
    refuseOverwritingInput (options);
    Targets targets; // removes what it made unless all went well
    if (! options.listParams)
        checkTargets (options, targets);

    double sampleRate = options.sampleRate;
    juce::AudioBuffer<float> input;
    if (! options.listParams && (options.output.isNotEmpty() || options.screenshot.isNotEmpty()))
        input = options.input.isNotEmpty() ? readInput (resolve (options.input), sampleRate) : DemoSignal::generate (sampleRate);

    auto rig = std::make_unique<Rig>();
    openProcessor (*rig, options, sampleRate);
    useStereo (*rig->processor);
    applySettings (*rig, options);
    if (options.listParams)
    {
        listParameters (*rig->processor, *rig->idSource);
        return 0;
    }

    // Each file is made beside its target and moved into place only once all are made.
    if (options.savePreset.isNotEmpty())
        savePreset (*rig, targets.preset);
    if (options.screenshot.isNotEmpty())
        takeScreenshot (*rig, options, targets.screenshot, input, sampleRate);

    std::optional<Rendered> rendered;
    LevelSummary inputLevels, outputLevels;
    if (options.output.isNotEmpty())
    {
        prepareForRender (*rig, options, sampleRate);
        const int tail = tailSamples (*rig, sampleRate, options.block);
        rendered = renderAudio (*rig->processor, input, tail, options.block, sampleRate);
        rig->processor->releaseResources();

        inputLevels = LevelSummary::measure (input);
        outputLevels = LevelSummary::measure (rendered->output);
        // A render that went wrong inside the plug-in must never pass for a finished file.
        if (outputLevels.nonFinite > 0)
            throw Failure { "the output holds " + juce::String (outputLevels.nonFinite) + " non-finite samples (NaN or infinity)"
                            + (inputLevels.nonFinite > 0 ? ", the input " + juce::String (inputLevels.nonFinite) : juce::String())
                            + "; nothing written" };
        writeWav (temporaryFor (targets.output, ".wav"), rendered->output, sampleRate, options.floatOutput);
    }

    if (options.savePreset.isNotEmpty())
    {
        commit (targets.preset);
        std::cout << "veltrane-render: preset saved to " << targets.preset.destination().getFullPathName() << "\n";
    }
    if (options.screenshot.isNotEmpty())
    {
        commit (targets.screenshot);
        std::cout << "veltrane-render: editor saved to " << targets.screenshot.destination().getFullPathName() << "\n";
    }
    if (rendered)
    {
        commit (targets.output);
        report (options, *rig->processor, targets.output.destination(), inputLevels, outputLevels, *rendered, sampleRate);
        if (! options.floatOutput && outputLevels.overFullScale > 0)
            std::cerr << "veltrane-render: warning: " << outputLevels.overFullScale
                      << " samples beyond full scale are clipped in the 24-bit file (--float keeps them)" << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Must outlive every processor and editor, as they need JUCE's message manager. Those live
    // inside run and are gone before this is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        return fail (f.message);
    }
}
