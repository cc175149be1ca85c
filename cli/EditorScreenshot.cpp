#include "cli/EditorScreenshot.h"

namespace
{
constexpr int tickMs = 33;
} // namespace

juce::String EditorScreenshot::capture (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& audio, const Request& request)
{
    const int block = request.block;
    processor.setRateAndBufferSizeDetails (request.sampleRate, block);
    processor.prepareToPlay (request.sampleRate, block);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return "the plug-in has no editor";

    const int channels = juce::jmax (2, juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> work (channels, block);
    juce::MidiBuffer midi;
    const int perTick = juce::roundToInt (request.sampleRate * tickMs / 1000.0);
    const int length = audio.getNumSamples();
    int readPos = 0;

    // Audio and editor ticks interleave as in a host: a tick's worth of blocks, then the timer.
    for (int t = 0; t < request.ticks; ++t)
    {
        for (int done = 0; done < perTick; done += block)
        {
            work.clear();
            for (int ch = 0; ch < 2 && length > 0; ++ch)
                for (int i = 0; i < block; ++i)
                    work.setSample (ch, i, audio.getSample (ch, (readPos + i) % length));
            readPos = length > 0 ? (readPos + block) % length : 0;
            processor.processBlock (work, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (tickMs + 2);
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();
    processor.releaseResources();

    request.file.deleteFile();
    juce::FileOutputStream stream (request.file);
    if (! stream.openedOk())
        return "cannot write " + request.file.getFullPathName();
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return "cannot encode the editor image";
    return {};
}
