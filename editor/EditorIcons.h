#pragma once

#include <juce_graphics/juce_graphics.h>

// The icons drawn on the icon buttons, as outlines in the unit square, and their names (the
// value of a button's icon property).
struct EditorIcons
{
    enum class Icon
    {
        none,
        bypass,
        polarity,
        home,
        settings,
        undo,
        redo,
        save,
        load
    };

    static juce::String name (Icon) noexcept;
    static Icon fromName (const juce::String&) noexcept;
    // The icon as a closed outline inside the unit square 0..1, to be filled (strokes are
    // already turned into outlines, so the icon scales as one shape). Empty for Icon::none.
    static juce::Path path (Icon);
};
