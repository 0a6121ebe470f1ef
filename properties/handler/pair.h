// Two doubles at a time, for the short loops over a mixture's components (15 for a
// condensate) that the compiler would otherwise leave one element at a time.
#pragma once

#include <cstring>

namespace vtd::properties::handler {

using Pair = double __attribute__((vector_size(16)));

inline Pair load2(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline Pair both(double v) { return Pair{v, v}; }

/// The square roots of both, each correctly rounded as std::sqrt gives it.
inline Pair sqrt2(Pair v) { return __builtin_ia32_sqrtpd(v); }

}  // namespace vtd::properties::handler
