/*
 * Fills the current-component words that both post-solution passes read before they touch the
 * junction systems, and reports what stops them. FILL_END_WORDS first stores the end flags, the
 * first cell, and zero junction indices and rows. It then checks the system number, the system's
 * junction count, the component's GEN.IOU column and each junction index before it writes the
 * indices, rows and end signs. model_error raises a model-definition status with a fatal message.
 * fail_attempt instead marks the attempt failed, with a note and a warning.
 */
#include "post/ends.h"

#include <cmath>
#include <limits>
#include <cstdlib>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "components/end_geometry.h"
#include "status.h"

namespace vtd::post {

using interface::SEVERITY_FATAL;
using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

namespace {
// A cell of 0 or less leaves the cell out: component 12, cell 0 gives " (COMPONENT 12)".
std::string where(const CPTEL_T& comp, int32_t cell) {
  std::string s = " (COMPONENT " + std::to_string(comp.NUMCMP);
  if (cell > 0) s += ", CELL " + std::to_string(cell);
  return s + ")";
}
}  // namespace

void model_error(PostContext& cx, const char* what, const CPTEL_T& comp, int32_t cell) {
  status::raise(status::MODEL_DEFINITION);
  WRITE_MESSAGE(SEVERITY_FATAL, std::string(what) + where(comp, cell), 6, cx.GLB, comp.CTYPE.view(),
                comp.NUMCMP);
}

// Raises no status; the attempt note has no number to carry, hence the NaN.
void fail_attempt(PostContext& cx, const char* what, const CPTEL_T& comp, int32_t cell) {
  cx.POST_FAILED = 1;
  attempt::note("POST", what, comp.CTYPE.view(), comp.NUMCMP, cell, 0, "", std::numeric_limits<double>::quiet_NaN());
  WRITE_MESSAGE(SEVERITY_WARNING, std::string("POST: ") + what + where(comp, cell), 6, cx.GLB,
                comp.CTYPE.view(), comp.NUMCMP);
}

bool FILL_END_WORDS(PostContext& cx, int32_t kendl, int32_t kendr, int32_t kends, const END_STATE* left,
                    const END_STATE* right) {
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& gen = cx.GEN;
  const CPTEL_T& comp = cx.comp();
  cur.KENDR() = kendr;
  cur.KENDL() = kendl;
  cur.KENDS() = kends;
  cur.ICELL1() = 1;
  // Cleared before any check, so a false return leaves zeros rather than another component's
  // indices.
  cur.JIDXL() = cur.JIDXR() = cur.JIDXS() = 0;
  cur.IROWL() = cur.IROWR() = cur.IROWS() = 0;

  const int32_t s = cur.ISYS();
  if (s < 1 || s > gen.SYSNJ.size() || s > gen.SYSIOU.size()) {
    model_error(cx, "POST: SYSTEM NUMBER OUTSIDE THE NETWORK", comp, 0);
    return false;
  }
  const int32_t n = gen.SYSNJ(s);
  // Column n + 1 of AOL is the merge-marker column JUNCTION_SOLVE reads; a system with no
  // junctions needs no array room.
  if (n < 0 || (n > 0 && (n > gen.AOV.rows() || n + 1 > gen.AOL.cols() || n > gen.OD.cols()))) {
    model_error(cx, "POST: JUNCTION SYSTEM LARGER THAN ITS ARRAYS", comp, 0);
    return false;
  }
  const int32_t offset = components::system_row_offset(gen, s);
  const int32_t col = gen.SYSIOU(s) + cur.ICSYS() - 1;
  if (col < 1 || col > gen.IOU.cols()) {
    model_error(cx, "POST: JUNCTION COLUMN OUTSIDE GEN%IOU", comp, 0);
    return false;
  }
  Farr<int32_t, 3> jidx{};
  for (int32_t r = 1; r <= 3; ++r) {
    // The sign of an IOU entry is dropped; an index of 0 means the end has no junction in this
    // system, and its row stays 0.
    jidx(r) = std::abs(gen.IOU(r, col));
    if (jidx(r) > n || jidx(r) > gen.AOV.rows() || offset + jidx(r) > gen.DRV.size()) {
      model_error(cx, "POST: JUNCTION INDEX OUTSIDE THE SYSTEM", comp, 0);
      return false;
    }
  }
  cur.JIDXL() = jidx(1);
  cur.JIDXR() = jidx(2);
  cur.JIDXS() = jidx(3);
  cur.IROWL() = jidx(1) != 0 ? jidx(1) + offset : 0;
  cur.IROWR() = jidx(2) != 0 ? jidx(2) + offset : 0;
  cur.IROWS() = jidx(3) != 0 ? jidx(3) + offset : 0;

  // A negative flag with a record whose SIGN row is 0.5 still gives +1.
  auto sign = [](int32_t flag, const END_STATE* rec) {
    if (flag >= 0) return 1.0;
    if (rec == nullptr) return -1.0;
    return (*rec)(bd_row::SIGN) < 0.0 ? -1.0 : 1.0;
  };
  cur.SGNL() = sign(kendl, left);
  cur.SGNR() = sign(kendr, right);
  return true;
}

}  // namespace vtd::post
