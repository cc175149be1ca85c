#pragma once

#include "models/LstmWeights.h"

// One LSTM time step in three builds: portable, AVX2+FMA and AVX-512. The step is chosen
// once at run time from what the CPU supports; all three give the same result within
// single-precision rounding.
enum class KernelPath
{
    portable,
    avx2,
    avx512
};

class LstmKernels
{
public:
    static bool isSupported (KernelPath path) noexcept;
    static KernelPath best() noexcept;
    static const char* name (KernelPath path) noexcept;

    // The step of `path`; the portable step when the CPU cannot run that path.
    template <int H>
    static LstmStepFunction<H> step (KernelPath path) noexcept;
    template <int H>
    static LstmPairStepFunction<H> pairStep (KernelPath path) noexcept;
};

template <>
LstmStepFunction<32> LstmKernels::step<32> (KernelPath) noexcept;
template <>
LstmStepFunction<64> LstmKernels::step<64> (KernelPath) noexcept;
template <>
LstmStepFunction<96> LstmKernels::step<96> (KernelPath) noexcept;
template <>
LstmPairStepFunction<32> LstmKernels::pairStep<32> (KernelPath) noexcept;
template <>
LstmPairStepFunction<64> LstmKernels::pairStep<64> (KernelPath) noexcept;
template <>
LstmPairStepFunction<96> LstmKernels::pairStep<96> (KernelPath) noexcept;
