#pragma once

// Marks a function the audio thread runs as one that must never block: no allocation, lock,
// system call or wait, in it or in anything it calls. Clang's real-time sanitizer
// (-fsanitize=realtime, tools/run-hardening.sh) reports every such call made while one of these
// functions is running. Written after the parameter list and any noexcept, before override:
//     void process (float* data, int n) noexcept VELTRANE_NONBLOCKING;
// Only clang sees the attribute: GCC warns on attributes it does not know.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define VELTRANE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif

#ifndef VELTRANE_NONBLOCKING
#define VELTRANE_NONBLOCKING
#endif
