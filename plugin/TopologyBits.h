#pragma once

// The switch settings whose change fades the wet signal out and in (FrameTransitions), one
// bit each. Only equality of two sets matters, never the bit values.
namespace TopologyBits
{
enum : int
{
    tubeOut = 1 << 0,
    transformerOut = 1 << 1,
    clipperOut = 1 << 2,
    hysteresisOut = 1 << 3,
    lowShelfOut = 1 << 4,
    highShelfOut = 1 << 5,
    lowPassIn = 1 << 6,
    highPassIn = 1 << 7,
    highPassTight = 1 << 8,
    clipperAfterHighPass = 1 << 9,
    transformerPatternB = 1 << 10,
    standardMode = 1 << 11,
    expansionMidSide = 1 << 12,
    clipperPostOutput = 1 << 14,
    polarityInverted = 1 << 15,
    deltaMonitor = 1 << 16,
    lowShelfPreTransformer = 1 << 20,
    highShelfPreTransformer = 1 << 21,
};

// The model mode's index takes three bits from here.
constexpr int modelModeShift = 17;
constexpr int modelModeBits = 7;

// Switching the clipper in or out, or to or from the post-output position, starts its
// antialiasing memory from zero.
constexpr int clipperMemory = clipperOut | clipperPostOutput;

// The stages and filters whose switching fades the delta monitor in again.
constexpr int deltaMonitorFade = tubeOut | transformerOut | clipperOut | hysteresisOut | lowShelfOut | highShelfOut | lowPassIn | highPassIn;
} // namespace TopologyBits
