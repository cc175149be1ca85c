#include "editor/VeltraneEditor.h"

#include "plugin/VeltraneProcessor.h"

VeltraneEditor::VeltraneEditor (VeltraneProcessor& owner)
    : AudioProcessorEditor (owner), generic (owner)
{
    addAndMakeVisible (generic);
    setResizable (true, true);
    setSize (640, 720);
}

VeltraneEditor::~VeltraneEditor() = default;

void VeltraneEditor::resized() { generic.setBounds (getLocalBounds()); }
