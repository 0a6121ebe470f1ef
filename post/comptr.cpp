// Composition transport. Within a step a quantity is taken at the fraction f of the step
// as q1 (1 - f) + q2 f; a sub-step runs from fs to fe. Each phase of a cell is balanced
// with donor-cell fluxes at its faces, then clamped to [floor, 1] and normalised, so that
// no component drops out of a phase that is present.
#include "post/comptr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/messages.h"

namespace vtd::post {

namespace {

enum class Phase { GAS, LIQUID, WATER };

bool is_type(const CPTEL_T& c, std::string_view t) { return c.CTYPE.view() == t; }
bool tee_like(const CPTEL_T& c) { return is_type(c, "TEE  ") || is_type(c, "SEPAR"); }

double at(const Lev2<double>& q, double f) { return q(1) * (1.0 - f) + q(2) * f; }

/// Macroscopic density of a phase at the fraction f of the step.
double density(const CPTCELL_T& c, Phase ph, double f) {
  switch (ph) {
    case Phase::GAS: return at(c.ARV, f);
    case Phase::LIQUID: return at(c.ARL, f);
    case Phase::WATER: return c.PHASE3.allocated() ? at(c.PHASE3->ARW, f) : 0.0;
  }
  return 0.0;
}
/// Phase velocity at a face at the sub-step start.
double velocity(const CPTFACE_T& face, Phase ph, double f) {
  switch (ph) {
    case Phase::GAS: return at(face.VV, f);
    case Phase::LIQUID: return at(face.VL, f);
    case Phase::WATER: return face.PHASE3.allocated() ? at(face.PHASE3->VW, f) : 0.0;
  }
  return 0.0;
}
Fmat<double>* mass_fractions(CPTCELL_T& c, Phase ph) {
  switch (ph) {
    case Phase::GAS: return &c.GASMCONC;
    case Phase::LIQUID: return &c.OILMCONC;
    case Phase::WATER: return c.PHASE3.allocated() ? &c.PHASE3->WATMCONC : nullptr;
  }
  return nullptr;
}

/// A face of the balanced cell and the cell beyond it (null: the face is closed).
struct Face {
  const CPTFACE_T* face;
  CPTCELL_T* beyond;
  bool inflow_positive;  ///< positive flow enters the cell (its left face)
};

class Transport {
 public:
  Transport(CompContext& cx, double fs, double fe, double dtsub)
      : cx_(cx), glb_(cx.GLB), nk_(cx.GLB.NFLUIDCOMP), three_(cx.GLB.THREE_PHASE != 0), fs_(fs), fe_(fe),
        dtsub_(dtsub) {
    work_ = cx.work(nk_);
  }

  /// The neighbour's cell that faces the current component across junction j, by the
  /// junction table; null when no other component has that junction (reported once).
  CPTCELL_T* neighbour(const CPTEL_T& self, int32_t junction, bool self_left_end, bool self_tee) {
    const GEN_T& gen = cx_.GEN;
    if (junction != 0)
      for (int32_t row = 1; row <= gen.JUN.cols(); ++row) {
        if (gen.JUN(1, row) != junction || gen.JUN(2, row) == self.NUMCMP) continue;
        const int32_t n = gen.JUN(2, row);
        if (n < 1 || n > std::min(glb_.NCOMP, cx_.CPT.CPTEL.size())) continue;
        CPTEL_T& nb = cx_.CPT.CPTEL(n);
        int32_t cell = 1;
        if (!(tee_like(nb) && !self_tee)) {
          // Across my left end the neighbour's right end faces me, and the other way round.
          const bool nb_right = nb.JUNR == junction;
          const bool nb_left = nb.JUNL == junction;
          cell = (self_left_end ? nb_right : !nb_left) ? nb.NCELL : 1;
        }
        if (cell < 1 || cell > nb.CELLS.size()) cell = 1;
        if (nb.CELLS.size() < 1) break;
        return &nb.CELLS(cell);
      }
    if (cx_.missing_warned == 0) {
      cx_.missing_warned = 1;
      interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, "*COMPTR* NO NEIGHBOUR AT A COMPONENT END: FACE CLOSED", 6,
                               glb_, self.CTYPE.view(), self.NUMCMP);
    }
    return nullptr;
  }

  bool present(const CPTCELL_T& c, Phase ph) const {
    switch (ph) {
      case Phase::GAS: return c.ALP(2) > 0.0;
      case Phase::LIQUID:
        return three_ ? (c.PHASE3.allocated() && c.PHASE3->OILALP(2) > 0.0) : 1.0 - c.ALP(2) > 0.0;
      case Phase::WATER: return three_ && c.PHASE3.allocated() && c.PHASE3->ALPW > 0.0;
    }
    return false;
  }

  /// Densities at fs and fe of the balanced cell (guarded in a BREAK).
  struct Dens {
    double r0, r1;
  };

  /// Balances phase ph of cell c. res_q/res_r0 describe the reservoir flow of a BREAK
  /// (no reservoir: res false).
  void balance(CPTCELL_T& c, Phase ph, Dens d, const Face* faces, int32_t nfaces, bool reservoir = false,
               double reservoir_density = 0.0) {
    if (!present(c, ph)) return;
    Fmat<double>* w = mass_fractions(c, ph);
    if (w == nullptr || w->rows() < nk_ || w->cols() < 2) return;
    const double r0 = d.r0, r1 = d.r1;
    if (!(r1 > 0.0) || !(c.VOL > 0.0)) return;  // nothing to hold the phase: keep column 2
    const double g1 = density(c, Phase::GAS, fe_), l1 = density(c, Phase::LIQUID, fe_);
    const double m1 = three_ ? density(c, Phase::WATER, fe_) : 0.0;
    const double own = ph == Phase::GAS ? r1 : ph == Phase::LIQUID ? l1 : m1;
    const double floor = 1e-9 * own / (g1 + l1 + m1);
    const double exch = ph == Phase::GAS ? 1.0 : ph == Phase::LIQUID ? -1.0 : 0.0;

    // The balance of every component is the same sum of face fluxes: the flux of each face
    // (its flow times its donor's density) and its donor's fractions are found once for the
    // phase, and the reservoir of a BREAK is one more such term on the cell's own fractions.
    // Per component the terms come in the order exchange, faces, reservoir.
    const int32_t nk = nk_;
    double* const w1 = w->data();  // column 1: the fractions at the sub-step start
    double* const x = work_;
    struct Term {
      double flux;
      const double* donor;  ///< column 1 of the donor's fractions
      int32_t rows;         ///< a shorter donor brings only its own rows
    };
    Term terms[4];
    int32_t nt = 0;
    for (int32_t i = 0; i < nfaces && i < 3; ++i) {
      const Face& fc = faces[i];
      if (fc.beyond == nullptr) continue;
      const double q = velocity(*fc.face, ph, fs_) * fc.face->FA;
      const bool u = q >= 0.0;
      const bool from_beyond = fc.inflow_positive == u;
      const Fmat<double>* wb = from_beyond ? mass_fractions(*fc.beyond, ph) : w;
      if (wb == nullptr) continue;
      const double rho = from_beyond ? density(*fc.beyond, ph, fs_) : r0;
      terms[nt++] = {(fc.inflow_positive ? q : -q) * rho, wb->data(), std::min(nk, wb->rows())};
    }
    if (reservoir) {
      const double q = velocity(*faces[0].face, ph, fs_) * faces[0].face->FA;
      terms[nt++] = {q >= 0.0 ? -q * r0 : -q * reservoir_density, w1, nk};
    }
    const int32_t ngam = exch != 0.0 ? std::min(nk, c.CONCWORK.size()) : 0;
    const double* const gam = c.CONCWORK.data();
    const double keep = r0 / r1, gain = dtsub_ / (c.VOL * r1);
    double sum = 0.0;
    if (nt == 2 && terms[0].rows == nk && terms[1].rows == nk && (ngam == nk || ngam == 0)) {
      // The usual cell, two faces (or a BREAK's face and its reservoir) with donors that
      // hold every component: one pass.
      const double f0 = terms[0].flux, f1 = terms[1].flux;
      const double* const d0 = terms[0].donor;
      const double* const d1 = terms[1].donor;
      for (int32_t k = 0; k < nk; ++k) {
        double acc = ngam == 0 ? 0.0 : exch * gam[k];
        acc += f0 * d0[k];
        acc += f1 * d1[k];
        x[k] = std::clamp(keep * w1[k] + gain * acc, floor, 1.0);
        sum += x[k];
      }
    } else {
      for (int32_t k = 0; k < ngam; ++k) x[k] = exch * gam[k];
      for (int32_t k = ngam; k < nk; ++k) x[k] = 0.0;
      for (int32_t t = 0; t < nt; ++t) {
        const double flux = terms[t].flux;
        const double* const donor = terms[t].donor;
        for (int32_t k = 0; k < terms[t].rows; ++k) x[k] += flux * donor[k];
      }
      for (int32_t k = 0; k < nk; ++k) {
        x[k] = std::clamp(keep * w1[k] + gain * x[k], floor, 1.0);
        sum += x[k];
      }
    }
    // A non-finite value never reaches column 2: the phase keeps what it had.
    if (!(sum > 0.0) || !std::isfinite(sum)) return;
    double* const w2 = w1 + w->rows();
    for (int32_t k = 0; k < nk; ++k) w2[k] = x[k] / sum;
  }

  /// Overall mass fractions from the phases at fe.
  void stream(CPTCELL_T& c) {
    const double g1 = density(c, Phase::GAS, fe_), l1 = density(c, Phase::LIQUID, fe_);
    const double m1 = three_ ? density(c, Phase::WATER, fe_) : 0.0;
    const double total = g1 + l1 + m1;
    if (!(total != 0.0) || !std::isfinite(total) || c.STRMCONC.rows() < nk_) return;
    if (c.GASMCONC.rows() < nk_ || c.OILMCONC.rows() < nk_) return;
    const Fmat<double>* ww = three_ ? mass_fractions(c, Phase::WATER) : nullptr;
    if (ww != nullptr && ww->rows() < nk_) return;
    const double* const wg = c.GASMCONC.column(2);
    const double* const wl = c.OILMCONC.column(2);
    const double* const wm = ww != nullptr ? ww->data() + ww->rows() : nullptr;
    double* const wst = c.STRMCONC.column(2);
    for (int32_t k = 0; k < nk_; ++k) {
      double s = g1 * wg[k] + l1 * wl[k];
      if (wm != nullptr) s += m1 * wm[k];
      const double x = s / total;
      if (std::isfinite(x)) wst[k] = x;
    }
  }

  void cell(CPTCELL_T& c, const Face* faces, int32_t nfaces) {
    for (const Phase ph : {Phase::GAS, Phase::LIQUID, Phase::WATER}) {
      if (ph == Phase::WATER && !three_) continue;
      balance(c, ph, {density(c, ph, fs_), density(c, ph, fe_)}, faces, nfaces);
    }
    stream(c);
  }

  CompContext& cx_;
  const GLB_T& glb_;
  int32_t nk_;
  bool three_;
  double fs_, fe_, dtsub_;
  double* work_ = nullptr;  ///< nk_ values of the context's work array
};

double frac_start(int32_t s, int32_t nsub) { return static_cast<double>(s - 1) / nsub; }
double frac_end(int32_t s, int32_t nsub) { return static_cast<double>(s) / nsub; }

/// Column 2 to mole fractions, then column 2 into column 1. The mole numbers w / M are
/// kept in t (nk values) between the sum and the division.
void convert(Fmat<double>& w, Fmat<double>& x, const Fvec<double>& M, int32_t nk, double* t) {
  if (w.rows() < nk || x.rows() < nk || M.size() < nk) return;
  double* const w1 = w.column(1);
  double* const w2 = w.column(2);
  double* const x1 = x.column(1);
  double* const x2 = x.column(2);
  const double* const m = M.data();
  double sum = 0.0;
  for (int32_t k = 0; k < nk; ++k) {
    t[k] = w2[k] / m[k];
    sum += t[k];
  }
  if (sum != 0.0 && std::isfinite(sum)) {
    for (int32_t k = 0; k < nk; ++k) {
      const double xk = t[k] / sum;
      x2[k] = xk;
      x1[k] = xk;
      w1[k] = w2[k];
    }
  } else {
    std::copy(w2, w2 + nk, w1);
    std::copy(x2, x2 + nk, x1);
  }
}

CPTEL_T* component_at(CompContext& cx, int32_t pos) {
  if (pos < 1 || pos > cx.GEN.ORDER.size()) return nullptr;
  const int32_t n = cx.GEN.ORDER(pos);
  return n >= 1 && n <= cx.CPT.CPTEL.size() ? &cx.CPT.CPTEL(n) : nullptr;
}

void warn(const GLB_T& glb, std::string_view text) {
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, 6, glb, "     ", 0);
}

}  // namespace

void COMPTR_PIPE(int32_t s, int32_t nsub, double dtsub, CompContext& cx) {
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  Transport t(cx, frac_start(s, nsub), frac_end(s, nsub), dtsub);
  const int32_t n = std::min(comp.NCELL, comp.CELLS.size());
  if (n < 1 || cx.GLB.NFLUIDCOMP < 1) return;
  CPTCELL_T* left = t.neighbour(comp, comp.JUNL, true, false);
  CPTCELL_T* right = t.neighbour(comp, comp.JUNR, false, false);
  for (int32_t i = 1; i <= n; ++i) {
    const Face faces[2] = {{&comp.FACES(i), i == 1 ? left : &comp.CELLS(i - 1), true},
                           {&comp.FACES(i + 1), i == n ? right : &comp.CELLS(i + 1), false}};
    t.cell(comp.CELLS(i), faces, 2);
  }
}

void COMPTR_TEE(int32_t s, int32_t nsub, double dtsub, CompContext& cx) {
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  Transport t(cx, frac_start(s, nsub), frac_end(s, nsub), dtsub);
  if (comp.CELLS.size() < 1 || comp.FACES.size() < 3 || cx.GLB.NFLUIDCOMP < 1) return;
  const Face faces[3] = {{&comp.FACES(1), t.neighbour(comp, comp.JUNL, true, true), true},
                         {&comp.FACES(2), t.neighbour(comp, comp.JUNR, false, true), false},
                         {&comp.FACES(3), t.neighbour(comp, comp.JUNS, false, true), false}};
  t.cell(comp.CELLS(1), faces, 3);
}

void COMPTR_BREAK(int32_t s, int32_t nsub, double dtsub, CompContext& cx) {
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  const double fs = frac_start(s, nsub), fe = frac_end(s, nsub);
  Transport t(cx, fs, fe, dtsub);
  if (comp.CELLS.size() < 1 || comp.FACES.size() < 1 || cx.GLB.NFLUIDCOMP < 1) return;
  CPTCELL_T& c = comp.CELLS(1);
  const Face face = {&comp.FACES(1), t.neighbour(comp, comp.JUNL, true, false), true};
  const double alpbrk = comp.CFLUX(cflux::ALPBRK);
  const double oilbrk = comp.PHASE3.allocated() ? comp.PHASE3->OILBRK : 0.0;
  // A boundary cell may hold no phase mass of its own: take it from its void fraction.
  auto guarded = [&](Phase ph, double f) {
    const double r = density(c, ph, f);
    if (r > 0.0 || ph == Phase::WATER) return r;
    const auto share = [&](int32_t l) { return ph == Phase::GAS ? std::max(0.001, c.ALP(l)) : std::max(0.001, 1.0 - c.ALP(l)); };
    const Lev2<double>& rho = ph == Phase::GAS ? c.ROV : c.ROL;
    return share(1) * (1.0 - f) * rho(1) + share(2) * f * rho(2);
  };
  for (const Phase ph : {Phase::GAS, Phase::LIQUID, Phase::WATER}) {
    if (ph == Phase::WATER && !t.three_) continue;
    double reservoir = 0.0;
    if (ph == Phase::GAS) reservoir = alpbrk * at(c.ROV, fs);
    if (ph == Phase::LIQUID) reservoir = (t.three_ ? oilbrk : 1.0 - alpbrk) * at(c.ROL, fs);
    if (ph == Phase::WATER && c.PHASE3.allocated()) reservoir = (1.0 - alpbrk - oilbrk) * at(c.PHASE3->ROWAT, fs);
    // The neighbour term; the reservoir term always acts on the cell's own fractions.
    Face f1 = face;
    const bool open = face.beyond != nullptr;  // a closed face carries no reservoir flow either
    t.balance(c, ph, {guarded(ph, fs), guarded(ph, fe)}, &f1, open ? 1 : 0, open, reservoir);
  }
  t.stream(c);
}

bool COMPTR_SUBSTEPS(int32_t s, CompContext& cx, int32_t& nsub) {
  const GLB_T& glb = cx.GLB;
  const GEN_T& gen = cx.GEN;
  nsub = 1;
  if (s < 1 || s + 1 > gen.SYSFIRST.size()) return true;
  const bool three = glb.THREE_PHASE != 0;

  // Courant limit: no phase crosses more than half a cell in a sub-step.
  double dtc = glb.MAX_DT;
  for (int32_t pos = gen.SYSFIRST(s); pos < gen.SYSFIRST(s + 1); ++pos) {
    const CPTEL_T* c = component_at(cx, pos);
    if (c == nullptr) continue;
    const bool brk = is_type(*c, "BREAK"), tee = tee_like(*c);
    if (!brk && !tee && !is_type(*c, "PIPE ")) continue;
    const int32_t n = brk ? 1 : c->NCELL;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t i = tee ? 1 : k;
      const int32_t a = i, b = k + 1;
      if (b > c->FACES.size() || i > c->CELLS.size()) break;
      double v = 0.0;
      for (const int32_t f : {a, b}) {
        const CPTFACE_T& face = c->FACES(f);
        const double vw = three && face.PHASE3.allocated() ? face.PHASE3->VW(2) : 0.0;
        v = std::max({v, std::abs(face.VV(2)), std::abs(face.VL(2)), std::abs(vw)});
        if (!std::isfinite(face.VV(2)) || !std::isfinite(face.VL(2)) || !std::isfinite(vw)) {
          warn(glb, "*COMPTR* NON-FINITE VELOCITY: STEP REPEATED");
          return false;
        }
      }
      if (v > 0.0) dtc = std::min(dtc, 0.5 * c->CELLS(i).DX / v);
    }
  }

  if (glb.DELT > dtc) {
    const double ratio = glb.DELT / dtc;
    if (!std::isfinite(ratio) || ratio + 1.0 >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
      warn(glb, "*COMPTR* TOO MANY COMPOSITION SUB-STEPS: STEP REPEATED");
      return false;
    }
    nsub = static_cast<int32_t>(ratio) + 1;
  }
  return true;
}

bool COMPTR(int32_t s, CompContext& cx) {
  GLB_T& glb = cx.GLB;
  GEN_T& gen = cx.GEN;
  cx.missing_warned = 0;
  if (s < 1 || s + 1 > gen.SYSFIRST.size()) return true;
  const int32_t first = gen.SYSFIRST(s), past = gen.SYSFIRST(s + 1);
  const bool three = glb.THREE_PHASE != 0;
  auto comp_at = [&](int32_t pos) { return component_at(cx, pos); };
  int32_t nsub = 1;
  if (!COMPTR_SUBSTEPS(s, cx, nsub)) return false;
  const double dtsub = glb.DELT / nsub;

  const int32_t nk = glb.NFLUIDCOMP;
  double* const t = cx.work(nk);
  const int32_t saved = cx.CPT.CURRENT;
  for (int32_t sub = 1; sub <= nsub; ++sub) {
    for (int32_t pos = first; pos < past; ++pos) {
      const CPTEL_T* c = comp_at(pos);
      if (c == nullptr) continue;
      cx.CPT.CURRENT = gen.ORDER(pos);
      if (is_type(*c, "BREAK")) COMPTR_BREAK(sub, nsub, dtsub, cx);
      else if (is_type(*c, "PIPE ")) COMPTR_PIPE(sub, nsub, dtsub, cx);
      else if (is_type(*c, "TEE  ")) COMPTR_TEE(sub, nsub, dtsub, cx);
      else if (is_type(*c, "SEPAR")) COMPTR_SEPAR(sub, nsub, dtsub, cx);
    }
    if (nk < 1) continue;
    for (int32_t pos = first; pos < past; ++pos) {
      CPTEL_T* c = comp_at(pos);
      if (c == nullptr) continue;
      int32_t n = 0;
      if (is_type(*c, "BREAK")) n = 1;
      else if (is_type(*c, "PIPE ")) n = c->NCELL;
      else if (tee_like(*c)) n = 1;
      n = std::min(n, c->CELLS.size());
      for (int32_t i = 1; i <= n; ++i) {
        CPTCELL_T& cell = c->CELLS(i);
        convert(cell.STRMCONC, cell.STRCONC, glb.MWARRAY, nk, t);
        convert(cell.GASMCONC, cell.GASCONC, glb.MWARRAY, nk, t);
        convert(cell.OILMCONC, cell.OILCONC, glb.MWARRAY, nk, t);
        if (three && cell.PHASE3.allocated())
          convert(cell.PHASE3->WATMCONC, cell.PHASE3->WATCONC, glb.MWARRAY, nk, t);
      }
    }
  }
  cx.CPT.CURRENT = saved;
  return true;
}

}  // namespace vtd::post
