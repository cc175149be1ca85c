/*
 * Holds the compiled float and double code of Biquad.
 */
#include "dsp/Biquad.h"

template class Biquad<float>;
template class Biquad<double>;
