#pragma once

#include <atomic>

// The engines' indexed and split steps keep their plain forms (every pair measured, one
// thread), which give the same bits slower. Benchmarks run both on the same frames, and
// tests hold the indexed forms to the plain ones. Process-wide; off by default.
namespace SolvePath {

inline std::atomic<bool> gPlainForms{false};

inline void UsePlainForms(bool on) { gPlainForms.store(on, std::memory_order_relaxed); }
inline bool PlainForms() { return gPlainForms.load(std::memory_order_relaxed); }

}  // namespace SolvePath
