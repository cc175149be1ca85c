// The editor's costs: per timer tick with audio running (the tick's work plus a repaint of
// the window into an image at the display's pixel scale), per step of a corner drag, and the
// share of a core the open window takes on a display while audio runs.

#include "BenchSupport.h"

#include "editor/VeltraneEditor.h"

#include <atomic>
#include <thread>

#include <dlfcn.h>
#include <time.h>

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
    juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (editor->getWidth()) * displayScale),
                       juce::roundToInt (static_cast<float> (editor->getHeight()) * displayScale), true);

    juce::AudioBuffer<float> buffer (2, benchsupport::block);
    juce::MidiBuffer midi;
    // About one tick of audio (33 ms at 48 kHz) between ticks, so meters and colours move.
    constexpr int blocksPerTick = 3;
    int sample = 0;
    const auto playTick = [&] {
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
    const auto paintAll = [&] {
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

namespace
{
// A bare virtual display has no window manager; Xlib's default handler would end the run on
// the first property that names a missing atom.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// One step of a corner drag at about 150 %: a new size (the width moves by a few pixels, the
// height follows the aspect ratio), the layout pass, and the full repaint the window system
// asks for at 1x. Alternates between two sizes, as a drag back and forth does.
void editorResizeStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VeltraneProcessor processor;
    processor.settings.editorScale = 150;
    processor.settings.row2Expanded = true;
    processor.prepareToPlay (benchsupport::rate, benchsupport::block);
    auto editor = std::make_unique<VeltraneEditor> (processor);
    for (int i = 0; i < 40; ++i)
        editor->tick();

    const int widths[] = { 1611, 1617 };
    int step = 0;
    for (auto _ : state)
    {
        const int w = widths[step++ % 2];
        editor->setSize (w, juce::roundToInt (w * (double) EditorLayout::expandedHeight / EditorLayout::designWidth));
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), false);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }
    state.counters["background_renders"] = editor->getBackground().getRenderCount();
    editor.reset();
    processor.releaseResources();
}

// The open window on the display with its timer running, the host's audio on another thread:
// CPU of the message thread (ticks, layout, the repaints the window system asks for) per
// second of wall time, in percent of one core. Each iteration is two seconds. Without the
// editor it gives the floor the processor's own message-thread work (its parameter tree's
// timer) sets, which the editor's figure includes.
void editorIdleWithAudio (benchmark::State& state, bool playing, bool withEditor)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VeltraneProcessor processor;
    processor.settings.editorScale = 100;
    processor.settings.row2Expanded = true;
    processor.prepareToPlay (benchsupport::rate, benchsupport::block);
    ignoreXErrors();
    std::unique_ptr<VeltraneEditor> editor;
    if (withEditor)
    {
        editor = std::make_unique<VeltraneEditor> (processor);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, benchsupport::block);
        juce::MidiBuffer midi;
        int sample = 0;
        const auto period = std::chrono::microseconds (static_cast<int> (1.0e6 * benchsupport::block / benchsupport::rate));
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < benchsupport::block; ++i)
                    buffer.setSample (ch, i, playing ? 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (sample + i) / 48000.0f) : 0.0f);
            sample += benchsupport::block;
            processor.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    });

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); // animation done, caches filled
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double c0 = threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        cpu += threadCpuSeconds() - c0;
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    running = false;
    audio.join();
    state.counters["core_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    editor.reset();
    processor.releaseResources();
}

// The same measurement with no processor and no window: what the dispatch loop the figures are
// taken with costs by itself (it polls for messages every millisecond, where a host's loop waits).
void messageLoopAlone (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double c0 = threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
        cpu += threadCpuSeconds() - c0;
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["core_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}
} // namespace

BENCHMARK (editorResizeStep)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorIdleWithAudio, playing, true, true)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (editorIdleWithAudio, silent, false, true)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (editorIdleWithAudio, playing_no_editor, true, false)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (messageLoopAlone)->Unit (benchmark::kMillisecond)->Iterations (3);
