#pragma once

#include "models/FilmKernels.h"
#include "models/ModelDocument.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// One size of the FiLM engine (16 channels x 10 layers, 24 x 20 or 8 x 10): dilated causal
// convolutions with kernel 3 whose channels the conditioning value scales and shifts per
// layer, summed into a skip path that a linear head reads. It runs once per oversampled
// block, before the stage's per-sample loop, for the tube (one document, two channels) or
// the transformer (patterns A and B, two channels each). Both channels of a document share
// its weights and keep their own layer histories; sets in several plug-in instances share
// the loaded weights too.
class FilmModelSet
{
public:
    enum Stage
    {
        tube = 0,
        transformer = 1
    };

    FilmModelSet (int channels, int layers);

    // The tube document; loaded when every tensor has the engine's shape.
    bool loadTube (const modeldoc::Json& doc);
    // Both transformer patterns; loaded only when both documents are there and both load.
    bool loadPair (const modeldoc::Json& a, const modeldoc::Json& b);

    // Takes over another set of the same size's loaded weights and flags without copying the
    // weights; this set's state and conditioning are cleared.
    void shareWeightsFrom (const FilmModelSet& other);

    // Sizes every buffer for blocks of up to maxBlock samples and for stage rates up to
    // maxRateRatio times the training rate, and resets.
    void prepare (int maxBlock, double maxRateRatio = 1.0);
    // The stage runs at `ratio` times the rate the networks learnt at: every layer looks back
    // the times it learnt (within what prepare sized for). Allocates nothing; a change clears
    // the layer histories.
    void setRateRatio (double ratio) noexcept;
    double getRateRatio() const noexcept { return rateRatio; }
    // Each network's next block starts from a silent past at that block's conditioning.
    // Zeroed histories are a state training never shows the networks: they answer it
    // with a thump of several milliseconds.
    void reset() noexcept;
    // The networks of one stage's document only (both channels) start again, from a past
    // that held their next block's first input sample: a stage that runs a network again
    // (switched back in, another pattern or mode) starts it from where its input stands, not
    // from what it held when it last ran. Its input at rest is not always 0 (a tube network's
    // own offset reaches the transformer), and a network started on silence would answer
    // that offset as a step.
    void restart (Stage stage, int pattern) noexcept;

    // Runs the stage's networks of channels 0..nch-1 over a block: input x / (V * norm
    // factor) with the conditioning cond, head output kept for output(). Longer blocks than
    // prepared are outside the contract: only the prepared length is computed.
    template <typename Sample>
    void runBlock (Stage stage, int pattern, const Sample* const* x, int nch, int numSamples, float cond, float referenceGain) noexcept
    {
        const int doc = documentIndex (stage, pattern);
        condition (doc, cond);
        const int n = numSamples < preparedBlock ? numSamples : preparedBlock;
        const float s = referenceGain * documents[static_cast<size_t> (doc)].weights->normFactor;
        for (int ch = 0; ch < nch && ch < 2; ++ch)
        {
            float* y = outputs[static_cast<size_t> (stage * 2 + ch)].data();
            for (int start = 0; start < n; start += chunkCapacity)
            {
                const int len = n - start < chunkCapacity ? n - start : chunkCapacity;
                for (int t = 0; t < len; ++t)
                    chunkInput[static_cast<size_t> (t)] = static_cast<float> (x[ch][start + t]) / s;
                forward (doc, doc * 2 + ch, len, y + start);
            }
        }
    }

    // Head output of sample t of the last block (0 beyond the prepared length).
    float output (Stage stage, int channel, int t) const noexcept
    {
        const auto& y = outputs[static_cast<size_t> (stage * 2 + channel)];
        return static_cast<size_t> (t) < y.size() ? y[static_cast<size_t> (t)] : 0.0f;
    }

    // Where a block's outputs of one stage and channel lie, and the scale that turns them into
    // the stage's signal: looked up once per block, so the per-sample step is a load.
    struct BlockOutput
    {
        const float* samples = nullptr;
        int length = 0;
        float scale = 0.0f;

        // The input plus the scaled network output of sample t, flushed near zero.
        double apply (int t, double x) const noexcept
        {
            const float y = t < length ? samples[t] : 0.0f;
            const double out = x + static_cast<double> (scale * y);
            return std::abs (out) < 1.0e-15 ? 0.0 : out;
        }
    };

    BlockOutput blockOutput (Stage stage, int pattern, int channel, float referenceGain) const noexcept
    {
        const auto& y = outputs[static_cast<size_t> (stage * 2 + channel)];
        return { y.data(), static_cast<int> (y.size()), referenceGain * normFactor (stage, pattern) };
    }

    // Per-sample application of one sample (the block's outputs looked up each time).
    double apply (Stage stage, int pattern, int channel, int t, double x, float referenceGain) const noexcept
    {
        return blockOutput (stage, pattern, channel, referenceGain).apply (t, x);
    }

    float normFactor (Stage stage, int pattern) const noexcept { return documents[static_cast<size_t> (documentIndex (stage, pattern))].weights->normFactor; }

    static int dilation (int layer) noexcept { return 1 << (layer % 10); }

    bool tubeLoaded = false;
    bool transformerLoaded = false;

    // Chooses the compiled forward pass (the best the CPU runs by default).
    void setKernel (KernelPath path) noexcept { kernel = FilmKernels::get (channels, path); }

private:
    // Weights of one document as loaded: immutable, so several plug-in instances share them.
    struct Weights
    {
        std::vector<std::vector<float>> taps;    // per layer [3 Cin][C], row j Cin + k: input k, j d samples back
        std::vector<std::vector<float>> bias;    // per layer [C]
        std::vector<float> resProj, resBias;     // [2][C], [C]
        std::vector<float> filmWeight, filmBias; // [2 L C]
        std::vector<float> head;                 // [C]
        float headBias = 0.0f;
        float normFactor = 1.0f;
    };

    // A document as this set runs it: the shared weights, and this set's copy of them with
    // the conditioning folded in: tanh(gamma (S M + b) + beta) = tanh(S (M diag gamma) + (gamma b + beta)).
    struct Document
    {
        std::shared_ptr<const Weights> weights;
        std::vector<std::vector<float>> scaledTaps, scaledBias;
        float condition = 0.0f;
        bool conditioned = false;
    };

    // Where a layer's taps fall at the current rate: offsets (samples back) and, for each, the
    // share of each of the document's three taps it carries.
    struct TapPlan
    {
        int count = 0;
        std::array<int, maxFilmTaps> offset {};
        std::array<std::array<float, 3>, maxFilmTaps> share {};
        int span() const noexcept { return offset[static_cast<size_t> (count - 1)]; }
    };
    static TapPlan planTaps (int dilation, double ratio) noexcept;
    static int largestSpan (int dilation, double ratio) noexcept;

    static int documentIndex (Stage stage, int pattern) noexcept { return stage == tube ? 0 : 1 + pattern; }
    bool loadDocument (int doc, const modeldoc::Json& json);
    void condition (int doc, float cond) noexcept;
    void forward (int doc, int network, int n, float* y) noexcept;
    // Fills the network's layer histories with what a constant input (0, or the held first
    // sample after restart()) at the document's conditioning leaves there: every layer's
    // input is then constant, so one pass per layer finds it.
    void primeFromSilence (int doc, int network) noexcept;

    int channels, layers;
    FilmForwardFunction kernel;
    std::array<Document, 3> documents;                        // tube, pattern A, pattern B
    std::array<std::vector<std::vector<float>>, 6> histories; // per network (document * 2 + channel), per layer [Cin][span]
    std::array<bool, 6> primed {};
    std::array<bool, 6> primeHeld {};                 // restart(): prime from the first input sample
    std::vector<float> silentInput, silentActivation; // [C] each, for primeFromSilence
    std::vector<FilmLayerData> layerData;

    std::vector<TapPlan> plans; // per layer
    double rateRatio = 1.0, preparedRatio = 1.0;
    int preparedBlock = 0, chunkCapacity = 0, rowStride = 0, origin = 0;
    std::vector<float> chunkInput;
    // Ping-pong, C rows each: a layer's input channels, each its history then the chunk.
    std::array<std::vector<float>, 2> layerInput;
    std::array<float*, 2> layerRows {}; // the rows' start in layerInput, cache-line aligned
    std::vector<float> headSum;
    std::array<std::vector<float>, 4> outputs; // tube ch 0/1, transformer ch 0/1
};
