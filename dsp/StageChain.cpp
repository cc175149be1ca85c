#include "dsp/StageChain.h"

#include <cmath>

StageChain::StageChain()
{
    resetRampsToPrepared();
}

int StageChain::pathLatency (int index, int maxBlockSize)
{
    index = juce::jlimit (0, 2, index);
    designs[static_cast<size_t> (index)] = AdaaCompensationFir::design (index, maxBlockSize);
    designed[static_cast<size_t> (index)] = true;
    return designs[static_cast<size_t> (index)].latency;
}

void StageChain::prepareStages (double hostRate, int index, int maxBlockSize)
{
    hostSampleRate = hostRate;
    factorIndex = juce::jlimit (0, 2, index);
    oversampledRate = hostRate * static_cast<double> (1 << factorIndex);

    if (! designed[static_cast<size_t> (factorIndex)])
        pathLatency (factorIndex, maxBlockSize);
    design = designs[static_cast<size_t> (factorIndex)];

    for (auto* fir : { &tubeFir, &transFir, &clipFir, &clipPostOutputFir })
        fir->setDesign (design);
    for (auto* d : { &tubeDelay, &transDelay, &clipBypassDelay })
        d->setDelay (design.halfLength);
    outputPad.setDelay (design.pad);

    resetRampsToPrepared();
    retimeRamps();
    clipGainReduction = { 0.0f, 0.0f };
}

void StageChain::changeFactor (double hostRate, int index, int maxBlockSize)
{
    hostSampleRate = hostRate;
    factorIndex = juce::jlimit (0, 2, index);
    oversampledRate = hostRate * static_cast<double> (1 << factorIndex);
    if (! designed[static_cast<size_t> (factorIndex)])
        pathLatency (factorIndex, maxBlockSize);
    design = designs[static_cast<size_t> (factorIndex)];

    for (auto* fir : { &tubeFir, &transFir, &clipFir, &clipPostOutputFir })
        fir->setDesign (design);
    for (auto* d : { &tubeDelay, &transDelay, &clipBypassDelay })
        d->setDelay (design.halfLength);
    outputPad.setDelay (design.pad);

    retimeRamps();
    resetStageState();
}

void StageChain::resetStageState() noexcept
{
    for (auto* fir : { &tubeFir, &transFir, &clipFir, &clipPostOutputFir })
        fir->reset();
    tubeDelay.reset();
    transDelay.reset();
}

void StageChain::zeroClipperState() noexcept
{
    clipBypassDelay.reset();
}

void StageChain::resetRampsToPrepared() noexcept
{
    for (auto* r : { &tubeAmountRamp, &transAmountRamp, &expansionRamp, &hysteresisRamp })
        r->setCurrentAndTargetValue (0.0f);
    outputGainRamp.setCurrentAndTargetValue (1.0f);
    for (auto* r : { &clipPreGainRamp, &clipPosGainRamp, &clipNegGainRamp, &clipNegCeilingRamp })
        r->setCurrentAndTargetValue (1.0);
    clipPosThresholdRamp.setCurrentAndTargetValue (0.501);
    clipNegThresholdRamp.setCurrentAndTargetValue (0.501);
}

void StageChain::retimeRamps() noexcept
{
    const int steps = static_cast<int> (std::floor (oversampledRate * 0.005));
    // reset() jumps to the target; keep each ramp's current value where it was.
    auto retime = [steps] (auto& ramp)
    {
        const auto current = ramp.getCurrentValue();
        const auto target = ramp.getTargetValue();
        ramp.reset (steps);
        ramp.setCurrentAndTargetValue (current);
        ramp.setTargetValue (target);
    };
    for (auto* r : { &tubeAmountRamp, &transAmountRamp, &expansionRamp, &hysteresisRamp, &outputGainRamp })
        retime (*r);
    for (auto* r : { &clipPreGainRamp, &clipPosGainRamp, &clipNegGainRamp, &clipNegCeilingRamp, &clipPosThresholdRamp, &clipNegThresholdRamp })
        retime (*r);
}

void StageChain::setIdle (float tubeAmount, float transAmount, float outputGain) noexcept
{
    tubeAmountRamp.setCurrentAndTargetValue (tubeAmount);
    transAmountRamp.setCurrentAndTargetValue (transAmount);
    expansionRamp.setCurrentAndTargetValue (0.0f);
    hysteresisRamp.setCurrentAndTargetValue (0.0f);
    outputGainRamp.setCurrentAndTargetValue (outputGain);
    for (auto* r : { &clipPreGainRamp, &clipPosGainRamp, &clipNegGainRamp, &clipNegCeilingRamp })
        r->setCurrentAndTargetValue (1.0);
    clipPosThresholdRamp.setCurrentAndTargetValue (0.501);
    clipNegThresholdRamp.setCurrentAndTargetValue (0.501);
}

template <typename Sample>
void StageChain::processOversampledBlock (juce::dsp::AudioBlock<Sample>& block, const ChainBlockValues& values) noexcept
{
    const int nch = static_cast<int> (juce::jmin<size_t> (block.getNumChannels(), 2));
    const int n = static_cast<int> (block.getNumSamples());
    if (nch == 0 || n == 0)
        return;

    tubeAmountRamp.setTargetValue (values.tubeAmount);
    transAmountRamp.setTargetValue (values.transAmount);
    outputGainRamp.setTargetValue (values.outputGain);

    const bool stageDelays = factorIndex != 0 && design.halfLength >= 1;
    Sample* data[2] = { block.getChannelPointer (0), nch > 1 ? block.getChannelPointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        tubeAmountRamp.getNextValue();
        transAmountRamp.getNextValue();
        const float gain = outputGainRamp.getNextValue();
        for (int ch = 0; ch < nch; ++ch)
        {
            double x = static_cast<double> (data[ch][i]);
            // Tube, transformer and clipper seams: each path lasts halfLength samples.
            if (stageDelays)
            {
                x = tubeDelay.process (ch, x);
                x = transDelay.process (ch, x);
                x = clipBypassDelay.process (ch, x);
            }
            x *= static_cast<double> (gain);
            x = outputPad.process (ch, x);
            data[ch][i] = static_cast<Sample> (x);
        }
    }
}

template void StageChain::processOversampledBlock<float> (juce::dsp::AudioBlock<float>&, const ChainBlockValues&) noexcept;
template void StageChain::processOversampledBlock<double> (juce::dsp::AudioBlock<double>&, const ChainBlockValues&) noexcept;
