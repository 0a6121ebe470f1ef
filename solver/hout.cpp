#include "solver/hout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "attempt_report.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "ppl.h"
#include "solver/outer.h"
#include "status.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

constexpr int32_t UNSPECIFIED_OUTER_ERROR = 85;

/// The host's flash address is the call's only while HOUT runs.
struct FlashAddressScope {
  explicit FlashAddressScope(intptr_t& slot) noexcept : slot_(slot) {}
  ~FlashAddressScope() { slot_ = 0; }
  FlashAddressScope(const FlashAddressScope&) = delete;
  FlashAddressScope& operator=(const FlashAddressScope&) = delete;

 private:
  intptr_t& slot_;
};

bool is_pipe_like(std::string_view t) noexcept { return t == "PIPE " || t == "TEE  " || t == "VALVE" || t == "SEPAR"; }
bool is_tee_like(std::string_view t) noexcept { return t == "TEE  " || t == "SEPAR"; }

bool column_fits(int32_t j, const GEN_T& gen) noexcept { return j >= 1 && j <= gen.BD.cols() && j <= gen.VSI.size(); }

/// The records of one component that the passes and the boundary handling index.
bool component_fits(const CPTEL_T& c, const GEN_T& gen, bool three) noexcept {
  const std::string_view t = c.CTYPE.view();
  if (three && !c.PHASE3.allocated()) return false;
  if (t == "FILL " || t == "BREAK") return column_fits(c.JCOL(1), gen) && c.CELLS.size() >= 1 && c.FACES.size() >= 2;
  if (!is_pipe_like(t)) return true;  // refused with its own code when it is visited
  if (!column_fits(c.JCOL(1), gen) || !column_fits(c.JCOL(2), gen)) return false;
  if (c.NCELL < 0 || c.FACES.size() < c.NCELL + 1) return false;
  if (!is_tee_like(t)) return c.NCELL >= 1 && c.CELLS.size() >= c.NCELL;
  return column_fits(c.JCOL3(), gen) && c.NCMAIN() >= 1 && c.NCMAIN() + 2 <= c.FACES.size() &&
         c.NCMAIN() <= c.CELLS.size() && c.JCELL3() >= 0 && c.JCELL3() <= c.CELLS.size();
}

void relax_liquid_mass_weights(OUTER_WORK& w) {
  const double r = w.OPTIONS.RXTRPH;
  for (CPTEL_T& c : w.CPT.CPTEL) {
    if (!is_pipe_like(c.CTYPE.view()) || c.NCELL < 1) continue;
    const int32_t last = std::min(c.NCELL, c.CELLS.size());
    for (int32_t i = 1; i <= last; ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      cell.MLO = cell.MLO + (cell.ML - cell.MLO) * r;
    }
  }
}

bool measures_finite(const OUTER_WORK& w) noexcept {
  return std::isfinite(w.GLB.DPREL_ITER) && std::isfinite(w.DTV_RISE) && std::isfinite(w.DTV_FALL) &&
         std::isfinite(w.DTL_RISE) && std::isfinite(w.DTL_FALL);
}

enum class Verdict { ACCEPT, FAIL, AGAIN };

Verdict judge(const OUTER_WORK& w, int32_t MAX_ITS) noexcept {
  if (w.ITER_ABORT_FLAG != 0) return Verdict::FAIL;
  if (CONVERGED(w)) return Verdict::ACCEPT;
  if (w.GLB.OITNO < MAX_ITS) return Verdict::AGAIN;
  // A single iteration per attempt is accepted whatever it measures, but a measure that is
  // not a number says that the state is not one either.
  return MAX_ITS == 1 && measures_finite(w) ? Verdict::ACCEPT : Verdict::FAIL;
}

/// "PIPE 3 CELL 5" for a measure's place (empty when it names no component).
std::string place_text(const OUTER_WORK& w, const MEASURE_PLACE& at) {
  if (at.comp < 1 || at.comp > w.CPT.CPTEL.size()) return {};
  const CPTEL_T& c = w.CPT.CPTEL(at.comp);
  std::string t(c.CTYPE.view());
  t.erase(t.find_last_not_of(' ') + 1);
  // Appended piece by piece: `t += " " + std::to_string(...)` makes g++ 12 at -O3 report a
  // false -Wrestrict on the inlined operator+ of a literal and a temporary string.
  t.append(" ").append(std::to_string(c.NUMCMP));
  if (at.cell != 0) t.append(" CELL ").append(std::to_string(at.cell));
  if (at.face != 0) t.append(" FACE ").append(std::to_string(at.face));
  return t;
}

std::string short_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

/// Says in the attempt's report which of the convergence tests the last outer iteration
/// failed, each with the place where its measure was found; the first one failed names the
/// component and cell of the report. A pass that aborted the iteration has said why
/// already.
void report_verdict(const OUTER_WORK& w) {
  if (w.ITER_ABORT_FLAG != 0) {
    attempt::note("HOUT", "OUTER ITERATION ABORTED", "", 0, 0, 0, "", std::numeric_limits<double>::quiet_NaN());
    return;
  }
  constexpr double T = TEMPERATURE_CHANGE_LIMIT;
  static constexpr const char* PHASES[4] = {"", "GAS", "LIQUID", "WATER"};
  const std::string after = "NOT CONVERGED AFTER " + std::to_string(w.GLB.OITNO) + " ITERATIONS: ";
  bool first = true;
  auto failed = [&](const std::string& test, const MEASURE_PLACE& at, double value) {
    const int32_t phase = at.phase >= 1 && at.phase <= 3 ? at.phase : 0;
    if (first) {
      const bool named = at.comp >= 1 && at.comp <= w.CPT.CPTEL.size();
      const CPTEL_T* c = named ? &w.CPT.CPTEL(at.comp) : nullptr;
      attempt::note("HOUT", after + test, c != nullptr ? c->CTYPE.view() : "", c != nullptr ? c->NUMCMP : 0, at.cell,
                    at.face, PHASES[phase], value);
      first = false;
      return;
    }
    std::string text = test;
    const std::string where = place_text(w, at);
    if (!where.empty()) text += " in " + where;
    if (phase != 0) text += std::string(" ") + PHASES[phase];
    attempt::also(text + " VALUE " + short_number(value));
  };
  const GLB_T& g = w.GLB;
  if (!(g.DPREL_ITER <= g.CONV_CRIT))
    failed("DPREL_ITER ABOVE CONV_CRIT " + short_number(g.CONV_CRIT), w.AT_DPREL, g.DPREL_ITER);
  if (!(std::fabs(w.DTV_FALL) <= T && w.DTV_RISE <= T))
    failed("GAS TEMPERATURE MOVE ABOVE " + short_number(T) + " K", w.AT_DTV,
           std::fabs(w.DTV_FALL) > w.DTV_RISE ? w.DTV_FALL : w.DTV_RISE);
  if (!(std::fabs(w.DTL_FALL) <= T && w.DTL_RISE <= T))
    failed("LIQUID TEMPERATURE MOVE ABOVE " + short_number(T) + " K", w.AT_DTL,
           std::fabs(w.DTL_FALL) > w.DTL_RISE ? w.DTL_FALL : w.DTL_RISE);
  if (w.ALP_CLAMP_FLAG != 0) failed("VOID FRACTION CLAMPED (ALP_CLAMP_FLAG)", w.AT_CLAMP, w.AT_CLAMP.value);
  if (w.REVERSAL_FLAG != 0) failed("PHASE VELOCITY REVERSED (REVERSAL_FLAG)", w.AT_REVERSAL, w.AT_REVERSAL.value);
  if (!(w.WEIGHT_MOVE <= g.CONV_CRIT))
    failed("OUTFLOW WEIGHT MOVE ABOVE CONV_CRIT " + short_number(g.CONV_CRIT), w.AT_WEIGHT, w.WEIGHT_MOVE);
  if (first) attempt::note("HOUT", after + "A MEASURE IS NOT A NUMBER", "", 0, 0, 0, "", g.DPREL_ITER);
}

}  // namespace

bool CONVERGED(const OUTER_WORK& w) noexcept {
  constexpr double T = TEMPERATURE_CHANGE_LIMIT;
  return w.GLB.DPREL_ITER <= w.GLB.CONV_CRIT && std::fabs(w.DTV_FALL) <= T && std::fabs(w.DTL_FALL) <= T &&
         w.DTV_RISE <= T && w.DTL_RISE <= T && w.ALP_CLAMP_FLAG == 0 && w.REVERSAL_FLAG == 0 &&
         w.WEIGHT_MOVE <= w.GLB.CONV_CRIT;
}

bool NETWORK_FITS(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) noexcept {
  const int32_t nsys = glb.NSYS;
  if (nsys <= 0) return nsys == 0;
  if (gen.SYSFIRST.size() < nsys + 1 || gen.SYSIOU.size() < nsys + 1 || gen.SYSNJ.size() < nsys) return false;
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  const bool three = glb.THREE_PHASE != 0;
  const int64_t matrix_words = static_cast<int64_t>(gen.AOU.rows()) * gen.AOU.cols();
  int32_t rows = 0;
  for (int32_t s = 1; s <= nsys; ++s) {
    const int32_t n = gen.SYSNJ(s);
    if (n < 0 || static_cast<int64_t>(n) * n > matrix_words) return false;
    rows += n;
    if (rows > gen.DVB.size()) return false;
    const int32_t first = gen.SYSFIRST(s), next = gen.SYSFIRST(s + 1);
    const int32_t col0 = gen.SYSIOU(s), col_end = gen.SYSIOU(s + 1);
    if (first < 1 || next < first || next - 1 > gen.ORDER.size()) return false;
    if (col0 < 1 || col_end < col0 || col_end - 1 > gen.IOU.cols() || gen.IOU.rows() < 3) return false;
    for (int32_t p = first; p < next; ++p) {
      const int32_t c = gen.ORDER(p);
      if (c < 1 || c > ncomp) return false;
      const CPTEL_T& comp = cpt.CPTEL(c);
      if (!component_fits(comp, gen, three)) return false;
      // A pipe-like component's junction numbers come from its system's GEN.IOU column.
      if (!is_pipe_like(comp.CTYPE.view())) continue;
      const int32_t col = col0 + (p - first);
      if (col >= col_end) return false;
      for (int32_t r = 1; r <= 3; ++r)
        if (std::abs(gen.IOU(r, col)) > n) return false;
    }
  }
  return true;
}

namespace {
/// The kept scratch in the work record for the duration of a call; what the call grew
/// goes back with it.
class LentScratch {
 public:
  LentScratch(OUTER_WORK& w, OUTER_SCRATCH* kept) noexcept : w_(w), kept_(kept) { exchange(); }
  ~LentScratch() { exchange(); }
  LentScratch(const LentScratch&) = delete;
  LentScratch& operator=(const LentScratch&) = delete;

 private:
  void exchange() noexcept {
    if (kept_ == nullptr) return;
    std::swap(w_.IAOU, kept_->IAOU);
    std::swap(w_.SOLUTION, kept_->SOLUTION);
    std::swap(w_.ELIMINATION, kept_->ELIMINATION);
    std::swap(w_.RESPONSES, kept_->RESPONSES);
    std::swap(w_.TRANSFER_WORK, kept_->TRANSFER_WORK);
  }
  OUTER_WORK& w_;
  OUTER_SCRATCH* kept_;
};
}  // namespace

void HOUT(int32_t MAX_ITS, int32_t& FAILED, int32_t& STEP_FAILURES, INSTANCE_RECORD& rec, SolutionPasses& passes,
          intptr_t& HOST_FLASH_ADDRESS, OUTER_SCRATCH* kept) {
  FlashAddressScope flash(HOST_FLASH_ADDRESS);
  OUTER_WORK w(rec, passes, HOST_FLASH_ADDRESS);
  LentScratch lent(w, kept);
  GLB_T& glb = rec.GLB;
  GEN_T& gen = rec.GEN;
  HOST_FLASH_ADDRESS = 0;
  if (glb.PPL_ARRAY.associated()) PPLGETADDRESSIPPPFLASH(glb.PPL_ARRAY.element(1), &HOST_FLASH_ADDRESS);
  if (HOST_FLASH_ADDRESS != 0) {
    // The host's flash procedure hands no properties back: the final passes would leave
    // every cell with the properties of another pressure.
    status::raise(status::MODEL_DEFINITION);
    WRITE_MESSAGE(SEVERITY_FATAL, " *HOUT*HOST FLASH PROCEDURE NOT SUPPORTED", 5, glb, "     ", 0);
    return;
  }
  if (!NETWORK_FITS(glb, gen, rec.CPT)) {
    status::raise(UNSPECIFIED_OUTER_ERROR);
    WRITE_MESSAGE(SEVERITY_FATAL, " *HOUT*NETWORK RECORDS DO NOT FIT THEIR ARRAYS", 5, glb, "     ", 0);
    return;
  }
  gen.DRL.fill(0.0);
  gen.DVB.fill(0.0);

  Verdict verdict = Verdict::AGAIN;
  while (verdict == Verdict::AGAIN) {
    glb.OITNO += 1;
    w.REVERSAL_FLAG = 0;
    w.ALP_CLAMP_FLAG = 0;
    w.ITER_ABORT_FLAG = 0;
    w.DTV_RISE = w.DTV_FALL = w.DTL_RISE = w.DTL_FALL = 0.0;
    w.WEIGHT_MOVE = 0.0;
    w.AT_DPREL = w.AT_DTV = w.AT_DTL = w.AT_CLAMP = w.AT_REVERSAL = w.AT_WEIGHT = MEASURE_PLACE{};
    OUTER(w);
    if (status::failed()) return;
    glb.ITER_STAT = glb.OITNO <= 2 ? 0 : std::max(glb.ITER_STAT, 0);
    verdict = judge(w, MAX_ITS);
  }

  if (verdict == Verdict::ACCEPT) {
    relax_liquid_mass_weights(w);
    return;
  }
  report_verdict(w);
  FAILED = 1;
  STEP_FAILURES += 1;
  if (STEP_FAILURES < STEP_FAILURE_LIMIT) {
    glb.start_update(AttemptMode::REPEAT);
    passes.POST(w);
    return;
  }
  // The attempts before this one were reported as they failed; this one ends the run.
  interface::WARN_FAILED_ATTEMPT(glb, STEP_FAILURES);
  status::raise(status::OUTER_DIVERGED);
  const interface::CurrentComponent cc = interface::current_component(rec.CPT, glb.NCOMP);
  WRITE_MESSAGE(SEVERITY_FATAL, "*HOUT*  OUTER ITERATION DID NOT CONVERGE", 4, glb, cc.type, cc.number);
}

}  // namespace vtd::solver
