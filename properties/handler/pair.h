// Two doubles at a time, for the short loops over a mixture's components (15 for a
// condensate) that the compiler would otherwise leave one element at a time.
#pragma once

#include <cstddef>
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

/// v_k /= d, k < n, two at a time (each quotient the one of a division alone).
inline void divide_all(double* v, std::size_t n, double d) {
  const Pair d2 = both(d);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) store2(v + k, load2(v + k) / d2);
  if (k < n) v[k] /= d;
}

}  // namespace vtd::properties::handler
