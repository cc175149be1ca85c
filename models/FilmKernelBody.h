// The FiLM forward pass, written once and compiled per instruction set: included inside a
// namespace by FilmKernels.cpp (baseline) and FilmKernelsAvx2.cpp (AVX2+FMA, where Eigen
// itself is renamed so the two builds share no code). No include guard on purpose.
//
// Per layer and sample: z = tanh(b + sum over taps j and inputs k of in[t - j d][k] * M[j Cin + k]),
// one vector multiply-add per input value over all C output channels.

// B consecutive samples at once, so that every weight row loaded serves B multiply-adds and
// the B accumulators hide the multiply-add latency.
template <int C, int Cin, bool First, bool Last, int B>
inline void filmSamples (const FilmForwardArgs& a, const FilmLayerData& layer, const float* in, float* next, int nextDilation, int t) noexcept
{
    using Row = Eigen::Matrix<float, 1, C>;
    using Taps = Eigen::Matrix<float, 3 * Cin, C, Eigen::RowMajor>;
    using Projection = Eigen::Matrix<float, 2, C, Eigen::RowMajor>;
    const Eigen::Map<const Taps> m (layer.taps);
    const int d = layer.dilation;

    Row acc[B];
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b)
        acc[b] = Eigen::Map<const Row> (layer.bias);

    for (int j = 0; j < 3; ++j)
    {
        // Tap j reads the input j d samples back: row 2d + t - j d of history-then-input.
        const float* src = in + ((2 - j) * d + t) * Cin;
        for (int k = 0; k < Cin; ++k)
        {
            const Row w = m.row (j * Cin + k);
#pragma GCC unroll 8
            for (int b = 0; b < B; ++b)
                acc[b].noalias() += src[b * Cin + k] * w;
        }
    }

#pragma GCC unroll 8
    for (int b = 0; b < B; ++b)
    {
        const Row z = acc[b].array().tanh().matrix();
        Eigen::Map<Row> skip (a.skip + (t + b) * C);
        if (First)
            skip = z;
        else
            skip += z;

        if (! Last)
        {
            const float* now = in + (2 * d + t + b) * Cin;
            Eigen::Map<Row> out (next + (2 * nextDilation + t + b) * C);
            if (First)
            {
                const Eigen::Map<const Projection> r (a.resProj);
                out = z + Eigen::Map<const Row> (a.resBias) + now[0] * r.row (0) + now[1] * r.row (1);
            }
            else
            {
                out = z + Eigen::Map<const Row> (now);
            }
        }
    }
}

template <int C, int Cin, bool First, bool Last>
inline void filmLayer (const FilmForwardArgs& a, const FilmLayerData& layer, const float* in, float* next, int nextDilation) noexcept
{
    constexpr int block = C > 16 ? 3 : (C > 8 ? 4 : 8);
    const int n = a.numSamples;
    int t = 0;
    for (; t + block <= n; t += block)
        filmSamples<C, Cin, First, Last, block> (a, layer, in, next, nextDilation, t);
    for (; t < n; ++t)
        filmSamples<C, Cin, First, Last, 1> (a, layer, in, next, nextDilation, t);
}

template <int C>
inline void filmForward (const FilmForwardArgs& a) noexcept
{
    const int n = a.numSamples;
    float* first = a.firstInput;
    __builtin_memcpy (first, a.layer[0].history, sizeof (float) * 2 * 2 * static_cast<unsigned> (a.layer[0].dilation));
    for (int t = 0; t < n; ++t)
    {
        first[(2 * a.layer[0].dilation + t) * 2] = a.input[t];
        first[(2 * a.layer[0].dilation + t) * 2 + 1] = a.condition;
    }

    for (int l = 0; l < a.layers; ++l)
    {
        const FilmLayerData& layer = a.layer[l];
        const int d = layer.dilation, cin = l == 0 ? 2 : C;
        float* in = l == 0 ? first : a.buffers[l % 2];
        if (l > 0)
            __builtin_memcpy (in, layer.history, sizeof (float) * static_cast<unsigned> (2 * d * cin));

        const bool last = l + 1 == a.layers;
        float* next = last ? nullptr : a.buffers[(l + 1) % 2];
        const int nextDilation = last ? 0 : a.layer[l + 1].dilation;
        if (l == 0)
            filmLayer<C, 2, true, false> (a, layer, in, next, nextDilation);
        else if (last)
            filmLayer<C, C, false, true> (a, layer, in, next, nextDilation);
        else
            filmLayer<C, C, false, false> (a, layer, in, next, nextDilation);

        // The last 2 d rows of history-then-input are the next chunk's history.
        __builtin_memmove (layer.history, in + n * cin, sizeof (float) * static_cast<unsigned> (2 * d * cin));
    }

    using Row = Eigen::Matrix<float, 1, C>;
    const Eigen::Map<const Row> head (a.head);
    for (int t = 0; t < n; ++t)
        a.output[t] = a.headBias + Eigen::Map<const Row> (a.skip + t * C).dot (head);
}
