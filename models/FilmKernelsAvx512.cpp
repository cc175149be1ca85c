// AVX-512 build of the FiLM forward pass: 16 samples per vector. Compiled with -mavx512f
// (models/KernelFlags.cmake) and only called after the CPU check. Eigen is renamed in this
// file so that none of its inline code compiled here can stand in for another build's copy.
// GCC 12 reports the deliberately undefined operand inside the AVX-512 min and max intrinsics
// (the clamp of tanh) as uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"
#define Eigen VeltraneEigenAvx512

#include "models/FilmKernels.h"

#include <Eigen/Core>

namespace
{
// Thirty-two 16-lane registers: 8 channels x 3 vectors of accumulators leave room for the
// input vectors and a broadcast weight.
constexpr int tileChannels (int) noexcept { return 8; }
constexpr int tileVectors = 3;
#include "models/FilmKernelBody.h"
} // namespace

void filmForwardAvx512_8 (const FilmForwardArgs& a) noexcept { filmForward<8> (a); }
void filmForwardAvx512_16 (const FilmForwardArgs& a) noexcept { filmForward<16> (a); }
void filmForwardAvx512_24 (const FilmForwardArgs& a) noexcept { filmForward<24> (a); }
