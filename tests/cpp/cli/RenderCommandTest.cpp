// Runs the built render command as a user or CI would, including loading the built bundle.

#include "plugin/VeltraneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// The exit code starts at -1, which matches neither the 0 nor the 2 the tests expect, so a command
// that could not even be started fails the check. The output holds stdout and stderr together.
struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

// `as` goes before the command: a way to run it as another user.
Outcome runRender (juce::StringArray args, const juce::StringArray& as = {})
{
    // The command goes to the front first, then the prefix words are put before it from last to
    // first, which keeps their order: a prefix of "setpriv", "env" gives setpriv, env, command,
    // arguments.
    args.insert (0, VELTRANE_RENDER_PATH);
    for (int i = as.size(); --i >= 0;)
        args.insert (0, as[i]);
    juce::ChildProcess child;
    Outcome o;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return o;
    // The output is drained before the wait. A child that fills its pipe blocks until someone
    // reads, so waiting first could stall both sides. The two minutes therefore only cover the
    // time between the end of the output and the exit.
    o.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    o.exitCode = static_cast<int> (child.getExitCode());
    return o;
}

// Gives each test a scratch folder of its own, made in SetUp and deleted with everything in it in
// TearDown, so tests can reuse names such as in.wav. The helpers build inputs there and read
// results back.
class RenderCommand : public ::testing::Test
{
protected:
    // Only supplies an unused path; SetUp makes a folder at it.
    juce::TemporaryFile folderHolder;
    juce::File dir;

    void SetUp() override
    {
        dir = folderHolder.getFile();
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    // At 32 bits the WAV writer stores floats, so values beyond full scale and NaN reach the
    // command unchanged. The writer owns the stream, and it is destroyed on return, which finishes
    // the header before a caller uses the file.
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
    {
        auto file = dir.getChildFile (name);
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // Gives a buffer with no channels and no samples when the file is missing or is not a readable
    // WAV. Callers check the sample count before they index into it.
    static juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::AudioBuffer<float> b;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return b;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return b;
        b.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    // Single-sample clicks, +0.5 on the left and -0.5 on the right, so swapped channels or a
    // flipped sign show up. The first is at 3000 and then one comes every 4000: a length of 24000
    // has six, the last at 23000, and a length of 4800 has just one.
    static juce::AudioBuffer<float> clicks (int length)
    {
        juce::AudioBuffer<float> b (2, length);
        b.clear();
        for (int i = 3000; i < length; i += 4000)
        {
            b.setSample (0, i, 0.5f);
            b.setSample (1, i, -0.5f);
        }
        return b;
    }

    // Writes 24-bit stereo at 48 kHz whatever the format, so the buffer passed in must have two
    // channels.
    juce::File writeAs (juce::AudioFormat&& format, const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        auto file = dir.getChildFile (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // A count larger than the source is cut down to its size, which then gives a plain copy.
    juce::File firstBytes (const juce::File& source, const juce::String& name, size_t count)
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        auto file = dir.getChildFile (name);
        file.replaceWithData (bytes.getData(), juce::jmin (count, bytes.getSize()));
        return file;
    }

    // The WAV as written, cut off `keepOfData` bytes into its audio data.
    juce::File cutShort (const juce::File& wav, const juce::String& name, int keepOfData)
    {
        juce::MemoryBlock bytes;
        wav.loadFileAsData (bytes);
        int dataChunk = -1;
        // The search starts after the 12 bytes of "RIFF", size and "WAVE", and stops at the first
        // "data" tag. The tag and its size field take 8 bytes, hence the 8 added below. The size
        // field itself is left as it was, so the header still promises the full length.
        for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, "data", 4) == 0)
            {
                dataChunk = static_cast<int> (i);
                break;
            }
        // An EXPECT and not an ASSERT, because an ASSERT can only be used in a function that
        // returns nothing.
        EXPECT_GT (dataChunk, 0);
        auto file = dir.getChildFile (name);
        file.replaceWithData (bytes.getData(), static_cast<size_t> (dataChunk + 8 + keepOfData));
        return file;
    }

    // The --list-params line of one parameter ID.
    static juce::String listedLine (const juce::String& output, const juce::String& id)
    {
        // The tab belongs to the match: without it, an ID that begins with another ID would match
        // too. With no such line the result is empty, so a caller's check on its text fails.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (id + "\t"))
                return line;
        return {};
    }

    // Parameter lines of --list-params: ID, name, ...
    static juce::StringArray listedNames (const juce::String& output)
    {
        // Lines without a tab are not parameter lines and are passed over. The names stay in the
        // order listed, which the check of the VST3 bundle's order relies on.
        juce::StringArray names;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.containsChar ('\t'))
                names.add (juce::StringArray::fromTokens (line, "\t", "")[1]);
        return names;
    }
};
} // namespace

// Checks that the command makes up for the chain's delay at each oversampling factor. A click that
// went in at sample 3000 must have its peak at sample 3000 of the output, not some samples later.
TEST_F (RenderCommand, OutputLinesUpWithTheInputSampleForSample)
{
    // A flat path (filters and clipper out, low shelf at 0 dB) runs the oversampled chain.
    const auto input = writeWav ("in.wav", clicks (24000));
    for (const char* factor : { "1x", "2x", "4x" })
    {
        SCOPED_TRACE (factor);
        const auto out = dir.getChildFile (juce::String ("out-") + factor + ".wav");
        const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--float", "--oversample", factor,
                                    "--set", "clipBypass=on", "--set", "hpfBypass=on", "--set", "lpfBypass=on",
                                    "--set", "lowShelfBypass=off", "--set", "tubeBypass=on" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto audio = readWav (out);
        ASSERT_GE (audio.getNumSamples(), 24000);
        for (int click = 3000; click < 24000; click += 4000)
        {
            // The peak is searched 200 samples to either side, far less than the 4000 between
            // clicks, so only one click can be in the window. The last window ends at 23200,
            // inside the 24000 samples asserted above. If the window is silent, the position stays
            // -1 and the comparison fails.
            int where = -1;
            float largest = 0.0f;
            for (int i = click - 200; i < click + 200; ++i)
                if (std::abs (audio.getSample (0, i)) > largest)
                {
                    largest = std::abs (audio.getSample (0, i));
                    where = i;
                }
            EXPECT_EQ (where, click);
            // The height may move between 0.45 and 0.55, but the position has no tolerance at all.
            EXPECT_NEAR (audio.getSample (0, click), 0.5f, 0.05f);
            EXPECT_NEAR (audio.getSample (1, click), -0.5f, 0.05f);
        }
    }
}

// With a single path and no input file, the command renders its own demo signal and takes the path
// as the output. The file is opened again with a WAV reader, so the format is judged by what was
// written and not by what the command printed.
TEST_F (RenderCommand, DemoRenderWritesA24BitWavAndASummary)
{
    const auto out = dir.getChildFile ("demo.wav");
    const auto r = runRender ({ out.getFullPathName(), "--sample-rate", "44100", "--set", "analogClipChar=Hot" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // More than four seconds at 44.1 kHz, which is 176400 samples.
    EXPECT_GT (reader->lengthInSamples, 44100 * 4);
    for (const char* part : { "latency", "peak", "RMS", "real-time factor" })
        EXPECT_TRUE (r.output.contains (part)) << part << "\n"
                                               << r.output;
}

// Feeds the command one faulty call after another and expects the same answer to each: status 2, a
// single error line, and nothing left on disk.
TEST_F (RenderCommand, BadInputGivesOneErrorLineStatusTwoAndNoFile)
{
    const auto good = writeWav ("good.wav", clicks (4800));
    const auto goodFlac = writeAs (juce::FlacAudioFormat(), "good.flac", clicks (48000));
    const auto goodAiff = writeAs (juce::AiffAudioFormat(), "good.aiff", clicks (48000));
    // The uncut FLAC and AIFF files have to render first. Otherwise the cut ones below could be
    // refused merely because their format is not read at all, and the test would prove nothing
    // about the cut. Both runs write the same name, hence --overwrite.
    for (const auto& whole : { goodFlac, goodAiff }) // whole files of the other formats render
    {
        const auto r = runRender ({ whole.getFullPathName(), dir.getChildFile ("whole.wav").getFullPathName(), "--overwrite" });
        ASSERT_EQ (r.exitCode, 0) << whole.getFileName() << "\n"
                                  << r.output;
    }
    dir.getChildFile ("whole.wav").deleteFile();
    // Begins with the four bytes of a real WAV, so a look at the first tag alone would accept it.
    const auto corrupt = dir.getChildFile ("corrupt.wav");
    corrupt.replaceWithText ("RIFF this is not audio");
    const auto out = dir.getChildFile ("out.wav");

    // Apart from its one fault, a row is meant to be a valid call, so the refusal can be put down
    // to that fault. The first cut WAV keeps 4 bytes x 2 channels x 1000 frames + 3 = 8003 bytes
    // of audio, which ends in the middle of a sample. The 42 bytes of the FLAC header are the
    // marker (4), a block header (4) and the stream information (34).
    const juce::StringArray cases[] = {
        { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() },
        { corrupt.getFullPathName(), out.getFullPathName() },
        { good.getFullPathName(), out.getFullPathName(), "--set", "noSuchParam=1" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "tubeDrive=lots" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "tubeDrive=150" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "analogClipCeil=-20" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "oversample=8x" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "tubeBypass=maybe" },
        { good.getFullPathName(), out.getFullPathName(), "--frobnicate" },
        { good.getFullPathName(), out.getFullPathName(), "--oversample", "3x" },
        { good.getFullPathName(), out.getFullPathName(), "--plugin", dir.getChildFile ("nothing.vst3").getFullPathName() },
        { good.getFullPathName(), out.getFullPathName(), "--plugin", dir.getFullPathName() },
        // A number is read one way only: no exponent, no trailing text, then the range.
        { good.getFullPathName(), out.getFullPathName(), "--set", "inputTrim=1e30" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "tubeDrive=50abc" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "tubeDrive=5e1" },
        { good.getFullPathName(), out.getFullPathName(), "--set", "inputTrim=3 %" },
        // Audio cut short mid-data, or a header with no audio after it.
        { cutShort (good, "cut.wav", 4 * 2 * 1000 + 3).getFullPathName(), out.getFullPathName() },
        { cutShort (good, "header-only.wav", 0).getFullPathName(), out.getFullPathName() },
        { firstBytes (goodFlac, "cut.flac", static_cast<size_t> (goodFlac.getSize() / 2)).getFullPathName(), out.getFullPathName() },
        { firstBytes (goodFlac, "header-only.flac", 42).getFullPathName(), out.getFullPathName() },
        { firstBytes (goodAiff, "cut.aiff", static_cast<size_t> (goodAiff.getSize() / 2)).getFullPathName(), out.getFullPathName() },
        // The demo's rate does not apply to a file, and the seed is a number.
        { good.getFullPathName(), out.getFullPathName(), "--sample-rate", "44100" },
        { good.getFullPathName(), out.getFullPathName(), "--seed", "12x" },
        { out.getFullPathName(), "--sample-rate", "48000.5.5" },
        { good.getFullPathName(), out.getFullPathName(), "--seed", "3", "--plugin", VELTRANE_VST3_PATH }, // a bundle seeds itself
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 2);
        const auto lines = juce::StringArray::fromLines (r.output.trim());
        // Trimmed first, so the final line break does not count as a second line. Usage text or a
        // second message after the error would fail here.
        EXPECT_EQ (lines.size(), 1) << r.output;
        EXPECT_TRUE (r.output.startsWith ("veltrane-render: error: ")) << r.output;
        // The rows share this output path, so a file left by one of them would make the rows after
        // it fail as well. The trace names the row; the first one reported is the one to look at.
        EXPECT_FALSE (out.exists());
        // Looks for leftovers of an output that was begun and then given up.
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*part*").size(), 0);
    }
}

// The source file is never the output, however its path is spelt.
TEST_F (RenderCommand, RefusesToOverwriteItsInput)
{
    const auto input = writeWav ("in.wav", clicks (4800));
    juce::MemoryBlock before;
    input.loadFileAsData (before);
    // The folder has to exist: the system walks through "sub" to resolve sub/../in.wav.
    dir.getChildFile ("sub").createDirectory();
    const auto link = dir.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));

    const auto spelt = dir.getFullPathName() + "/sub/../in.wav";
    const juce::StringArray cases[] = {
        { input.getFullPathName() },
        { spelt },
        { link.getFullPathName() },
        { dir.getChildFile ("out.wav").getFullPathName(), "--save-preset", spelt },
        { "--screenshot", link.getFullPathName() },
    };
    // Copied and not referenced, because the input path is put in front of each row. The first row
    // thus becomes the input followed by itself as the output.
    for (auto args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        args.insert (0, input.getFullPathName());
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_TRUE (r.output.startsWith ("veltrane-render: error: ")) << r.output;
        // The status alone would not show a file that was opened for writing, emptied and then
        // refused, so the bytes are compared with those read before the first run.
        juce::MemoryBlock after;
        input.loadFileAsData (after);
        EXPECT_TRUE (after == before);
    }
}

// What --set accepts is set exactly as typed: plain numbers, a sign, the parameter's own unit.
TEST_F (RenderCommand, NumbersAreSetAsTyped)
{
    struct Case
    {
        const char* assignment;
        const char* id;
        float expected;
    };
    // The ceiling is the one row where the typed and stored numbers differ: -6 dBFS is stored as
    // 50. Together with the preset test, where 80 is shown as -2.4 dBFS, this fits a straight line
    // from -12 dBFS at 0 to 0 dBFS at 100. On that line the -20 refused further up falls below the
    // range.
    const Case cases[] = {
        { "tubeDrive=75", "tubeDrive", 75.0f },
        { "tubeDrive=62.5 %", "tubeDrive", 62.5f },
        { "tubeDrive=.5", "tubeDrive", 0.5f },
        { "inputTrim=-3.5 dB", "inputTrim", -3.5f },
        { "inputTrim=+24", "inputTrim", 24.0f },
        { "analogClipCeil=-6", "analogClipCeil", 50.0f }, // typed in dBFS, stored as 0..100
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.assignment);
        // The rows reuse this one file, so they need --overwrite. No audio is rendered to a file
        // here: the saved preset is how the test sees the value that was set.
        const auto saved = dir.getChildFile ("values.vrpd");
        const auto r = runRender ({ "--set", c.assignment, "--save-preset", saved.getFullPathName(), "--overwrite" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto xml = juce::parseXML (saved);
        ASSERT_NE (xml, nullptr);
        // Outside the values in the table, so a parameter missing from the preset fails instead of
        // passing by chance.
        float value = -1000.0f;
        for (auto* p : xml->getChildIterator())
            if (p->getStringAttribute ("id") == c.id)
                value = static_cast<float> (p->getDoubleAttribute ("value"));
        EXPECT_NEAR (value, c.expected, 1.0e-3f);
    }
}

// The wow's random walk is seeded the same way every time unless asked otherwise.
TEST_F (RenderCommand, RendersRepeatExactlyUnlessSeededRandomly)
{
    // A steady 2 kHz tone, 24 samples to the cycle, never falls silent for long, so a small shift
    // in timing shows as a difference between samples.
    juce::AudioBuffer<float> tone (2, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.3f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 2000.0 * i / 48000.0)));
    const auto input = writeWav ("in.wav", tone);
    // Settings under which the seed can be heard. The checks below that two seeds differ depend on
    // them; the checks for equality would also pass with an effect that does nothing.
    const juce::StringArray wobbly { "--float", "--set", "tubeBypass=off", "--set", "amplitudeLfo=10" };
    // Each render needs a name of its own, as --overwrite is not given and an existing file would
    // be refused.
    auto render = [&] (const juce::String& name, const juce::StringArray& extra) {
        auto args = juce::StringArray { input.getFullPathName(), dir.getChildFile (name).getFullPathName() };
        args.addArray (wobbly);
        args.addArray (extra);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return readWav (dir.getChildFile (name));
    };
    // Compares only the length both buffers share, so an empty one gives 0.0 and looks equal. That
    // is why the lengths are asserted before the first comparison and why render checks the exit
    // status itself.
    auto largestDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        float d = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
                d = juce::jmax (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return d;
    };

    const auto first = render ("a.wav", {});
    const auto second = render ("b.wav", {});
    // Longer than the input, so the comparison also takes in the tail after the tone ends.
    ASSERT_GT (first.getNumSamples(), 48000);
    ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
    EXPECT_EQ (largestDifference (first, second), 0.0f);
    EXPECT_EQ (largestDifference (render ("c.wav", { "--seed", "1" }), first), 0.0f); // 1 is the default
    // The tone's peak is 0.3 before processing, so a difference of more than 0.01 is far above
    // rounding. The equal cases demand exactly 0.0.
    EXPECT_GT (largestDifference (render ("d.wav", { "--seed", "2" }), first), 0.01f);
    EXPECT_GT (largestDifference (render ("e.wav", { "--seed", "random" }), render ("f.wav", { "--seed", "random" })), 0.01f);
    // The block size is the host's business, not the sound's: the wow's walk included.
    for (const char* block : { "64", "4096" })
        EXPECT_EQ (largestDifference (render (juce::String ("block") + block + ".wav", { "--block", block }), first), 0.0f) << block;
}

// Through either bundle, a factor other than the default is in place from the first sample,
// and the tail is rendered: the output is the in-process one.
TEST_F (RenderCommand, BundleRendersMatchInProcessFromTheFirstSampleToTheTail)
{
    juce::AudioBuffer<float> tone (2, 9600);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.3f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 440.0 * i / 48000.0)));
    const auto input = writeWav ("tone.wav", tone);
    // Both factors differ from the default, so the command has to pass a changed setting to the
    // bundle. With the default, a bundle that ignored the option would still match.
    for (const char* factor : { "4x", "1x" })
    {
        SCOPED_TRACE (factor);
        const auto reference = dir.getChildFile (juce::String ("in-process-") + factor + ".wav");
        // Without --plugin the command uses the processor built into it, and this render is the
        // yardstick for both bundles.
        ASSERT_EQ (runRender ({ input.getFullPathName(), reference.getFullPathName(), "--float", "--oversample", factor }).exitCode, 0);
        const auto expected = readWav (reference);
        // The reference has to be longer than the input, or the equal lengths asserted below would
        // say nothing about the tail.
        ASSERT_GT (expected.getNumSamples(), tone.getNumSamples());
        for (const char* path : { VELTRANE_VST3_PATH, VELTRANE_LV2_PATH })
        {
            const juce::File bundle (path);
            SCOPED_TRACE (bundle.getFileName());
            // The extension without its dot goes into the name, as in vst3-4x.wav, which keeps the
            // bundles' outputs apart within one factor.
            const auto out = dir.getChildFile (bundle.getFileExtension().substring (1) + "-" + factor + ".wav");
            const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--float", "--oversample", factor, "--plugin", bundle.getFullPathName() });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto got = readWav (out);
            ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());
            float largest = 0.0f;
            // The left channel is enough here because both channels carry the same tone.
            for (int i = 0; i < got.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (got.getSample (0, i) - expected.getSample (0, i)));
            EXPECT_LT (largest, 1.0e-3f); // a switch after preparation once left the first blocks muted: 0.3
        }
    }
}

// Strict hosts refuse a program without a name, and show the maker's contact.
TEST_F (RenderCommand, BuiltBundlesNameTheirProgramAndMaker)
{
    VeltraneProcessor processor;
    // The loop below runs over this count, so a count of zero or a missing preset has to be caught
    // before it.
    ASSERT_EQ (processor.getNumPrograms(), PresetManager::getNumPrograms()); // "Factory Default" and the factory presets
    const juce::File lv2 (VELTRANE_LV2_PATH);
    const auto manifest = lv2.getChildFile ("manifest.ttl").loadFileAsString();
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        EXPECT_TRUE (processor.getProgramName (i).isNotEmpty()) << i;
        // The quotes on both sides are part of the search, so the label must be the whole name and
        // not just begin with it.
        EXPECT_TRUE (manifest.contains ("rdfs:label \"" + processor.getProgramName (i) + "\"")) << processor.getProgramName (i);
    }
    EXPECT_TRUE (lv2.getChildFile ("dsp.ttl").loadFileAsString().contains ("foaf:mbox <mailto:support@pellucine.com>"));
}

// Loads each built bundle through the command and holds it against a processor created here in the
// test. The processor supplies the parameter names and order and the latency, so the expected
// values follow the code; only the parameter count is written out.
TEST_F (RenderCommand, BuiltBundlesShowTheHostTheSameParametersAndLatency)
{
    for (const char* path : { VELTRANE_VST3_PATH, VELTRANE_LV2_PATH })
    {
        const juce::File bundle (path);
        SCOPED_TRACE (bundle.getFileName());
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        // Listing needs no output file. The --set is there to show that a value reaches the hosted
        // bundle before the list is printed.
        const auto listed = runRender ({ "--list-params", "--plugin", bundle.getFullPathName(), "--set", "tubeDrive=71" });
        ASSERT_EQ (listed.exitCode, 0) << listed.output;
        EXPECT_TRUE (listedLine (listed.output, "tubeDrive").contains ("\tcurrent 71")) << listed.output; // what the render would use
        const auto names = listedNames (listed.output);

        VeltraneProcessor reference;
        // Goes through the parameter state back to the processor that owns it, whose flat list has
        // the parameters in index order.
        const auto& params = reference.getParameters().processor.getParameters();
        // Stops the test before the loop below uses 54 as an index limit. Adding or removing a
        // parameter means changing the number here and in the two checks that follow.
        ASSERT_EQ (params.size(), 54);
        // The host may add its own entries (a program list), never lose ours, and keeps our order.
        int found = 0;
        // Counts our names that appear in the bundle's list, and not the reverse, so extra entries
        // from the host do no harm. The 100 is a length limit for the name.
        for (auto* p : params)
            if (names.contains (p->getName (100)))
                ++found;
        EXPECT_EQ (found, 54) << listed.output;
        if (bundle.hasFileExtension ("vst3")) // LV2 hosts list ports by symbol, not in layout order
        {
            // The first 54 entries must be ours one for one, so an entry the host adds can only
            // come after them.
            for (int i = 0; i < 54; ++i)
                EXPECT_EQ (names[i], params[i]->getName (100));
        }

        const auto input = writeWav (bundle.getFileNameWithoutExtension() + ".wav", clicks (9600));
        for (const char* factor : { "2x", "4x" })
        {
            SCOPED_TRACE (factor);
            // The host value runs from 0 to 1 over the three choices 1x, 2x and 4x, which puts 2x
            // at 0.5 and 4x at 1.0.
            reference.getParameters().getParameter ("oversample")->setValueNotifyingHost (factor[0] == '2' ? 0.5f : 1.0f);
            // Prepared again after each change of factor, so the latency read below belongs to
            // this factor and not to the one before.
            reference.prepareToPlay (48000.0, 512);
            const auto out = dir.getChildFile (bundle.getFileExtension().substring (1) + "-" + factor + ".wav");
            const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--plugin", bundle.getFullPathName(), "--oversample", factor });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_TRUE (r.output.contains ("latency " + juce::String (reference.getLatencySamples()) + " samples")) << r.output;
            EXPECT_TRUE (out.existsAsFile());
        }
    }
}

TEST_F (RenderCommand, PresetsByNameOrFileAndSavingOne)
{
    const auto saved = dir.getChildFile ("mine.vrpd");
    auto r = runRender ({ "--preset", "Saturated", "--set", "tubeDrive=71", "--save-preset", saved.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    // Gives -1 for an ID the preset does not have. Both values looked up below are positive, so a
    // missing one cannot pass.
    auto valueOf = [&xml] (const char* id) {
        for (auto* p : xml->getChildIterator())
            if (p->getStringAttribute ("id") == id)
                return static_cast<float> (p->getDoubleAttribute ("value"));
        return -1.0f;
    };
    EXPECT_FLOAT_EQ (valueOf ("tubeDrive"), 71.0f);      // --set applies on top of the preset
    EXPECT_FLOAT_EQ (valueOf ("analogClipCeil"), 80.0f); // from "Saturated"

    const auto input = writeWav ("in.wav", clicks (9600));
    const auto viaFile = dir.getChildFile ("via-file.wav");
    r = runRender ({ input.getFullPathName(), viaFile.getFullPathName(), "--preset", saved.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // Repeats the settings that made the preset file, this time by name and --set. If saving or
    // loading lost or rounded a value that matters to the sound, the two renders would part.
    const auto viaName = dir.getChildFile ("via-name.wav");
    r = runRender ({ input.getFullPathName(), viaName.getFullPathName(), "--preset", "Saturated", "--set", "tubeDrive=71" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto a = readWav (viaFile), b = readWav (viaName);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // An ASSERT, so the test ends at the first differing sample instead of reporting thousands of
    // them.
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1.0e-6f);

    // The listing shows the values the render would use.
    r = runRender ({ "--list-params", "--preset", "Saturated", "--set", "tubeDrive=71" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (listedLine (r.output, "tubeDrive").endsWith ("current 71.0 %")) << r.output;
    // The preset stores 80 and the list prints the same setting in the unit a user types, -2.4
    // dBFS.
    EXPECT_TRUE (listedLine (r.output, "analogClipCeil").endsWith ("current -2.4 dBFS")) << r.output; // from "Saturated"

    // A name that is not known is an error and does not fall back to the default sound, so no file
    // may appear.
    r = runRender ({ input.getFullPathName(), dir.getChildFile ("x.wav").getFullPathName(), "--preset", "No Such Preset" });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
}

// The editor picture: its size follows the scale and row 2, it shows the editor (not an empty
// frame), and a hosted bundle's own editor comes out the same size.
TEST_F (RenderCommand, ScreenshotsOfTheEditor)
{
    struct Case
    {
        juce::StringArray args;
        int width, height;
    };
    const juce::String vst3 = VELTRANE_VST3_PATH;
    // At 75 percent the width is 1078 x 0.75 = 808.5, cut to 808. The height of one row would be
    // about 442; the 638 expected there includes the opened second row.
    const Case cases[] = {
        { { "--screenshot", "a.png" }, 1078, 590 },
        { { "--screenshot", "b.png", "--scale", "75", "--expanded" }, 808, 638 },
        { { "--screenshot", "c.png", "--plugin", vst3 }, 1078, 590 },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        // The picture's name has to be the second word of each row, since this swaps it for a path
        // in the scratch folder.
        args.set (1, dir.getChildFile (args[1]).getFullPathName());
        const auto o = runRender (args);
        ASSERT_EQ (o.exitCode, 0) << o.output;
        const auto image = juce::ImageFileFormat::loadFrom (juce::File (args[1]));
        ASSERT_TRUE (image.isValid()) << args.joinIntoString (" ");
        EXPECT_EQ (image.getWidth(), c.width) << args.joinIntoString (" ");
        EXPECT_EQ (image.getHeight(), c.height) << args.joinIntoString (" ");

        // The header strip's colour at the top, and a lit window below it (not a black frame).
        const auto header = image.getPixelAt (image.getWidth() / 2, 2);
        // The pixel is taken two rows below the top edge, in the middle of the width. A picture of
        // the wrong window or an unpainted one would hardly have this colour there.
        EXPECT_EQ (header.getRed(), 0x12) << args.joinIntoString (" ");
        EXPECT_EQ (header.getBlue(), 0x2A) << args.joinIntoString (" ");
        float brightness = 0.0f;
        // Looks at every seventh pixel of the middle half of the picture and keeps the brightest.
        // One bright point is enough to tell a drawn editor from a black frame, and the coarse
        // grid keeps the scan short.
        for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4; y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                brightness = juce::jmax (brightness, image.getPixelAt (x, y).getBrightness());
        EXPECT_GT (brightness, 0.5f) << args.joinIntoString (" ");
    }

    // A scale the editor does not offer is refused, not brought to the nearest one.
    EXPECT_EQ (runRender ({ "--screenshot", dir.getChildFile ("d.png").getFullPathName(), "--scale", "200" }).exitCode, 2);

    // With one file, the screenshot plays it: the file is not taken for OUT and overwritten.
    const auto input = writeWav ("in.wav", clicks (9600));
    // Kept from before the run, because a command that took the only file for its output would
    // still end with status 0 and write a picture.
    juce::MemoryBlock before, after;
    input.loadFileAsData (before);
    const auto shot = dir.getChildFile ("e.png");
    const auto r = runRender ({ input.getFullPathName(), "--screenshot", shot.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (shot).isValid());
    input.loadFileAsData (after);
    EXPECT_TRUE (after == before);

    // A picture and a preset in one run: both are written.
    const auto both = dir.getChildFile ("both.png"), preset = dir.getChildFile ("both.vrpd");
    // There is no audio output in this call, so the picture and the preset have to be written
    // without one.
    const auto two = runRender ({ input.getFullPathName(), "--screenshot", both.getFullPathName(), "--save-preset", preset.getFullPathName() });
    ASSERT_EQ (two.exitCode, 0) << two.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (both).isValid());
    EXPECT_NE (juce::parseXML (preset), nullptr);
}

namespace
{
// What stands at a target's name before the run.
enum class Existing
{
    nothing,
    file,
    readOnlyFile,
    emptyFolder,
    fifo,
    device,
    linkToFile,
    linkToNothing,
    linkToFolder,
    // The folder that should hold the target does not exist, and the command must not create it.
    missingFolder,
    // The folder exists but has no write permission, so an ordinary user cannot create a file in
    // it.
    lockedFolder,
    longName
};
// Written; refused; or written as root and refused as an ordinary user (permissions).
enum class Expect
{
    written,
    refused,
    refusedUnlessRoot
};

// A snapshot of one path, taken before and after a run and compared field by field. A default one,
// with type 0, means that nothing is there.
struct Kind
{
    mode_t type = 0; // S_IFMT bits, 0 when nothing is there
    juce::String linkText;
    std::string bytes; // of the file itself, or of the one a link names
    mode_t permissions = 0;
};

Kind kindOf (const juce::File& f)
{
    Kind k;
    struct stat st
    {};
    // lstat describes a link itself, where stat would describe what it points to. This is how the
    // test notices a link that was replaced by a plain file.
    if (lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return k;
    k.type = st.st_mode & S_IFMT;
    k.permissions = st.st_mode & 07777;
    if (S_ISLNK (st.st_mode))
        k.linkText = f.getNativeLinkedTarget();
    // This second look follows links. A link to nothing makes stat fail and leaves the bytes
    // empty. The regular-file test must come before the load, because opening a pipe for reading
    // waits for a writer and would hang the test.
    struct stat named
    {};
    juce::MemoryBlock data;
    if (stat (f.getFullPathName().toRawUTF8(), &named) == 0 && S_ISREG (named.st_mode) && f.loadFileAsData (data)) // never open a pipe
        k.bytes.assign (static_cast<const char*> (data.getData()), data.getSize());
    return k;
}

// lchown changes the owner of a link itself; chown would follow it to the file it names.
bool chownTo (const juce::File& f, uid_t uid, gid_t gid) { return lchown (f.getFullPathName().toRawUTF8(), uid, gid) == 0; }
} // namespace

// Nothing the tool writes replaces what it must not: an existing file only with --overwrite,
// and never a folder, a device, a pipe or a link itself; a link stands for the file it names.
// Run as the current user and, under root, once more as an ordinary user.
TEST_F (RenderCommand, WritesOnlyNewNamesOrRegularFilesItMayReplace)
{
    struct Row
    {
        Existing existing;
        bool overwrite;
        Expect expect;
        const char* message; // part of the error line when refused
        bool screenshotToo;  // a written screenshot costs two seconds: only where its path differs
    };
    // Where a kind of target has two rows, the pair shows what --overwrite changes: it lets a file
    // or a link to a file be replaced, but a folder is refused with it or without it. The message
    // column is a part of the error text, so a refusal for the wrong reason fails too.
    const Row rows[] = {
        { Existing::nothing, false, Expect::written, "", true },
        { Existing::file, false, Expect::refused, "--overwrite", true },
        { Existing::file, true, Expect::written, "", false },
        { Existing::readOnlyFile, true, Expect::refusedUnlessRoot, "write-protected", false },
        { Existing::emptyFolder, false, Expect::refused, "folder", true },
        { Existing::emptyFolder, true, Expect::refused, "folder", true },
        { Existing::fifo, true, Expect::refused, "named pipe", true },
        { Existing::device, true, Expect::refused, "character device", true },
        { Existing::linkToFile, false, Expect::refused, "--overwrite", true },
        { Existing::linkToFile, true, Expect::written, "", true },
        { Existing::linkToNothing, true, Expect::refused, "link to nothing", true },
        { Existing::linkToFolder, true, Expect::refused, "folder", true },
        { Existing::missingFolder, true, Expect::refused, "does not exist", true },
        { Existing::lockedFolder, false, Expect::refusedUnlessRoot, "takes no new file", false },
        { Existing::longName, false, Expect::written, "", false }, // a 250-byte name: the temporary one must fit too
    };
    struct Column
    {
        const char* what;
        const char* extension;
    };
    const Column columns[] = { { "OUT", ".wav" }, { "--save-preset", ".vrpd" }, { "--screenshot", ".png" } };

    struct Pass
    {
        juce::String name;
        juce::StringArray prefix;
        bool root;
        uid_t uid;
        gid_t gid;
        bool allColumns; // the targets share their checks: a second pass needs OUT only
    };
    // The first pass has no prefix and runs as whoever started the tests. Whether that is root
    // decides what the permission rows expect.
    std::vector<Pass> passes { { "current user", {}, geteuid() == 0, geteuid(), getegid(), true } };
    juce::StringArray notRun;
    constexpr uid_t nobody = 65534;
    // Only root can switch to another user, so the second pass exists only here. Root ignores
    // permission bits, and without this pass the write-protected rows would never see a refusal in
    // such a run.
    if (geteuid() == 0)
    {
        const auto home = dir.getChildFile ("nobody-home");
        home.createDirectory();
        chownTo (home, nobody, nobody);
        // setpriv drops the user, the group and the extra groups; env then points the home and
        // settings folders at one this user owns, as root's own would be out of reach.
        const juce::StringArray prefix { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
                                         "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getFullPathName() + "/.config" };
        // The scratch folder is handed over as well, so that the other user can get into it and
        // read and write there.
        chownTo (dir, nobody, nobody);
        // A trial run before the pass is added. If setpriv is not installed or the build folder is
        // closed to this user, the rows are noted as not run instead of failing one by one.
        if (runRender ({ "--help" }, prefix).exitCode == 0)
            passes.push_back ({ "nobody", prefix, false, nobody, nobody, false });
        else
            notRun.add ("the rows as an ordinary user (setpriv cannot run the tool as nobody, or the build is out of its reach)");
    }
    else
        notRun.add ("the rows as root (the tests do not run as root)");

    // A tenth of a second of silence keeps the many renders below short.
    juce::AudioBuffer<float> shortInput (2, 4800);
    shortInput.clear();
    const auto input = writeWav ("in.wav", shortInput);

    // Once a device could not be made, it stays false and the device rows that follow are skipped
    // and reported at the end.
    bool deviceMade = true;
    for (const auto& pass : passes)
        for (size_t r = 0; r < std::size (rows); ++r)
            for (const auto& column : columns)
            {
                const auto& row = rows[r];
                // In the first pass 4 of the 15 rows leave out the screenshot, which makes 45 - 4
                // = 41 runs. The second pass adds 15, one for each row.
                if ((! row.screenshotToo && juce::String (column.what) == "--screenshot") || (! pass.allColumns && juce::String (column.what) != "OUT"))
                    continue;
                // A folder for each run, such as currentuser-0.wav for the first row and column.
                // The listing compared after the run then shows only what that run did.
                const auto folder = dir.getChildFile (pass.name.removeCharacters (" ") + "-" + juce::String (r) + column.extension);
                folder.createDirectory();
                auto target = folder.getChildFile (juce::String ("t") + column.extension);
                // Without a link both names mean the same file, so the checks below can look at
                // the named one in every case.
                auto named = target; // the regular file a link names
                switch (row.existing)
                {
                    case Existing::nothing: break;
                    case Existing::file: target.replaceWithText ("old"); break;
                    case Existing::readOnlyFile:
                        target.replaceWithText ("old");
                        chmod (target.getFullPathName().toRawUTF8(), 0444);
                        break;
                    case Existing::emptyFolder: target.createDirectory(); break;
                    case Existing::fifo: ASSERT_EQ (mkfifo (target.getFullPathName().toRawUTF8(), 0644), 0); break;
                    case Existing::device:
                        // The null device's numbers, made in the scratch folder.
                        if (mknod (target.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
                            deviceMade = false;
                        break;
                    case Existing::linkToFile:
                        named = folder.getChildFile (juce::String ("named") + column.extension);
                        named.replaceWithText ("old");
                        // JUCE makes the link at the path given as the argument, pointing to the
                        // file it is called on: the target becomes a link to the named file. The
                        // next two cases work the same way.
                        ASSERT_TRUE (named.createSymbolicLink (target, false));
                        break;
                    case Existing::linkToNothing: ASSERT_TRUE (folder.getChildFile ("gone").createSymbolicLink (target, false)); break;
                    case Existing::linkToFolder:
                        folder.getChildFile ("sub").createDirectory();
                        ASSERT_TRUE (folder.getChildFile ("sub").createSymbolicLink (target, false));
                        break;
                    case Existing::missingFolder: target = named = folder.getChildFile ("missing").getChildFile (target.getFileName()); break;
                    case Existing::lockedFolder:
                        folder.getChildFile ("locked").createDirectory();
                        target = named = folder.getChildFile ("locked").getChildFile (target.getFileName());
                        break;
                    case Existing::longName:
                        // The whole name is 250 bytes: with .wav that is 246 letters and 4 for the
                        // extension. Linux file systems commonly stop at 255, so a temporary name
                        // that merely adds a longer suffix would not fit.
                        target = named = folder.getChildFile (juce::String::repeatedString ("n", 250 - (int) strlen (column.extension)) + column.extension);
                        break;
                }
                if (row.existing == Existing::device && ! deviceMade)
                    continue;
                // When root prepares a row for the other user, the entries belong to root at
                // first. They are handed over so that a refusal comes from the permissions under
                // test and not from the owner.
                if (! pass.root)
                    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
                        chownTo (f, pass.uid, pass.gid);
                chownTo (folder, pass.uid, pass.gid);
                // Locked only now, after everything inside is in place. The folder is opened again
                // at the end of the loop.
                if (row.existing == Existing::lockedFolder)
                    chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0555);

                // Taken after all the setup, changes of owner and mode included, so that any
                // difference later is the command's doing.
                const auto before = kindOf (target), namedBefore = kindOf (named);
                const auto listingBefore = folder.findChildFiles (juce::File::findFilesAndDirectories, true);
                juce::StringArray args;
                // OUT is a plain argument and needs an input before it; the other two are options
                // that work without any audio.
                if (juce::String (column.what) == "OUT")
                    args = { input.getFullPathName(), target.getFullPathName() };
                else
                    args = { column.what, target.getFullPathName() };
                if (row.overwrite)
                    args.add ("--overwrite");
                SCOPED_TRACE (pass.name + ": " + args.joinIntoString (" "));
                const auto o = runRender (args, pass.prefix);

                // The same row can have two outcomes: a write-protected file is replaced in a pass
                // as root and refused in a pass as an ordinary user.
                const bool refused = row.expect == Expect::refused || (row.expect == Expect::refusedUnlessRoot && ! pass.root);
                const auto after = kindOf (target);
                if (refused)
                {
                    EXPECT_EQ (o.exitCode, 2) << o.output;
                    EXPECT_TRUE (o.output.startsWith ("veltrane-render: error: ") && o.output.contains (row.message)) << o.output;
                    EXPECT_EQ (after.type, before.type);
                    EXPECT_EQ (after.linkText, before.linkText);
                    EXPECT_EQ (after.bytes, before.bytes);
                    // For a link, the file behind it is checked on its own, since an unchanged
                    // link says nothing about its contents.
                    EXPECT_EQ (kindOf (named).bytes, namedBefore.bytes);
                    // The list of everything in the folder must be the same as before, which also
                    // catches temporary files under any name.
                    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true), listingBefore);
                }
                else if (o.exitCode != 0)
                    ADD_FAILURE() << "not written: " << o.output;
                else
                {
                    // A link that was written through must still be a link with the same text;
                    // anything else has to end up as a regular file.
                    EXPECT_EQ (after.type, before.type == S_IFLNK ? S_IFLNK : S_IFREG); // a link stays a link
                    EXPECT_EQ (after.linkText, before.linkText);
                    const auto written = kindOf (named);
                    EXPECT_EQ (written.type, S_IFREG);
                    // Only a file that was there before has permissions to keep. Replacing it by
                    // way of a temporary file would otherwise give it the temporary one's mode.
                    if (namedBefore.type != 0)
                    {
                        EXPECT_EQ (written.permissions, namedBefore.permissions);
                    }
                    // Each kind of output is opened with a reader for its format, so an empty or
                    // half-written file does not count as written.
                    if (juce::String (column.what) == "OUT")
                        EXPECT_GT (readWav (named).getNumSamples(), 0);
                    else if (juce::String (column.what) == "--save-preset")
                        EXPECT_NE (juce::parseXML (named), nullptr);
                    else
                        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (named).isValid());
                    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*part*").size(), 0);
                }
                // Makes a locked folder writable again, or an ordinary user could not delete what
                // is in it during TearDown. For the row with a missing folder the call finds
                // nothing and has no effect.
                chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
            }
    if (! deviceMade)
        notRun.add ("the device rows (no character device can be made here)");
    // Comes last, after the rows that could run have been checked. The skip makes the gap visible
    // in the report; a failure recorded earlier still counts as a failure.
    if (! notRun.isEmpty())
        GTEST_SKIP() << "not run: " << notRun.joinIntoString ("; ");
}

// What the tool refuses, it refuses before writing anything, naming the fault or the way on.
TEST_F (RenderCommand, RefusalsNameTheFault)
{
    juce::AudioBuffer<float> sixChannels (6, 4800);
    sixChannels.clear();
    const auto six = writeWav ("six.wav", sixChannels);
    // One NaN in each channel at sample 1000, in a file that is otherwise a normal tone. It
    // survives because writeWav stores floats.
    juce::AudioBuffer<float> withNaN (2, 4800);
    for (int i = 0; i < withNaN.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            withNaN.setSample (ch, i, i == 1000 ? std::numeric_limits<float>::quiet_NaN() : 0.3f * std::sin (0.05f * static_cast<float> (i)));
    const auto nan = writeWav ("nan.wav", withNaN);
    const auto folder = dir.getChildFile ("folder");
    folder.createDirectory();
    const auto out = dir.getChildFile ("out.wav").getFullPathName(), png = dir.getChildFile ("out.png").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // The rows with --scale, --expanded and --help-target pass an option that has no use in that
    // call, and it must be refused and not silently ignored. In the last row the audio and the
    // picture are given the same path, where the second would replace the first.
    const Case cases[] = {
        { { folder.getFullPathName(), out }, "is a folder" },
        { { six.getFullPathName(), out }, "6 channels" },
        { { out, "--scale", "80" }, "--scale applies to the editor picture (--screenshot PNG)" },
        { { out, "--expanded" }, "--expanded applies" },
        { { out, "--help-target", "tubeDrive" }, "--help-target applies" },
        { { "--screenshot", png, "--help-target", "noSuchKey" }, "the keys are: inputTrim, outputTrim" },
        { { nan.getFullPathName(), out, "--screenshot", out }, "name the same file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, 2);
        // Checked separately from the text, so that a correct message followed by more lines is
        // still a failure.
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 1) << r.output;
        EXPECT_TRUE (r.output.startsWith ("veltrane-render: error: ") && r.output.contains (c.message)) << r.output;
        EXPECT_FALSE (juce::File (out).exists());
        EXPECT_FALSE (juce::File (png).exists());
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*part*").size(), 0);
    }
}

// A 24-bit file cannot hold what goes beyond full scale: the tool counts it and points to --float.
TEST_F (RenderCommand, ClippingIn24BitFilesIsReported)
{
    juce::AudioBuffer<float> square (2, 9600);
    // 1.8 dB is a factor of about 1.23, so the flat parts of the square wave lie well beyond full
    // scale.
    const float level = juce::Decibels::decibelsToGain (1.8f);
    for (int i = 0; i < square.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            square.setSample (ch, i, (i / 100) % 2 == 0 ? level : -level);
    const auto input = writeWav ("square.wav", square);
    // Takes the clipper out of the path, which would otherwise be free to bring the peaks down and
    // leave nothing to report.
    const juce::StringArray flat { "--set", "clipBypass=on" };
    auto render = [&] (const char* name, const juce::StringArray& extra) {
        auto args = juce::StringArray { input.getFullPathName(), dir.getChildFile (name).getFullPathName() };
        args.addArray (flat);
        args.addArray (extra);
        const auto r = runRender (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return r.output;
    };
    // The float render comes first because it supplies the expected number: its file keeps the
    // samples beyond 1.0, where they can be counted. In the 24-bit file they are already clipped
    // and can no longer be told apart.
    const auto floatRun = render ("float.wav", { "--float" });
    EXPECT_FALSE (floatRun.contains ("warning")) << floatRun;
    const auto floatAudio = readWav (dir.getChildFile ("float.wav"));
    int beyond = 0;
    // Both channels are counted over the whole file, tail included, as the figure in the warning
    // covers the same samples.
    for (int ch = 0; ch < floatAudio.getNumChannels(); ++ch)
        for (int i = 0; i < floatAudio.getNumSamples(); ++i)
            beyond += std::abs (floatAudio.getSample (ch, i)) > 1.0f ? 1 : 0;
    // Makes sure the signal really goes over. With a count near zero the comparison below would
    // prove little.
    ASSERT_GT (beyond, 100);

    // Same input and settings, and the same default seed, so this render has the same samples
    // before they are stored and the count must agree exactly.
    const auto fixedRun = render ("fixed.wav", {});
    EXPECT_TRUE (fixedRun.contains ("warning: " + juce::String (beyond) + " samples beyond full scale are clipped in the 24-bit file (--float keeps them)"))
        << fixedRun;
}
