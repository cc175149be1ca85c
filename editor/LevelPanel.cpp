/*
 * Creates the panel's controls, places them from the window's layout and feeds them new levels on
 * each tick. The constructor sets texts, colours and mouse listeners, place() sets bounds and
 * fonts, and tick() moves the dials and bars and, when asked, rewrites the read-outs. The
 * read-outs are addressed by index: 0 to 3 follow the RMS array's order, and 4 and 5 show the held
 * input and output peaks.
 */
#include "editor/LevelPanel.h"

#include "editor/EditorPalette.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr float captionTextAlpha = 0.6f;
// A meter 400 pixels wide has k = 400 * 0.0025 = 1.
constexpr float meterUnit = 0.0025f; // the meter's own unit k, per pixel of its width
constexpr float silenceDb = -100.0f;

// A gain of 1 gives 0 dB and 0.5 about -6 dB; zero gives the -100 dB floor instead of minus
// infinity.
float gainToDb (float linear) { return juce::Decibels::gainToDecibels (linear, silenceDb); }
} // namespace

LevelPanel::LevelPanel (CustomLookAndFeel& lf, juce::MouseListener& hover) : lookAndFeel (lf)
{
    addAndMakeVisible (rmsMeter);
    addAndMakeVisible (peakMeter);
    // PeakMeter::mouseDown() clears the held peaks before calling this, so the two peak texts drop
    // at once instead of waiting for a tick with showText set.
    peakMeter.onReset = [this] {
        for (int i = 4; i < 6; ++i)
            readouts[static_cast<size_t> (i)].setText (RmsMeter::formatLevel (0.0f), juce::dontSendNotification);
    };

    for (size_t i = 0; i < readouts.size(); ++i)
    {
        auto& r = readouts[i];
        r.setText (RmsMeter::formatLevel (0.0f), juce::dontSendNotification);
        r.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::accent));
        // Left read-outs lean towards their dial's centre, right ones away from it.
        r.setJustificationType (i == 0 || i == 2   ? juce::Justification::centredRight
                                : i == 1 || i == 3 ? juce::Justification::centredLeft
                                                   : juce::Justification::centred);
        addAndMakeVisible (r);
    }
    const std::pair<juce::Label*, const char*> captions[] = {
        { &rmsInCaption, "RMS IN" }, { &rmsOutCaption, "RMS OUT" }, { &peakInCaption, "IN" }, { &peakOutCaption, "OUT" }
    };
    for (auto [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colour (EditorPalette::text).withAlpha (captionTextAlpha));
        // The mouse goes through a caption to whatever lies beneath it, so captions need no hover
        // listener.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    // The false leaves out events from children nested inside these components.
    for (auto* c : std::initializer_list<juce::Component*> { &rmsMeter, &peakMeter })
        c->addMouseListener (&hover, false);
    for (auto& r : readouts)
        r.addMouseListener (&hover, false);
}

void LevelPanel::place (const EditorLayout& layout)
{
    rmsMeter.setBounds (layout.meter);
    // The dials centre under their read-out pairs, one column in from each end of the meter.
    const float meterK = static_cast<float> (layout.meter.getWidth()) * meterUnit;
    // With a width of 400 and columns of 80, the gap is 400 - 4 * 80 + 8 * 1 = 88 pixels.
    rmsMeter.setGap (static_cast<float> (layout.meter.getWidth() - 4 * layout.columnWidth) + 8.0f * meterK);
    for (size_t i = 0; i < 4; ++i)
        readouts[i].setBounds (layout.rmsReadouts[i]);
    readouts[4].setBounds (layout.peakInReadout);
    readouts[5].setBounds (layout.peakOutReadout);
    rmsInCaption.setBounds (layout.rmsInCaption);
    rmsOutCaption.setBounds (layout.rmsOutCaption);
    peakInCaption.setBounds (layout.peakInCaption);
    peakOutCaption.setBounds (layout.peakOutCaption);
    peakMeter.setBounds (layout.peakMeter);
    // Each font is picked for the label's present text, so the constructor has to set the texts
    // before the first place().
    for (auto& r : readouts)
        r.setFont (lookAndFeel.fontFor (r.getText(), layout.readoutFont));
    for (auto* c : { &rmsInCaption, &rmsOutCaption, &peakInCaption, &peakOutCaption })
        c->setFont (lookAndFeel.fontFor (c->getText(), layout.readoutFont));
}

void LevelPanel::tick (const std::array<float, 4>& rms, const std::array<float, 4>& peaks, bool showText)
{
    rmsMeter.setTargets (rms[0], rms[1], rms[2], rms[3]);
    rmsMeter.repaintMovingNeedles();
    // Needles and bars follow every tick; only the text waits for showText.
    if (showText)
        for (size_t i = 0; i < 4; ++i)
        {
            readouts[i].setText (RmsMeter::formatLevel (rms[i]), juce::dontSendNotification);
            readouts[i].setColour (juce::Label::textColourId, CustomLookAndFeel::levelColour (gainToDb (rms[i])));
        }

    peakMeter.update (peaks[0], peaks[1], peaks[2], peaks[3]); // repaints what changed
    if (showText)
    {
        // Read after update(), which is what raises or lowers the held values, so the text agrees
        // with the bars.
        const float held[2] = { peakMeter.getHeldInput(), peakMeter.getHeldOutput() };
        for (size_t i = 0; i < 2; ++i)
        {
            // The offset of 4 skips the RMS read-outs: i = 0 is the input peak, i = 1 the output
            // peak.
            readouts[4 + i].setText (RmsMeter::formatLevel (held[i]), juce::dontSendNotification);
            readouts[4 + i].setColour (juce::Label::textColourId, CustomLookAndFeel::levelColour (gainToDb (held[i])));
        }
    }
}
