#include "solver/elimination.h"

#include <cmath>

namespace vtd::solver {

namespace {

// Rows of the scratch coefficients.
constexpr int32_t ROW_D = 1;
constexpr int32_t ROW_R = 2;
constexpr int32_t ROW_L = 3;
constexpr int32_t ROW_S = 4;

/// The system's matrix in the leading nj * nj words of GEN.AOU, column-major with leading
/// dimension nj. Kept here until the view of a system's matrix is shared with the network
/// pressure solve.
struct SystemMatrix {
  Fspan<double> words;
  int32_t nj;
  double& operator()(int32_t i, int32_t j) const noexcept { return words(i + (j - 1) * nj); }
};

bool bad(double x) noexcept { return !std::isfinite(x); }

/// The words of the component and the arrays fit each other (nothing is indexed outside).
bool fits(const CPTEL_T& comp, CURCOMP_T& cur, int32_t nc, const Fspan<double>& aou, int32_t nj,
          const Fvec<double>& dvb, const EliminationWork& work, const Fspan<CellResponse>& responses) noexcept {
  const int32_t j1 = cur.ICELL1();
  if (j1 < 1 || nc < j1 || nc > comp.CELLS.size() || nc + 1 > comp.FACES.size()) return false;
  if (responses.size() < nc) return false;
  if (work.coef.rows() < ROW_S || work.coef.cols() < nc) return false;
  const int32_t side = cur.JCELLC();
  if (side != 0 && (side < j1 || side > nc)) return false;
  if (nj == 0) return true;
  if (nj < 0 || static_cast<int64_t>(aou.size()) < static_cast<int64_t>(nj) * nj) return false;
  const int32_t ends[3][2] = {{cur.JIDXL(), cur.IROWL()}, {cur.JIDXR(), cur.IROWR()}, {cur.JIDXS(), cur.IROWS()}};
  for (const auto& [jidx, irow] : ends) {
    if (jidx < 0 || jidx > nj) return false;
    if (jidx != 0 && (irow < 1 || irow > dvb.size())) return false;
  }
  return !(cur.JIDXS() != 0 && side == 0);  // a side junction needs a side cell
}

/// One component's elimination: its words, the scratch coefficients, and the row entries
/// that it adds to the network system once everything is known to be finite.
class Elimination {
 public:
  Elimination(CPTEL_T& comp, CURCOMP_T& cur, int32_t nc, EliminationWork& work, Fspan<CellResponse> responses) noexcept
      : comp_(comp), cur_(cur), w_(work.coef), r_(responses), J_(cur.ICELL1()), nc_(nc), side_(cur.JCELLC()),
        kendl_(cur.KENDL()), kendr_(cur.KENDR()), side_break_(side_ != 0 && side_ == J_ && cur.JIDXS() == 0 && cur.KENDS() == 2) {}

  /// D, R, L, S of every main-line cell into the scratch.
  void load() noexcept {
    for (int32_t k = J_; k <= nc_; ++k) {
      const CellResponse& r = r_(k);
      D(k) = comp_.CELLS(k).DP;
      R(k) = r.right;
      L(k) = r.left;
      S(k) = k == side_ ? r.side : 0.0;  // only the side cell couples to the side face
    }
  }

  /// The known pressure change of a BREAK beyond an end enters the end cell's constant.
  void break_ends(const END_STATE& left, const END_STATE& right, const END_STATE* side) noexcept {
    if (kendl_ == 2) D(J_) = D(J_) + (left(bd_row::P_NEW) - left(bd_row::P_OLD)) * L(J_);
    if (kendr_ == 2) D(nc_) = D(nc_) + (right(bd_row::P_NEW) - right(bd_row::P_OLD)) * R(nc_);
    if (side_break_ && side != nullptr)
      D(side_) = D(side_) + ((*side)(bd_row::P_NEW) - (*side)(bd_row::P_OLD)) * S(side_);
  }

  /// The first cell: a BREAK's coupling enters its diagonal, and so does the second
  /// cell's (or, in a single-cell component, a BREAK on the right). False at a zero or
  /// non-finite denominator.
  [[nodiscard]] bool first_cell() noexcept {
    const bool single = J_ == nc_;
    const double Lc = kendl_ == 2 ? L(J_) : 0.0;
    const double Rc = (single && kendr_ != 2) ? 0.0 : R(J_);
    // A side on a BREAK: its face's coupling enters the junction cell's diagonal too.
    const bool side_break = side_break_;
    const double den = 1.0 + KL(J_) * Lc + KR(J_) * Rc + (side_break ? S(J_) : 0.0);
    if (den == 0.0 || bad(den)) return false;
    const double m = 1.0 / den;
    D(J_) = D(J_) * m;
    R(J_) = (single && kendr_ == 2) ? 0.0 : R(J_) * m * (single ? 1.0 : KL(J_ + 1));
    L(J_) = kendl_ == 2 ? 0.0 : L(J_) * m;
    if (J_ == side_) S(J_) = side_break ? 0.0 : S(J_) * m;
    return true;
  }

  /// Forward sweep along the main line behind the first cell. A right end that is not a
  /// BREAK stays out of the last diagonal; its response is restored after the sweep.
  /// False at a zero or non-finite denominator.
  [[nodiscard]] bool forward_sweep() noexcept {
    const double r_end = kendr_ != 2 ? R(nc_) : 0.0;
    if (kendr_ != 2) R(nc_) = 0.0;
    double m = 0.0;
    for (int32_t k = J_ + 1; k <= nc_; ++k) {
      const double q = KR(k - 1) * L(k);
      const double b = k < nc_ ? KR(k) : (kendr_ == 2 ? KR(nc_) : 1.0);
      const double den = 1.0 + KL(k) * L(k) + b * R(k) - R(k - 1) * q;
      if (den == 0.0 || bad(den)) return false;
      m = 1.0 / den;
      D(k) = (D(k - 1) * q + D(k)) * m;
      L(k) = L(k - 1) * q * m;
      if (k < nc_) R(k) = KL(k + 1) * R(k) * m;
      if (side_ != 0 && k >= side_) S(k) = (S(k - 1) * q + S(k)) * m;
    }
    R(nc_) = kendr_ != 2 ? r_end * m : 0.0;
    return true;
  }

  /// Back substitution: every cell in terms of the end differences only.
  void back_substitute() noexcept {
    for (int32_t k = nc_ - 1; k >= J_; --k) {
      const double r = R(k);
      D(k) = D(k) + r * D(k + 1);
      L(k) = L(k) + r * L(k + 1);
      R(k) = r * R(k + 1);
      if (side_ != 0) S(k) = S(k) + r * S(k + 1);
    }
  }

  [[nodiscard]] bool coefficients_finite() noexcept {
    for (int32_t k = J_; k <= nc_; ++k)
      if (bad(D(k)) || bad(R(k)) || bad(L(k)) || bad(S(k))) return false;
    return true;
  }

  /// The entries of the component's rows: the right row with the last cell's
  /// coefficients and the right end's stiffening, the side row with the side cell's, the
  /// left row with the first cell's and the left end's stiffening. False when one is
  /// not finite.
  [[nodiscard]] bool form_rows() noexcept {
    const double sgnl = cur_.SGNL(), sgnr = cur_.SGNR();
    const double Fr = KR(nc_);
    right_ = {sgnr * D(nc_) * Fr, -(R(nc_) * Fr), sgnl * sgnr * L(nc_) * Fr, -sgnr * S(nc_) * Fr};
    const int32_t s = side_ != 0 ? side_ : J_;
    side_row_ = {D(s), sgnl * L(s), -sgnr * R(s), -S(s)};
    const double Fl = KL(J_);
    left_ = {-(sgnl * D(J_) * Fl), sgnl * sgnr * R(J_) * Fl, -(L(J_) * Fl), sgnl * S(J_) * Fl};
    for (const Row* row : {&right_, &side_row_, &left_})
      for (double x : {row->rhs, row->a, row->b, row->c})
        if (bad(x)) return false;
    return true;
  }

  /// D'' into the cells' DP, R'', L'' (and S'' with a side cell) into their response slots.
  void write_cells() noexcept {
    for (int32_t k = J_; k <= nc_; ++k) {
      CellResponse& r = r_(k);
      comp_.CELLS(k).DP = D(k);
      r.right = R(k);
      r.left = L(k);
      if (side_ != 0) r.side = S(k);
    }
  }

  /// The component's rows into the system: the owner of a junction clears its
  /// right-hand side first; every entry is added (a junction row may hold entries of two
  /// components that share two junctions).
  void add_rows(const SystemMatrix& A, Fvec<double>& dvb) noexcept {
    const int32_t jl = cur_.JIDXL(), jr = cur_.JIDXR(), js = cur_.JIDXS();
    if (kendl_ == 1 && jl != 0) dvb(cur_.IROWL()) = 0.0;
    if (kendr_ == 1 && jr != 0) dvb(cur_.IROWR()) = 0.0;
    if (cur_.KENDS() == 1 && js != 0) dvb(cur_.IROWS()) = 0.0;
    if (jr != 0) {
      dvb(cur_.IROWR()) += right_.rhs;
      A(jr, jr) += right_.a;
      if (jl != 0) A(jr, jl) += right_.b;
      if (js != 0) A(jr, js) += right_.c;
    }
    if (js != 0) {
      dvb(cur_.IROWS()) += side_row_.rhs;
      if (jl != 0) A(js, jl) += side_row_.a;
      if (jr != 0) A(js, jr) += side_row_.b;
      A(js, js) += side_row_.c;
    }
    if (jl != 0) {
      dvb(cur_.IROWL()) += left_.rhs;
      if (jr != 0) A(jl, jr) += left_.a;
      A(jl, jl) += left_.b;
      if (js != 0) A(jl, js) += left_.c;
    }
  }

 private:
  /// A row's right-hand side term and its three matrix entries, in the order they are added.
  struct Row {
    double rhs = 0.0, a = 0.0, b = 0.0, c = 0.0;
  };

  double& D(int32_t k) noexcept { return w_(ROW_D, k); }
  double& R(int32_t k) noexcept { return w_(ROW_R, k); }
  double& L(int32_t k) noexcept { return w_(ROW_L, k); }
  double& S(int32_t k) noexcept { return w_(ROW_S, k); }
  double KL(int32_t f) noexcept { return coupling_weight(comp_.FACES(f), fflag::KSTIFL); }
  double KR(int32_t f) noexcept { return coupling_weight(comp_.FACES(f), fflag::KSTIFR); }

  CPTEL_T& comp_;
  CURCOMP_T& cur_;
  Fmat<double>& w_;
  Fspan<CellResponse> r_;
  const int32_t J_, nc_, side_, kendl_, kendr_;
  const bool side_break_;  ///< the side ends on a BREAK (no side junction)
  Row right_, side_row_, left_;
};

}  // namespace

int32_t CellResponses::size_for(const CPT_T& cpt) noexcept {
  const int32_t n = cpt.CPTEL.size();
  if (first_slot.allocate(n) != 0) return 1;
  int32_t count = 0;
  for (int32_t k = 1; k <= n; ++k) {
    first_slot(k) = count;
    count += cpt.CPTEL(k).CELLS.size() + 1;
  }
  if (slots.allocate(count) != 0) {
    first_slot.deallocate();
    return 1;
  }
  return 0;
}

bool CellResponses::sized_for(const CPT_T& cpt) const noexcept {
  const int32_t n = cpt.CPTEL.size();
  if (!first_slot.allocated() || first_slot.size() != n) return false;
  int32_t count = 0;
  for (int32_t k = 1; k <= n; ++k) {
    if (first_slot(k) != count) return false;
    count += cpt.CPTEL(k).CELLS.size() + 1;
  }
  return slots.size() == count;
}

BreakEnds BreakEnds::of(CURCOMP_T& cur, int32_t nc, const END_STATE& left, const END_STATE& right,
                        const END_STATE* side) noexcept {
  BreakEnds e;
  const int32_t j = cur.ICELL1();
  const auto change = [](const END_STATE& s) { return s(bd_row::P_NEW) - s(bd_row::P_OLD); };
  if (cur.KENDL() == 2) {
    e.first = j;
    e.dp_left = change(left);
  }
  if (cur.KENDR() == 2) {
    e.last = nc;
    e.dp_right = change(right);
  }
  // A side on a BREAK couples as the elimination takes it: at a junction cell that is the first.
  if (side != nullptr && cur.JCELLC() == j && cur.JIDXS() == 0 && cur.KENDS() == 2) {
    e.side_cell = j;
    e.dp_side = change(*side);
  }
  return e;
}

double BreakEnds::break_cell_change(const CPTEL_T& comp, int32_t k, double d, double r, double l,
                                    double s) const noexcept {
  double num = d, den = 1.0;
  if (k == last) {
    num += r * dp_right;
    den += coupling_weight(comp.FACES(k), fflag::KSTIFR) * r;
  }
  if (k == first) {
    num += l * dp_left;
    den += coupling_weight(comp.FACES(k), fflag::KSTIFL) * l;
  }
  if (k == side_cell) {
    num += s * dp_side;
    den += s;
  }
  return den != 0.0 ? num / den : d;  // a zero denominator fails the elimination itself
}

bool eliminate_and_assemble(CPTEL_T& comp, const END_STATE& left, const END_STATE& right, CURCOMP_T& cur,
                            int32_t nc, Fspan<double> aou, int32_t nj, Fvec<double>& dvb,
                            EliminationWork& work, Fspan<CellResponse> responses, const END_STATE* side) noexcept {
  if (!fits(comp, cur, nc, aou, nj, dvb, work, responses)) return false;
  Elimination e(comp, cur, nc, work, responses);
  e.load();
  e.break_ends(left, right, side);
  if (!e.first_cell()) return false;
  if (cur.ICELL1() < nc) {  // a single-cell component (every TEE/SEPAR) is done here
    if (!e.forward_sweep()) return false;
    e.back_substitute();
  }
  if (!e.coefficients_finite()) return false;
  if (nj != 0 && !e.form_rows()) return false;
  e.write_cells();
  if (nj != 0) e.add_rows(SystemMatrix{aou, nj}, dvb);
  return true;
}

}  // namespace vtd::solver
