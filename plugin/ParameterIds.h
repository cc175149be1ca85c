#pragma once

#include "plugin/ParameterTable.h"

// Parameter IDs as the host, the state and the presets know them (ParamIds::tubeDrive is
// "tubeDrive"), from the one table of parameters.
namespace ParamIds
{
#define VELTRANE_PARAMETER_ID(id, ...) inline constexpr const char* id = #id;
VELTRANE_PARAMETERS (VELTRANE_PARAMETER_ID)
#undef VELTRANE_PARAMETER_ID

#define VELTRANE_PARAMETER_COUNT(...) +1
inline constexpr int count = 0 VELTRANE_PARAMETERS (VELTRANE_PARAMETER_COUNT);
#undef VELTRANE_PARAMETER_COUNT
} // namespace ParamIds
