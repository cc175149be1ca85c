// The FiLM forward pass, written once and compiled per instruction set: included inside a
// namespace by FilmKernels.cpp (baseline), FilmKernelsAvx2.cpp and FilmKernelsAvx512.cpp
// (where Eigen itself is renamed so the builds share no code), each of which first defines
// tileChannels (C) and tileVectors to fit its register file. No include guard on purpose.
//
// Per layer, output channel c and sample t: z = tanh(b[c] + sum over taps j and inputs k of
// in[k][t - offset j] * M[j Cin + k][c]). Vectors run over time: a tile of tileChannels (C) output
// channels x tileVectors vectors of consecutive samples stays in registers while every input
// vector loaded serves tileChannels multiply-adds and every broadcast weight tileVectors.

using Packet = Eigen::internal::packet_traits<float>::type;
constexpr int lanes = static_cast<int> (sizeof (Packet) / sizeof (float));

template <int C, int Cin, bool First, bool Last, int V>
inline void filmTile (const FilmForwardArgs& a, const FilmLayerData& layer, const float* in, float* next, int c0, int t) noexcept
{
    namespace ei = Eigen::internal;
    constexpr int R = tileChannels (C);
    static_assert (C % R == 0, "the tile splits the channels evenly");
    const int stride = a.rowStride, column = a.origin + t, taps = layer.numTaps;

    Packet acc[R][V];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
    {
        const Packet b = ei::pset1<Packet> (layer.bias[c0 + r]);
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            acc[r][v] = b;
    }

    for (int k = 0; k < Cin; ++k)
    {
        const float* now = in + k * stride + column;
        for (int j = 0; j < taps; ++j)
        {
            const float* back = now - layer.offset[j];
            Packet x[V];
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v)
                x[v] = ei::ploadu<Packet> (back + v * lanes);
            const float* w = layer.taps + (j * Cin + k) * C + c0;
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
            {
                const Packet wr = ei::pset1<Packet> (w[r]);
#pragma GCC unroll 4
                for (int v = 0; v < V; ++v)
                    acc[r][v] = ei::pmadd (wr, x[v], acc[r][v]);
            }
        }
    }

    // The skip path only feeds the linear head, so each activation goes straight into the
    // head's sum; the residual path makes the next layer's input.
    Packet head[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
        head[v] = ei::pset1<Packet> (0.0f);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
    {
        const int c = c0 + r;
        const Packet h = ei::pset1<Packet> (a.head[c]);
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
        {
            const Packet z = ei::ptanh (acc[r][v]);
            head[v] = ei::pmadd (h, z, head[v]);
            if (! Last)
            {
                const int col = column + v * lanes;
                Packet residual;
                if (First)
                    residual = ei::padd (ei::pset1<Packet> (a.resBias[c]),
                                         ei::padd (ei::pmul (ei::pset1<Packet> (a.resProj[c]), ei::ploadu<Packet> (in + col)),
                                                   ei::pmul (ei::pset1<Packet> (a.resProj[C + c]), ei::ploadu<Packet> (in + stride + col))));
                else
                    residual = ei::ploadu<Packet> (in + c * stride + col);
                ei::pstoreu (next + c * stride + col, ei::padd (z, residual));
            }
        }
    }
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
    {
        float* sum = a.headSum + t + v * lanes;
        ei::pstoreu (sum, ei::padd (ei::ploadu<Packet> (sum), head[v]));
    }
}

// Whole tiles while they fit, then single vectors; the last vector may reach past the chunk.
template <int C, int Cin, bool First, bool Last>
inline void filmLayer (const FilmForwardArgs& a, const FilmLayerData& layer, const float* in, float* next) noexcept
{
    constexpr int wide = tileVectors * lanes;
    const int n = a.numSamples;
    int t = 0;
    for (; t + wide <= n; t += wide)
        for (int c0 = 0; c0 < C; c0 += tileChannels (C))
            filmTile<C, Cin, First, Last, tileVectors> (a, layer, in, next, c0, t);
    for (; t < n; t += lanes)
        for (int c0 = 0; c0 < C; c0 += tileChannels (C))
            filmTile<C, Cin, First, Last, 1> (a, layer, in, next, c0, t);
}

template <int C>
inline void filmForward (const FilmForwardArgs& a) noexcept
{
    const int n = a.numSamples, stride = a.rowStride, origin = a.origin;
    const int columns = (n + lanes - 1) / lanes * lanes;
    for (int t = 0; t < columns; ++t)
        a.headSum[t] = a.headBias;

    // The first layer's inputs: the audio (row 0) and the conditioning value (row 1).
    float* first = a.buffers[0];
    for (int t = 0; t < n; ++t)
    {
        first[origin + t] = a.input[t];
        first[stride + origin + t] = a.condition;
    }

    for (int l = 0; l < a.layers; ++l)
    {
        const FilmLayerData& layer = a.layer[l];
        const int span = layer.span, cin = l == 0 ? 2 : C;
        const auto historyBytes = sizeof (float) * static_cast<unsigned> (span);
        float* in = a.buffers[l % 2];
        float* next = a.buffers[(l + 1) % 2];
        for (int k = 0; k < cin; ++k)
            __builtin_memcpy (in + k * stride + origin - span, layer.history + k * span, historyBytes);

        if (l == 0)
            filmLayer<C, 2, true, false> (a, layer, in, next);
        else if (l + 1 == a.layers)
            filmLayer<C, C, false, true> (a, layer, in, next);
        else
            filmLayer<C, C, false, false> (a, layer, in, next);

        // The last span samples of history-then-input are the next chunk's history.
        for (int k = 0; k < cin; ++k)
            __builtin_memcpy (layer.history + k * span, in + k * stride + origin + n - span, historyBytes);
    }

    __builtin_memcpy (a.output, a.headSum, sizeof (float) * static_cast<unsigned> (n));
}
