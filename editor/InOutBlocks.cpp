/*
 * Builds the trim knobs and their six buttons, binds them to the parameter tree and refreshes what
 * depends on live audio. The constructor styles and shows the controls first, then attaches those
 * whose parameter exists, so user edits and host changes travel through the attachments without
 * further code here. place gives the controls their bounds, and tick then polls levels and the
 * match state. The last colour sent to each trim is kept between ticks so that an unchanged level
 * costs no repaint.
 */
#include "editor/InOutBlocks.h"

#include "plugin/ParameterIds.h"

namespace
{
using C = EditorControls;
// Doubles as the floor of the decibel conversion and the test for silence: gainToDecibels returns
// exactly this value for a gain of 0, so anything above it counts as audio.
constexpr float silenceDb = -100.0f;
} // namespace

InOutBlocks::InOutBlocks (EditorParameters& parameters, ProcessorView& v, juce::MouseListener& hover) : view (v)
{
    using namespace ControlStyle;
    for (auto [k, control] : { std::pair { C::inputTrimKnob, &inputTrim }, std::pair { C::outputTrimKnob, &outputTrim } })
    {
        control->build (C::rowOf (k));
        addAndMakeVisible (control->slider);
        addAndMakeVisible (control->caption);
        // true also hears the slider's child components, so hovering over one of those still
        // reaches the listener.
        control->slider.addMouseListener (&hover, true);
    }

    const auto add = [&] (juce::TextButton& b, const juce::String& text, juce::uint32 onColour) {
        styleButton (b, text, onColour, true);
        addAndMakeVisible (b);
        b.addMouseListener (&hover, false);
    };
    add (compensateGainButton, "Compensate Gain", EditorPalette::accent);
    add (unityButton, "Unity", EditorPalette::accent);
    add (bypassLinkedButton, "Bypass Linked", EditorPalette::alert);
    bypassLinkedButton.setColour (juce::TextButton::textColourOnId, juce::Colour (EditorPalette::alert));
    add (autoLevelButton, "AUTO LEVEL", EditorPalette::accent);
    add (clipPositionButton, "CLIP > OUT", EditorPalette::accent);
    // A button's state also changes on hover and press, not just on toggling, so the text is
    // compared before it is set.
    clipPositionButton.onStateChange = [this] {
        const auto text = clipPositionButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT";
        if (clipPositionButton.getButtonText() != text)
            clipPositionButton.setButtonText (text);
    };
    // The bytes are UTF-8 and need fromUTF8. The space after the second escape matters too: a D
    // directly behind it would be read as one more hex digit.
    add (deltaButton, juce::String::fromUTF8 ("\xce\x94 Delta"), EditorPalette::accent);

    auto& apvts = parameters.tree();
    for (auto [k, control] : { std::pair { C::inputTrimKnob, &inputTrim }, std::pair { C::outputTrimKnob, &outputTrim } })
        if (apvts.getParameter (C::rowOf (k).parameterId) != nullptr)
            knobAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, C::rowOf (k).parameterId,
                                                                                                               control->slider));
    const std::pair<const char*, juce::Button*> buttons[] = {
        { ParamIds::compensateGain, &compensateGainButton },
        { ParamIds::unityMode, &unityButton },
        { ParamIds::bypassLinked, &bypassLinkedButton },
        { ParamIds::loudnessMatch, &autoLevelButton },
        { ParamIds::clipPostOutput, &clipPositionButton },
        { ParamIds::deltaMonitor, &deltaButton },
    };
    // A button whose parameter is absent from the tree stays visible but gets neither the ID
    // property nor an attachment.
    for (auto [id, button] : buttons)
        if (apvts.getParameter (id) != nullptr)
        {
            button->getProperties().set (parameterIdProperty, id);
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *button));
        }
    // Attaching changes the toggle state only if the parameter differs from it, so the callback
    // may not have run yet. Calling it once makes the text match the state from the start.
    clipPositionButton.onStateChange();
}

void InOutBlocks::addHelp (HelpTargets& help) const
{
    const std::pair<const juce::Component*, const char*> controls[] = {
        { &compensateGainButton, "compensateGain" },
        { &unityButton, "unityMode" },
        { &bypassLinkedButton, "bypassLinked" },
        { &autoLevelButton, "loudnessMatch" },
        { &clipPositionButton, "clipPostOutput" },
        { &deltaButton, "deltaMonitor" },
    };
    for (auto [component, key] : controls)
        help.add (*component, key);
}

void InOutBlocks::place (const EditorLayout& layout)
{
    inputTrim.slider.setBounds (layout.inputBlock.knob);
    inputTrim.caption.setBounds (layout.inputBlock.caption);
    outputTrim.slider.setBounds (layout.outputBlock.knob);
    outputTrim.caption.setBounds (layout.outputBlock.caption);
    compensateGainButton.setBounds (layout.inputButtons[0]);
    unityButton.setBounds (layout.inputButtons[1]);
    bypassLinkedButton.setBounds (layout.inputButtons[2]);
    autoLevelButton.setBounds (layout.outputButtons[0]);
    clipPositionButton.setBounds (layout.outputButtons[1]);
    deltaButton.setBounds (layout.outputButtons[2]);
}

void InOutBlocks::tick (const std::array<float, 4>& rms, int repaintMargin)
{
    // last holds the ARGB value set before, with 0 for silence. Both fields start at 0, so a trim
    // that is silent from the beginning is left alone. Silence removes the property instead of
    // storing a colour.
    const auto apply = [&] (juce::Slider& slider, float linear, juce::uint32& last) {
        const float db = juce::Decibels::gainToDecibels (linear, silenceDb);
        const bool audio = db > silenceDb;
        const juce::uint32 argb = audio ? CustomLookAndFeel::levelColour (db).getARGB() : 0;
        if (argb == last)
            return;
        last = argb;
        if (audio)
            slider.getProperties().set (CustomLookAndFeel::levelColourProperty, (int) argb);
        else
            slider.getProperties().remove (CustomLookAndFeel::levelColourProperty);
        // The slider is a direct child, so its bounds are already in this component's coordinates.
        // The margin also redraws what lies just outside them.
        repaint (slider.getBounds().expanded (repaintMargin));
    };
    // The louder channel decides: RMS values of 0.25 and 0.5 colour the knob for 0.5, about -6 dB.
    apply (inputTrim.slider, juce::jmax (rms[0], rms[1]), lastInputColour);
    apply (outputTrim.slider, juce::jmax (rms[2], rms[3]), lastOutputColour);

    const auto match = view.levelMatch();
    juce::String autoText = "AUTO LEVEL";
    if (match.state == 1)
        autoText = "Capturing...";
    else if (match.state == 2)
    {
        const float db = match.resultDb;
        // Only the plus sign is added by hand, as a negative number brings its own: 2.0 gives
        // "+2.0 dB" and -3.5 gives "-3.5 dB".
        autoText = (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
    }
    if (autoLevelButton.getButtonText() != autoText)
        autoLevelButton.setButtonText (autoText);
}
