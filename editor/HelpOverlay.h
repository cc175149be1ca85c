#pragma once

#include "dsp/ExactlyEqual.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The help mode's box: when it shows and how opaque it is, its text laid out in two languages,
// its place in the window, and its painting. It is not a component, so it never takes the mouse
// from the control it describes; the editor paints it over its children.
class HelpOverlay
{
public:
    static constexpr int delayTicks = 15;
    static constexpr float fadeStep = 0.2f;

    // Box geometry in units of u (the editor's width / its design width).
    static constexpr float boxWidth = 420.0f;
    static constexpr float windowMargin = 8.0f;
    static constexpr float targetGap = 8.0f;
    static constexpr float padding = 12.0f;
    static constexpr float paragraphGap = 11.0f;
    static constexpr float cornerRadius = 6.0f;
    static constexpr float englishFontHeight = 13.0f;
    static constexpr float englishLineSpacing = 2.0f;
    static constexpr float japaneseFontHeight = 14.0f;
    static constexpr float japaneseLineSpacing = 4.0f; // kanji need more air than Latin

    // Once per editor tick: the control under the mouse that has a help text (null for none),
    // that text ("English\n\nJapanese"), and whether help mode is on.
    void tick (const juce::Component* target, const juce::String& text, bool helpModeOn);

    float getOpacity() const noexcept { return opacity; }
    bool isShowing() const noexcept { return opacity > 0.0f; }
    const juce::Component* getTarget() const noexcept { return target; }

    // Lays the box out for the current target's text, centred in the editor and beside the
    // target (both in editor coordinates). Call it after tick while there is a target; a box
    // that is fading out keeps its text and place. Cheap when nothing changed.
    void layout (juce::Rectangle<int> editorBounds, juce::Rectangle<int> targetBounds, float u);
    juce::Rectangle<int> getBox() const noexcept { return box; }

    // The two paragraphs as laid out, relative to the box's text area.
    const juce::TextLayout& getEnglishLayout() const noexcept { return englishLayout; }
    const juce::TextLayout& getJapaneseLayout() const noexcept { return japaneseLayout; }

    void paint (juce::Graphics&) const;

private:
    struct LayoutKey
    {
        juce::String text;
        juce::Rectangle<int> editor, target;
        float u = 0.0f;
        bool operator== (const LayoutKey& o) const noexcept
        {
            return text == o.text && editor == o.editor && target == o.target && exactlyEqual (u, o.u);
        }
    };

    void renderShadow();

    const juce::Component* target = nullptr;
    const juce::Component* boxTarget = nullptr; // the target whose text the box holds
    juce::String text;
    int hoverTicks = 0;
    float opacity = 0.0f;

    LayoutKey laidOutFor;
    float unit = 1.0f;
    juce::Rectangle<int> box;
    juce::TextLayout englishLayout, japaneseLayout;
    juce::Rectangle<float> englishArea, japaneseArea;
    juce::Image shadow;
    juce::Point<int> shadowOrigin;
};
