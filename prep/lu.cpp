#include "prep/lu.h"

#include <cstddef>

extern "C" {
void dgetrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv, int32_t* info);
void dgetrs_(const char* trans, const int32_t* n, const int32_t* nrhs, const double* a, const int32_t* lda,
             const int32_t* ipiv, double* b, const int32_t* ldb, int32_t* info, std::size_t trans_len);
}

namespace vtd::prep {

int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b) noexcept {
  return LU_SOLVE(n, a, lda, ipiv, b, n, 1);
}

int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb, int32_t nrhs) noexcept {
  if (n == 0) return 0;
  if (n < 0) return -1;
  if (lda < n) return -3;
  if (ldb < n) return -6;
  if (nrhs < 0) return -7;
  int32_t info = 0;
  dgetrf_(&n, &n, a, &lda, ipiv, &info);
  if (info != 0) return info;  // a zero pivot: the solve would divide by it
  const char trans = 'N';
  dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

}  // namespace vtd::prep
