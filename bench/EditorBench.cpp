// The editor's cost per timer tick with audio running: the tick's work plus a full repaint
// of the window into an image at the display's pixel scale (a host repaints less: this is the
// worst case).

#include "BenchSupport.h"

#include "editor/VeltraneEditor.h"

namespace
{
// fullRepaint: the whole window every tick (the worst case: what a resize or a mask change
// costs). Otherwise only what changes on a tick with audio running: the meter, the peak bars and
// read-outs, and the two level knobs with their glow, as a host repaints the dirty regions.
void editorTick (benchmark::State& state, int scalePercent, bool fullRepaint)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VeltraneProcessor processor;
    processor.settings.editorScale = scalePercent;
    processor.settings.row2Expanded = true;
    processor.setRateAndBufferSizeDetails (benchsupport::rate, benchsupport::block);
    processor.prepareToPlay (benchsupport::rate, benchsupport::block);

    auto editor = std::make_unique<VeltraneEditor> (processor);
    float displayScale = 2.0f;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        displayScale = static_cast<float> (display->scale);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (editor->getWidth() * displayScale),
                       juce::roundToInt (editor->getHeight() * displayScale), true);

    juce::AudioBuffer<float> buffer (2, benchsupport::block);
    juce::MidiBuffer midi;
    // About one tick of audio (33 ms at 48 kHz) between ticks, so meters and colours move.
    constexpr int blocksPerTick = 3;
    int sample = 0;
    const auto playTick = [&]
    {
        for (int b = 0; b < blocksPerTick; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < benchsupport::block; ++i)
                    buffer.setSample (ch, i, 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (sample + i) / 48000.0f));
            sample += benchsupport::block;
            processor.processBlock (buffer, midi);
        }
    };
    const auto& l = editor->getLayout();
    juce::RectangleList<int> tickRegion;
    for (const auto& r : { l.meter, l.peakMeter, l.peakInReadout, l.peakOutReadout, l.rmsReadouts[0], l.rmsReadouts[1],
                           l.rmsReadouts[2], l.rmsReadouts[3], l.inputBlock.knob.expanded (l.repaintMargin),
                           l.outputBlock.knob.expanded (l.repaintMargin) })
        tickRegion.add (r);
    const auto paintAll = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        if (! fullRepaint)
            g.reduceClipRegion (tickRegion);
        editor->paintEntireComponent (g, false);
    };
    for (int i = 0; i < 40; ++i) // animation finished, caches filled
    {
        playTick();
        editor->tick();
    }
    paintAll();

    for (auto _ : state)
    {
        state.PauseTiming();
        playTick();
        state.ResumeTiming();
        editor->tick();
        paintAll();
    }
    state.counters["display_scale"] = displayScale;
    state.counters["background_renders"] = editor->getBackground().getRenderCount();
    editor.reset();
    processor.releaseResources();
}
} // namespace

BENCHMARK_CAPTURE (editorTick, scale_100, 100, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, scale_150, 150, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, full_repaint_100, 100, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorTick, full_repaint_150, 150, true)->Unit (benchmark::kMillisecond);
