#pragma once

// Everything the oversampled chain needs to know for one block, read by the processor
// from its cached parameter pointers and settings. The chain never sees the parameters.
struct ChainBlockValues
{
    float outputGain = 1.0f;  // linear, -100 dB reads as 0
    float tubeAmount = 0.0f;  // 0 while the tube stage is out
    float transAmount = 0.0f; // 0 while the transformer stage is out

    float tubeDrive = 0.5f;        // conditioning 0..1
    float transTolerance = 0.5f;   // conditioning 0..1
    bool transPatternB = false;
    float expansionTarget = 0.5f;  // 0 when muted
    bool midSide = true;
    bool standardMode = false;
    float referenceGain = 1.2589254f;
    bool uncompensable = false;    // dry in the mix (DryWet::hasDry) or delta monitoring

    float hysteresis = 2.5f;
    float hysteresisBloom = 0.0f;
    bool muteHysteresis = false;
    bool muteBloom = false;
    int hystSubLpfOrder = 2;       // 0 off, 1 two-pole, 2 four-pole
    bool hysteresisOn = true;
    bool transBypass = false;      // bloom stops at once with the transformer switch

    float clipCeiling = 100.0f;
    float clipCharacter = 0.0f;
    float clipDriveDb = 0.0f;
    float clipSymmetry = 50.0f;
    bool clipOn = true;
    bool clipPost = false;         // clipperPos
    bool clipPostOutput = false;
    bool muteClipSymmetry = false;
    bool clipBiasMode = false;

    float lowShelfGainDb = 0.0f;
    float highShelfGainDb = 0.0f;
    bool lowShelfOn = false;
    bool highShelfOn = false;
    bool lowShelfPreTrans = false;
    bool highShelfPreTrans = false;

    bool hpfOn = true;
    int modelMode = 6;
    bool offline = false;
    int bounceModel = 0;           // engine forced while rendering offline, 0 follows modelMode
};
