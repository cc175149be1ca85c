/*
 * Builds the second row's controls, positions them and feeds its two displays. The constructor
 * copies the row's entries out of the knob table into two parallel arrays, so knobs[i] and
 * knobIds[i] describe the same knob, and attaches parameters only once the controls are built.
 * place and tick return at once while the layout hides row 2, so positions and display inputs then
 * stay as they were. Each working tick gathers parameters, settings and filter values into plain
 * structs and hands them to the displays.
 */
#include "editor/Row2Section.h"

#include "dsp/FilterBank.h"
#include "plugin/ParameterIds.h"

namespace
{
using C = EditorControls;
// Highest exponent tick uses for the oversampling multiplier: 1 << 2 gives at most 4 times the
// host rate.
constexpr int maxFactorIndex = 2;

// Must accept the same places that numRow2Knobs counts in the header: the constructor fills fixed
// arrays of that size without checking the index.
constexpr bool inRow2 (C::Place p) { return p == C::Place::row2Upper || p == C::Place::row2Lower; }
} // namespace

Row2Section::Row2Section (EditorParameters& p, ProcessorView& v, juce::MouseListener& hover) : parameters (p), view (v)
{
    using namespace ControlStyle;
    auto& apvts = parameters.tree();
    size_t i = 0;
    for (const auto& row : C::knobTable)
        if (inRow2 (row.place))
        {
            auto& k = knobs[i];
            knobIds[i++] = row.knob;
            k.build (row);
            addAndMakeVisible (k.slider);
            addAndMakeVisible (k.caption);
            k.slider.addMouseListener (&hover, true);
        }

    for (auto* b : { &expansionButtons, &hysteresisButtons })
    {
        b->build (false);
        for (auto* button : { &b->bypass, &b->link })
        {
            // Added without being made visible, and showControls leaves these buttons alone.
            addChildComponent (*button);
            button->addMouseListener (&hover, false);
        }
    }

    addChildComponent (clipCharOverlay);
    addChildComponent (eqOverlay);
    clipCharOverlay.addMouseListener (&hover, true);
    eqOverlay.addMouseListener (&hover, true);

    // A knob whose parameter the tree lacks gets no attachment, so an index into knobAttachments
    // need not match one into knobs.
    for (size_t n = 0; n < knobs.size(); ++n)
        if (const char* id = C::rowOf (knobIds[n]).parameterId; apvts.getParameter (id) != nullptr)
            knobAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, id, knobs[n].slider));
    for (auto s : { C::expansionSection, C::hysteresisSection })
    {
        const auto& row = C::sectionTable[s];
        // Not null here, since the loop visits just the two sections buttonsOf knows.
        auto* b = buttonsOf (s);
        for (auto [id, button] : { std::pair { row.bypassId, &b->bypass }, std::pair { row.linkId, &b->link } })
            if (apvts.getParameter (id) != nullptr)
            {
                button->getProperties().set (parameterIdProperty, id);
                buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *button));
            }
    }
}

// The pointer stays good for the section's lifetime, because knobs is a fixed array that never
// moves its elements.
ControlStyle::KnobControl* Row2Section::find (C::Knob k) noexcept
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobIds[i] == k)
            return &knobs[i];
    return nullptr;
}

ControlStyle::SectionButtons* Row2Section::buttonsOf (C::Section s) noexcept
{
    return s == C::expansionSection ? &expansionButtons : s == C::hysteresisSection ? &hysteresisButtons
                                                                                    : nullptr;
}

void Row2Section::showControls (bool visible)
{
    for (auto& k : knobs)
    {
        k.slider.setVisible (visible);
        k.caption.setVisible (visible);
    }
    eqOverlay.setVisible (visible);
    clipCharOverlay.setVisible (visible);
}

void Row2Section::place (const EditorLayout& layout)
{
    if (! layout.row2Visible)
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = C::rowOf (knobIds[i]);
        // Without a stack for its column a knob keeps its earlier bounds.
        if (const auto* stack = layout.row2StackAt (row.column))
        {
            // The constructor took only upper and lower entries, so anything not upper is lower.
            const bool upper = row.place == C::Place::row2Upper;
            knobs[i].slider.setBounds (upper ? stack->upperKnob : stack->lowerKnob);
            knobs[i].caption.setBounds (upper ? stack->upperCaption : stack->lowerCaption);
        }
    }
    eqOverlay.setBounds (layout.eqOverlay);
    clipCharOverlay.setBounds (layout.clipOverlay);
}

void Row2Section::tick (const EditorLayout& layout, float clipGainReduction)
{
    if (! layout.row2Visible)
        return;
    const auto value = [this] (const char* id) { return parameters.value (id); };
    ClipCharOverlay::Inputs in;
    in.character = value (ParamIds::analogClipChar);
    in.symmetry = value (ParamIds::clipSymmetry);
    in.ceiling = value (ParamIds::analogClipCeil);
    in.driveDb = value (ParamIds::analogClipTone);
    in.biasMode = view.settings().clipBiasMode.load();
    // Turns the removed fraction into positive decibels: 0.5 leaves a gain of 0.5, shown as about
    // 6 dB. The cap at 0.999 limits the reading to 60 dB when the whole level is removed.
    in.gainReductionDb = clipGainReduction > 0.0f ? -juce::Decibels::gainToDecibels (1.0f - juce::jmin (clipGainReduction, 0.999f)) : 0.0f;
    clipCharOverlay.update (in);

    // The response display follows the same rules the filter bank designs with.
    const auto& doc = view.filterValues();
    EQResponseOverlay::Settings eq;
    eq.hostRate = view.hostRate();
    // Index 2 at 48000 Hz gives 192000 Hz. The clamp also keeps a negative index out of the shift,
    // where it would be undefined.
    eq.oversampledRate = eq.hostRate * static_cast<double> (1 << juce::jlimit (0, maxFactorIndex, view.factorIndex()));
    eq.lowShelfGainDb = value (ParamIds::lowShelfGain);
    eq.highShelfGainDb = value (ParamIds::highShelfGain);
    // These are bypass parameters, so a value below the threshold means the filter is on.
    eq.lowShelfOn = value (ParamIds::lowShelfBypass) < EditorParameters::onThreshold;
    eq.highShelfOn = value (ParamIds::highShelfBypass) < EditorParameters::onThreshold;
    eq.lowPassOn = value (ParamIds::lpfBypass) < EditorParameters::onThreshold;
    eq.highPassOn = value (ParamIds::hpfBypass) < EditorParameters::onThreshold;
    const int scale = juce::roundToInt (value (ParamIds::lpfScale));
    // A host rate of zero or less is replaced for the cutoff only; eq.hostRate still passes it on
    // unchanged.
    eq.lowPassFrequency = FilterBank::lowPassCutoff (eq.hostRate > 0.0 ? eq.hostRate : EQResponseOverlay::unknownRate, scale);
    eq.lowPassQ = FilterBank::resonanceToQ (value (ParamIds::lpfResonance), doc.lowPassQ);
    // One switch picks both the high-pass frequency and its base Q, so the two come from the same
    // model.
    const bool tight = parameters.isOn (ParamIds::hpfTight);
    eq.highPassFrequency = tight ? doc.tubeHighPassFrequency : doc.transformerHighPassFrequency;
    eq.highPassQ = FilterBank::resonanceToQ (value (ParamIds::hpfResonance), tight ? doc.tubeHighPassQ : doc.transformerHighPassQ);
    eqOverlay.refresh (eq);
}
