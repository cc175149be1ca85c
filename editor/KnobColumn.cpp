/*
 * Assembles one column of the knob row from two tables: columnTable supplies the toggle and
 * sections, and EditorControls::knobTable supplies the knob placed there. The constructor creates
 * the controls, then binds the knob, Bypass, Link and cutoff box through attachments. The position
 * toggle has no attachment: a click flips the parameter through EditorParameters, and syncToggle
 * brings the toggle back in line after other changes. The last column shows the cutoff box in the
 * toggle's place, and getToggle hides that difference from layout and dimming.
 */
#include "editor/KnobColumn.h"

#include "plugin/ParameterIds.h"

namespace
{
using C = EditorControls;

// Under each knob: its toggle (none in the last column, which has the cutoff box), the section
// of its Bypass and Link buttons and the section that dims the toggle.
struct ColumnRow
{
    const char* first;
    const char* second;
    const char* parameterId; // also the help key
    const char* title;
    C::Section section;
    // Differs from section in two rows: the first column's toggle dims with the expansion section,
    // and the last column's box uses mainOnly.
    int toggleSection;
};
// Indexed by column number, so the order of the rows is the order on screen. The null labels in
// the last row are never read, because that column builds the box instead of the toggle.
constexpr ColumnRow columnTable[EditorLayout::numColumns] = {
    { "L/R", "M/S", ParamIds::analogExpansionMS, "Expansion Mode", C::tubeSection, C::expansionSection },
    { "A", "B", ParamIds::transPattern, "Transformer Pattern", C::transSection, C::transSection },
    { "Post", "Pre Trans", ParamIds::lowShelfPreTrans, "Low Shelf Position", C::lowShelfSection, C::lowShelfSection },
    { "Post", "Pre Trans", ParamIds::highShelfPreTrans, "High Shelf Position", C::highShelfSection, C::highShelfSection },
    { "Pre HPF", "Post HPF", ParamIds::clipperPos, "Clipper Position", C::clipSection, C::clipSection },
    { "5.0Hz", "5.47Hz", ParamIds::hpfTight, "HPF Frequency", C::hpfSection, C::hpfSection },
    { nullptr, nullptr, ParamIds::lpfScale, "LPF Cutoff", C::lpfSection, C::mainOnly },
};
constexpr int scaleBoxColumn = EditorLayout::numColumns - 1;

// The knob of a column: the one row placed there.
constexpr int knobOfColumn (int column)
{
    // Stays at -1 when no row is placed in the column, which the static_assert below turns into a
    // build error. The constructor can therefore cast the result to a Knob without checking it.
    int found = -1;
    for (const auto& row : C::knobTable)
        if (row.place == C::Place::column && row.column == column)
            found = found < 0 ? row.knob : -2;
    return found;
}

constexpr bool everyColumnHasOneKnob()
{
    for (int c = 0; c < EditorLayout::numColumns; ++c)
        if (knobOfColumn (c) < 0)
            return false;
    return true;
}
static_assert (everyColumnHasOneKnob(), "each knob-row column needs exactly one knob in EditorControls::knobTable");
} // namespace

// c indexes columnTable unchecked, so it must lie within 0..numColumns - 1.
KnobColumn::KnobColumn (int c, EditorParameters& p, juce::MouseListener& hover)
    : column (c), knobId (static_cast<C::Knob> (knobOfColumn (c))), parameters (p)
{
    using namespace ControlStyle;
    const auto& spec = columnTable[column];
    auto& apvts = parameters.tree();

    knobControl.build (C::rowOf (knobId));
    addAndMakeVisible (knobControl.slider);
    addAndMakeVisible (knobControl.caption);
    knobControl.slider.addMouseListener (&hover, true);

    // The items have to be in the box before its attachment is made further down, because the
    // attachment selects by item index and scales by the number of items. Item IDs start at 1, as
    // a ComboBox reserves 0 for no selection.
    if (column == scaleBoxColumn)
    {
        // The host's text for each choice, so the window and the host name a value alike.
        if (auto* scale = dynamic_cast<juce::AudioParameterChoice*> (parameters.parameter (spec.parameterId)))
            scaleBox.addItemList (scale->choices, 1);
        scaleBox.setTitle (spec.title);
        scaleBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (EditorPalette::background));
        scaleBox.setColour (juce::ComboBox::textColourId, juce::Colour (EditorPalette::text));
        scaleBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (EditorPalette::comboOutline));
        addAndMakeVisible (scaleBox);
        scaleBox.addMouseListener (&hover, true);
    }
    else
    {
        toggle.setLabels (spec.first, spec.second);
        toggle.setTitle (spec.title);
        toggle.getProperties().set (parameterIdProperty, spec.parameterId);
        // The clicked position is ignored. The parameter is flipped and the toggle moves to the
        // state that flip returns, so it shows the parameter and not the click. Without the
        // parameter the toggle stays where it is.
        toggle.onPositionClicked = [this] (int) {
            if (parameters.parameter (columnTable[column].parameterId) != nullptr)
                toggle.setPosition (parameters.flip (columnTable[column].parameterId) ? 1 : 0, true);
        };
        addAndMakeVisible (toggle);
        toggle.addMouseListener (&hover, false);
    }

    buttons.build (true);
    for (auto* b : { &buttons.bypass, &buttons.link })
    {
        addAndMakeVisible (*b);
        b->addMouseListener (&hover, false);
    }

    if (apvts.getParameter (C::rowOf (knobId).parameterId) != nullptr)
        knobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, C::rowOf (knobId).parameterId,
                                                                                                 knobControl.slider);
    const auto& sectionRow = C::sectionTable[spec.section];
    // Bypass and Link belong to the column's section, not to its knob, so their IDs come from the
    // section table. A missing parameter leaves its button unattached.
    for (auto [id, button] : { std::pair { sectionRow.bypassId, &buttons.bypass }, std::pair { sectionRow.linkId, &buttons.link } })
        if (apvts.getParameter (id) != nullptr)
        {
            button->getProperties().set (parameterIdProperty, id);
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id, *button));
        }
    // Only the last column gets this attachment; elsewhere the pointer stays null.
    if (column == scaleBoxColumn && apvts.getParameter (spec.parameterId) != nullptr)
        scaleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, spec.parameterId, scaleBox);
}

EditorControls::Section KnobColumn::section() const noexcept { return columnTable[column].section; }
int KnobColumn::toggleSection() const noexcept { return columnTable[column].toggleSection; }
const char* KnobColumn::columnHelpKey() const noexcept { return columnTable[column].parameterId; }

void KnobColumn::addHelp (HelpTargets& help) const
{
    // The cast gives both branches of the conditional a common type, since a ComboBox and a
    // SlideToggle do not convert to each other.
    help.add (column == scaleBoxColumn ? static_cast<const juce::Component&> (scaleBox) : toggle, columnHelpKey());
}

// place and addControls go through this, so they need no case of their own for the last column.
// There, toggle exists as a member but is never made visible.
juce::Component& KnobColumn::getToggle() noexcept
{
    if (column == scaleBoxColumn)
        return scaleBox;
    return toggle;
}

void KnobColumn::place (const EditorLayout& layout)
{
    const auto& stack = layout.columns[static_cast<size_t> (column)];
    knobControl.slider.setBounds (stack.knob);
    knobControl.caption.setBounds (stack.caption);
    getToggle().setBounds (stack.toggle);
    buttons.bypass.setBounds (stack.bypass);
    buttons.link.setBounds (stack.link);
    // The label height applies to the toggle alone; the box receives just its bounds.
    if (column != scaleBoxColumn)
        toggle.setLabelFontHeight (layout.toggleFont);
}

void KnobColumn::syncToggle (bool animate)
{
    // The box is skipped because its attachment already follows the parameter. The constructor
    // leaves the toggle's position unset, so this call is also what first matches it to its
    // parameter.
    if (column != scaleBoxColumn)
        toggle.setPosition (parameters.isOn (columnTable[column].parameterId) ? 1 : 0, animate);
}
