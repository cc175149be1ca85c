/*
 * Plays audio through a processor while its editor is open, then saves a picture of that editor as
 * a PNG. Audio and editor share one thread: each round renders a few blocks, then runs the message
 * loop so that timers and repaints get their turn. An in-process editor is drawn by a component
 * snapshot, a hosted one is read from the X root window. A check that fails ends the run early
 * with its message.
 */
#include "cli/EditorScreenshot.h"

#include "editor/HelpTexts.h"
#include "editor/VeltraneEditor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
constexpr int tickMs = 33;

// A hosted bundle draws its editor in a window of its own inside ours, which a component
// snapshot cannot see: such an editor is read back from the X server instead.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    // This reads the root window, so the area must lie on the screen, and whatever is on top there
    // is what gets pictured. A request the server refuses yields null, which leaves the image
    // invalid for capture to report.
    XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                           static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()), AllPlanes, ZPixmap);
    juce::Image image;
    if (x != nullptr)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int col = 0; col < area.getWidth(); ++col)
            {
                // The shifts match a pixel with eight bits per colour and red on top: 0x336699
                // gives 0x33, 0x66 and 0x99.
                const auto p = XGetPixel (x, col, y);
                image.setPixelAt (col, y, juce::Colour (static_cast<juce::uint8> ((p & x->red_mask) >> 16), static_cast<juce::uint8> ((p & x->green_mask) >> 8), static_cast<juce::uint8> (p & x->blue_mask)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}
} // namespace

juce::String EditorScreenshot::capture (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& audio, const Request& request)
{
    const int block = request.block;
    processor.setRateAndBufferSizeDetails (request.sampleRate, block);
    processor.prepareToPlay (request.sampleRate, block);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return "the plug-in has no editor";
    const bool hosted = dynamic_cast<juce::AudioPluginInstance*> (&processor) != nullptr;
    if (hosted)
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return "a hosted editor needs a display (run under Xvfb)";
        // The bundle brings its own copy of the framework with its own display connection and
        // message thread; a stray request error from either must not end the process.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        // At the origin the window starts on the screen, where grabScreen can read it.
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    if (request.helpTarget.isNotEmpty())
    {
        auto* ours = dynamic_cast<VeltraneEditor*> (editor.get());
        if (ours == nullptr)
            return "--help-target needs the in-process editor";
        auto* target = ours->findByHelpKey (request.helpTarget);
        if (target == nullptr)
        {
            juce::StringArray keys;
            for (const auto& entry : HelpTexts::entries())
                if (ours->findByHelpKey (entry.key) != nullptr)
                    keys.addIfNotAlreadyThere (entry.key);
            return "no control has the help key '" + request.helpTarget + "'; the keys are: " + keys.joinIntoString (", ");
        }
        ours->setHelpTarget (target);
    }

    // At least two channels, because the loop below writes channels 0 and 1 whatever the plug-in's
    // layout.
    const int channels = juce::jmax (2, juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> work (channels, block);
    juce::MidiBuffer midi;
    const int perTick = juce::roundToInt (request.sampleRate * tickMs / 1000.0);
    const int length = audio.getNumSamples();
    int readPos = 0;

    // Audio and editor ticks interleave as in a host: a tick's worth of blocks, then the timer.
    for (int t = 0; t < request.ticks; ++t)
    {
        // Only whole blocks are rendered, so a tick rounds up: at 48000 Hz perTick is 1584, and
        // blocks of 512 run four times, 2048 samples.
        for (int done = 0; done < perTick; done += block)
        {
            work.clear();
            // The length test keeps the modulo from dividing by zero; empty audio plays as
            // silence.
            for (int ch = 0; ch < 2 && length > 0; ++ch)
                for (int i = 0; i < block; ++i)
                    work.setSample (ch, i, audio.getSample (ch, (readPos + i) % length));
            readPos = length > 0 ? (readPos + block) % length : 0;
            processor.processBlock (work, midi);
        }
        // Two milliseconds more than the tick leave a 33 ms timer room to fire.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (tickMs + 2);
    }

    const auto image = hosted ? grabScreen (editor->getScreenBounds())
                              : editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    if (! image.isValid())
        return "cannot read the editor's window back from the display";
    // The editor refers to the processor, so it goes first; the image is already taken.
    editor.reset();
    processor.releaseResources();

    // FileOutputStream appends to a file that exists, so old content has to go first.
    request.file.deleteFile();
    juce::FileOutputStream stream (request.file);
    if (! stream.openedOk())
        return "cannot write " + request.file.getFullPathName();
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return "cannot encode the editor image";
    return {};
}
