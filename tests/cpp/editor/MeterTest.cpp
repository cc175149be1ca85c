/*
 * Exercises the two level meters of the editor by calling their methods directly and painting into
 * in-memory images. For RmsMeter, targets set from outside are only aimed at: each paint moves the
 * needles on, so the number of paints before a check is part of every needle expectation. The same
 * paint also rebuilds the face image when a resize or a gap change has marked it stale. PeakMeter
 * has no such link to painting; its held values change on update and on a mouse click.
 */
#include "editor/ClickEvent.h"
#include "editor/PeakMeter.h"
#include "editor/RmsMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Inverse of 20 * log10 (gain), so table rows can be written in dB: -20 dB gives 0.1.
float gainForDb (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Calls paint directly, so each call counts as one animation step for the needles. A test that
// wants them at rest must call this twice after setting targets.
juce::Image paintInto (RmsMeter& meter)
{
    // The last argument clears the image to transparent. firstDrawnRow depends on that, since it
    // takes any alpha above zero as drawn.
    juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}

// First row (from the top) holding any visible pixel, or the height when there is none.
int firstDrawnRow (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 0)
                return y;
    // One past the last row, so a blank image cannot be mistaken for one drawn on its bottom row.
    return image.getHeight();
}
} // namespace

// The rows around -99 dB fix where the number gives way to "-inf dB": -98.5 is still printed, -99
// is not. One decimal is kept, so -18.04 reads "-18.0 dB".
TEST (LevelReadout, Formatting)
{
    const struct
    {
        float linear;
        const char* text;
    } cases[] = {
        { 0.0f, "-inf dB" },
        { -0.5f, "-inf dB" },
        { gainForDb (-99.0f), "-inf dB" },
        { gainForDb (-120.0f), "-inf dB" },
        { gainForDb (-98.5f), "-98.5 dB" },
        { 0.5f, "-6.0 dB" },
        { gainForDb (-18.04f), "-18.0 dB" },
        { 0.9999f, "0.0 dB" }, // not "-0.0"
        { 1.0f, "0.0 dB" },
        { 2.0f, "6.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (RmsMeter::formatLevel (c.linear), juce::String (c.text)) << c.linear;

    // toDb has a floor of -100. A gain of 1e-9 would be -180 dB by the formula but comes back as
    // -100, just as zero does.
    EXPECT_FLOAT_EQ (RmsMeter::toDb (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (RmsMeter::toDb (1e-9f), -100.0f);
    EXPECT_NEAR (RmsMeter::toDb (0.5f), -6.0206f, 1e-3f);
}

// The expected angles follow (dB + 18) / 36, limited to the range -0.5 to 0.5. For example, -27 dB
// gives -9 / 36 = -0.25, and 6 dB stays at the 0.5 already reached at 0 dB.
TEST (RmsMeter, NeedleAngle)
{
    const struct
    {
        float db, angle;
    } cases[] = { { -100.0f, -0.5f }, { -36.0f, -0.5f }, { -27.0f, -0.25f }, { -18.0f, 0.0f }, { 0.0f, 0.5f }, { 6.0f, 0.5f } };
    for (const auto& c : cases)
        EXPECT_NEAR (RmsMeter::angleForDb (c.db), c.angle, 1e-6f) << c.db << " dB";
}

TEST (RmsMeter, NeedlesReachTheirTargetsAfterTwoPaints)
{
    RmsMeter meter;
    meter.setSize (755, 204);
    const float targets[] = { 1.0f, 0.5f, 0.25f, 0.0f };
    meter.setTargets (targets[0], targets[1], targets[2], targets[3]);

    paintInto (meter);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (meter.getNeedleLevel (i), targets[i] * 0.5f) << "half-way after one paint, needle " << i;

    // The first pass brings the needles onto their targets; the second shows that a further paint
    // neither overshoots nor drifts.
    for (int paint = 0; paint < 2; ++paint)
    {
        paintInto (meter);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (meter.getNeedleLevel (i), targets[i]) << "needle " << i;
    }

    // A new target starts from where the needle is.
    meter.setTargets (0.0f, 0.5f, 0.25f, 1.0f);
    // Needle 0 goes from 1 towards 0 and needle 3 from 0 towards 1, so both stand at 0.5 after one
    // paint.
    paintInto (meter);
    EXPECT_FLOAT_EQ (meter.getNeedleLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getNeedleLevel (3), 0.5f);
}

TEST (RmsMeter, FaceImageIsRebuiltOnlyAfterResize)
{
    RmsMeter meter;
    EXPECT_TRUE (meter.isFaceDirty());
    meter.setSize (755, 204);
    paintInto (meter);
    EXPECT_FALSE (meter.isFaceDirty());
    EXPECT_EQ (meter.getFaceRenderCount(), 1);

    meter.setTargets (1.0f, 1.0f, 1.0f, 1.0f);
    paintInto (meter);
    paintInto (meter);
    EXPECT_EQ (meter.getFaceRenderCount(), 1) << "needles move without redrawing the faces";

    // Resizing just marks the face stale. The render count goes up at the next paint, not here.
    meter.setSize (1132, 306);
    EXPECT_TRUE (meter.isFaceDirty());
    paintInto (meter);
    EXPECT_EQ (meter.getFaceRenderCount(), 2);

    meter.setGap (40.0f);
    paintInto (meter);
    EXPECT_EQ (meter.getFaceRenderCount(), 3);
}

// The dials must stay clear of the read-outs at the meter's top, yet use the height below them.
TEST (RmsMeter, DialsFitBelowTheReadoutBand)
{
    const juce::Rectangle<int> sizes[] = { { 755, 204 }, { 566, 153 }, { 1132, 306 } };
    for (const auto& size : sizes)
    {
        RmsMeter meter;
        meter.setSize (size.getWidth(), size.getHeight());
        meter.setTargets (2.0f, 1.0f, 0.0f, 0.1f);
        // The first paint leaves the needles half-way; the second image is the one measured, with
        // the needles at rest.
        paintInto (meter);
        const auto image = paintInto (meter);

        const float band = RmsMeter::readoutBandHeight (static_cast<float> (size.getWidth()));
        const int top = firstDrawnRow (image);
        // Rounding down admits a row that the band covers in part: a band of 20.4 allows drawing
        // from row 20.
        EXPECT_GE (top, static_cast<int> (std::floor (band))) << size.toString();
        EXPECT_LT (top, band + 0.05f * static_cast<float> (size.getHeight())) << size.toString();
    }
}

// A held value drops by fallPerTick on each update unless the new peak is higher, which replaces
// it at once. The output hold keeps 1.2 as given, so it is not capped at 1.
TEST (PeakMeter, HoldFallsLinearlyAndHigherPeaksReplaceIt)
{
    PeakMeter meter;
    meter.update (0.05f, 0.5f, 0.0f, 1.2f);
    EXPECT_FLOAT_EQ (meter.getHeld (0), 0.05f);
    EXPECT_FLOAT_EQ (meter.getHeldOutput(), 1.2f);

    meter.update (0.0f, 0.3f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getHeld (0), 0.05f - PeakMeter::fallPerTick);
    EXPECT_FLOAT_EQ (meter.getHeld (1), 0.5f - PeakMeter::fallPerTick) << "a lower peak does not stop the fall";
    EXPECT_FLOAT_EQ (meter.getHeld (2), 0.0f);

    // With the update above this makes six ticks without a higher peak, hence the factor 6 for
    // channel 1, while channel 0 has run out and stops at exactly zero.
    for (int tick = 0; tick < 5; ++tick)
        meter.update (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (meter.getHeld (0), 0.0f) << "never below zero";
    EXPECT_NEAR (meter.getHeld (1), 0.5f - 6.0f * PeakMeter::fallPerTick, 1e-6f);

    meter.update (0.0f, 0.9f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getHeld (1), 0.9f);
    EXPECT_FLOAT_EQ (meter.getHeldInput(), 0.9f);
}

TEST (PeakMeter, ClickResetsTheHold)
{
    PeakMeter meter;
    meter.setSize (100, 30);
    int resets = 0;
    meter.onReset = [&] { ++resets; };
    meter.update (0.7f, 0.8f, 0.9f, 1.0f);

    // The handler is called directly with a click at the centre of the 100 x 30 meter. It must
    // clear all four holds and call onReset once.
    meter.mouseDown (testsupport::clickAt (meter, { 50.0f, 15.0f }));
    EXPECT_EQ (resets, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (meter.getHeld (i), 0.0f) << i;
}
