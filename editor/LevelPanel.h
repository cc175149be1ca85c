#pragma once

#include "editor/EditorSection.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EditorLayout.h"
#include "editor/HelpTargets.h"
#include "editor/PeakMeter.h"
#include "editor/RmsMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The input and output level panel: the needle dials, the peak bars, the six read-outs and
// their captions. A layer as large as the window that takes no clicks itself, so its
// controls draw and sit exactly as the window's own children would.
class LevelPanel : public EditorSection
{
public:
    // hover hears the meters' and read-outs' mouse events.
    LevelPanel (CustomLookAndFeel&, juce::MouseListener& hover);

    // Places the controls from the window's layout (the layer has the window's bounds).
    void place (const EditorLayout&) override;
    void addHelp (HelpTargets& help) const override
    {
        help.add (rmsMeter, "rmsMeter");
        for (const auto* c : { static_cast<const juce::Component*> (&readouts[4]), static_cast<const juce::Component*> (&readouts[5]),
                               static_cast<const juce::Component*> (&peakMeter) })
            help.add (*c, "peakMeter");
    }
    // Once per editor tick: the RMS levels and the fresh peaks (input L, R, output L, R, linear);
    // the read-outs take new text only when showText is set.
    void tick (const std::array<float, 4>& rms, const std::array<float, 4>& peaks, bool showText);

    RmsMeter& getRmsMeter() noexcept { return rmsMeter; }
    PeakMeter& getPeakMeter() noexcept { return peakMeter; }
    // RMS in L, in R, out L, out R, peak in, peak out.
    juce::Label& getReadout (int index) noexcept { return readouts[static_cast<size_t> (index)]; }

private:
    CustomLookAndFeel& lookAndFeel;
    RmsMeter rmsMeter;
    PeakMeter peakMeter;
    std::array<juce::Label, 6> readouts;
    juce::Label rmsInCaption, rmsOutCaption, peakInCaption, peakOutCaption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelPanel)
};
