#include "editor/EditorParameters.h"

EditorParameters::EditorParameters (juce::AudioProcessorValueTreeState& tree, juce::UndoManager& undo)
    : apvts (tree), undoManager (undo)
{
}

juce::RangedAudioParameter* EditorParameters::parameter (const char* id) const { return apvts.getParameter (id); }

float EditorParameters::value (const char* id) const
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void EditorParameters::startUndoStep()
{
    // The parameter tree records changes on its own timer; copying the state writes the
    // pending ones first, so the last moves of a gesture stay in that gesture's step.
    apvts.copyState();
    undoManager.beginNewTransaction();
}

void EditorParameters::setAsUserChange (std::initializer_list<std::pair<const char*, float>> realValues)
{
    startUndoStep();
    for (const auto& [id, v] : realValues)
        if (auto* p = parameter (id))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (v));
            p->endChangeGesture();
        }
}

bool EditorParameters::flip (const char* id)
{
    if (parameter (id) == nullptr)
        return false;
    const bool on = value (id) <= onThreshold;
    setAsUserChange ({ { id, on ? 1.0f : 0.0f } });
    return on;
}
