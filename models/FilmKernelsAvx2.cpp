// AVX2+FMA build of the FiLM forward pass. Compiled with -mavx2 -mfma (models/KernelFlags.cmake)
// and only called after the CPU check. Eigen is renamed in this file so that none of its
// inline code compiled here can stand in for the baseline build's copy at link time.
#define Eigen VeltraneEigenAvx2

#include "models/FilmKernels.h"

#include <Eigen/Core>

namespace
{
// Sixteen 8-lane registers: 4 channels (6 of 24, which measured faster) x 2 vectors of
// accumulators, the 2 input vectors and a weight.
constexpr int tileChannels (int channels) noexcept { return channels % 6 == 0 ? 6 : 4; }
constexpr int tileVectors = 2;
#include "models/FilmKernelBody.h"
} // namespace

void filmForwardAvx2_8 (const FilmForwardArgs& a) noexcept { filmForward<8> (a); }
void filmForwardAvx2_16 (const FilmForwardArgs& a) noexcept { filmForward<16> (a); }
void filmForwardAvx2_24 (const FilmForwardArgs& a) noexcept { filmForward<24> (a); }
