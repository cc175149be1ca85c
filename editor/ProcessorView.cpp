/*
 * Gives the editor a thin view of the processor by forwarding to its members, keeping no values of
 * its own. Level reads leave the meters unchanged, while the take methods clear what they read, so
 * two callers would split the peaks between them. The view holds only a reference, so the
 * processor must outlive it.
 */
#include "editor/ProcessorView.h"

#include "plugin/VeltraneProcessor.h"

ProcessorView::ProcessorView (VeltraneProcessor& p) : processor (p) {}

std::array<float, 4> ProcessorView::rmsLevels() const noexcept
{
    const auto& m = processor.meters;
    return { m.inputRms[0].load(), m.inputRms[1].load(), m.outputRms[0].load(), m.outputRms[1].load() };
}

float ProcessorView::inputLevel() const noexcept
{
    return juce::jmax (processor.meters.inputRms[0].load(), processor.meters.inputRms[1].load());
}

float ProcessorView::outputLevel() const noexcept
{
    return juce::jmax (processor.meters.outputRms[0].load(), processor.meters.outputRms[1].load());
}

std::array<float, 4> ProcessorView::takePeaks() noexcept
{
    auto& m = processor.meters;
    // exchange returns a peak and zeroes it in one step, so nothing stored between the read and
    // the reset is lost.
    return { m.inputPeak[0].exchange (0.0f), m.inputPeak[1].exchange (0.0f), m.outputPeak[0].exchange (0.0f),
             m.outputPeak[1].exchange (0.0f) };
}

float ProcessorView::takeClipGainReduction() noexcept
{
    auto& gr = processor.getStageChain().clipGainReduction;
    // Both channels are cleared although only the larger is returned: 0.2 and 0.5 give 0.5.
    return juce::jmax (gr[0].exchange (0.0f), gr[1].exchange (0.0f));
}

ProcessorView::LevelMatch ProcessorView::levelMatch() const noexcept
{
    const auto& matcher = processor.getGainMatcher();
    return { matcher.loudnessMatchState.load(), matcher.loudnessMatchResultDb.load() };
}

double ProcessorView::hostRate() const noexcept { return processor.getSampleRate(); }
int ProcessorView::factorIndex() const noexcept { return processor.getFactorIndex(); }

const FilterCoefficientValues& ProcessorView::filterValues() const noexcept
{
    return processor.getStageChain().getFilters().getDocumentValues();
}

ProcessorSettings& ProcessorView::settings() noexcept { return processor.settings; }
const ProcessorSettings& ProcessorView::settings() const noexcept { return processor.settings; }
