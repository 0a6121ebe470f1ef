// A small network as the network builder leaves it, made without the host: FILL, PIPE(n),
// TEE, SEPAR and BREAK components joined end to end in one or more systems, two or three
// phases. It fills exactly what the builder leaves for the component initialisation (the
// component records, their cells and faces through CPT_CELL_ALLOC, the junction table,
// the order and the per-system words, and the network arrays in the shapes the set-up
// pass gives them). Each case changes what it needs afterwards, or through override().
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cpt.h"
#include "instance.h"
#include "base/utilities.h"

namespace vtd::test {

/// Ends of a component: a FILL or BREAK has only the one it meets its neighbour with.
enum class End : int32_t { LEFT = 1, RIGHT = 2, SIDE = 3 };

class NetworkFixture {
 public:
  explicit NetworkFixture(int32_t nphase = 2) : nphase_(nphase) { systems_.emplace_back(); }

  // Components, numbered in the order they are added; each joins the current system.
  int32_t fill(int32_t iftype) { return add("FILL ", 0, iftype); }
  int32_t pipe(int32_t ncells) { return add("PIPE ", ncells, 0); }
  int32_t tee() { return add("TEE  ", 2, 0); }
  int32_t separ() { return add("SEPAR", 2, 0); }
  int32_t brk() { return add("BREAK", 0, 0); }
  /// A VALVE of n cells, built like a pipe, whose valve sits at face ivloc: fully open
  /// (AVFULL, HDFULL the bore's area and diameter, AVFRAC and STEMFR 1) and of valve type
  /// 0 (no table action), with empty tables, until a case sets its tables and type.
  int32_t valve(int32_t ncells, int32_t ivloc) {
    const int32_t n = add("VALVE", ncells, 0);
    valve_faces_.emplace_back(n, ivloc);
    return n;
  }
  /// A signal variable in the next slot of the control storage GEN.CNTL: identifier id,
  /// type code (0 problem time), owning component, and its previous and current values.
  void signal_variable(int32_t id, int32_t type, double previous, double current, int32_t component = 0) {
    signals_.push_back({id, type, component, previous, current});
  }
  /// A component of any type name (five characters), built like a pipe of n cells.
  int32_t other(const std::string& ctype, int32_t ncells) { return add(ctype, ncells, 0); }
  /// Later components belong to a new system.
  void new_system() { systems_.emplace_back(); }

  /// Joins end ea of component a with end eb of component b by a new junction; returns
  /// its number (1, 2, ... in the order of the joins).
  int32_t join(int32_t a, End ea, int32_t b, End eb) {
    joins_.push_back({a, ea, b, eb});
    return static_cast<int32_t>(joins_.size());
  }
  /// Joins each component's right end (a FILL's only end) to the next one's left end (a
  /// BREAK's only end).
  void chain(std::initializer_list<int32_t> comps) {
    const std::vector<int32_t> c(comps);
    for (std::size_t k = 1; k < c.size(); ++k) join(c[k - 1], End::RIGHT, c[k], End::LEFT);
  }
  /// A change made to component n once it is built.
  void override(int32_t n, std::function<void(CPTEL_T&)> change) { overrides_.emplace_back(n, std::move(change)); }

  // Values given to every pipe-like cell and face.
  double diameter = 0.2;     ///< [m]
  double dx = 10.0;          ///< [m]
  double pressure = 50e5;    ///< [Pa]
  double temperature = 300;  ///< [K]
  double void_fraction = 0.5;
  double oil_fraction = 0.3; ///< three-phase runs
  double vl = 1.0, vv = 3.0, vw = 0.8;  ///< [m/s]

  /// Builds the network into rec as the set-up pass and the network builder leave it.
  void build(INSTANCE_RECORD& rec) const {
    GLB_T& glb = rec.GLB;
    GEN_T& gen = rec.GEN;
    const int32_t ncomp = static_cast<int32_t>(comps_.size());
    const int32_t njun = static_cast<int32_t>(joins_.size());
    int32_t nboundary = 0;
    for (const Comp& c : comps_) nboundary += boundary(c.ctype) ? 1 : 0;

    glb.NPHASE = nphase_;
    glb.THREE_PHASE = nphase_ == 3 ? 1 : 0;
    glb.NCOMP = ncomp;
    glb.NJUN = njun;
    glb.NNB = ncomp - nboundary;
    glb.NUNK = std::max(1, njun - nboundary);
    glb.NSYS = static_cast<int32_t>(systems_.size());
    glb.INPUT_DONE = 1;
    if (glb.THREE_PHASE != 0) glb.PHASE3.allocate();
    // One row per component end; the next free row follows them (2 NJUN + 1 when every
    // end is joined).
    int32_t nrows = 0;
    for (const Comp& c : comps_) nrows += boundary(c.ctype) ? 1 : (c.ctype == "TEE  " || c.ctype == "SEPAR") ? 3 : 2;
    rec.HOST_OPTIONS.NJUNROW = nrows + 1;

    const int32_t N = glb.NUNK;
    gen.JSEQ.allocate(njun);
    gen.IJVS.allocate(njun);
    gen.IDPCV.allocate(njun);
    gen.NBR.allocate(ncomp);
    gen.IJN.allocate(2 * ncomp);
    gen.IVCON.allocate(ncomp);
    gen.DVB.allocate(N);
    gen.DREV.allocate(N);
    gen.DREL.allocate(N);
    gen.VSI.allocate(njun);
    gen.BD.allocate(END_STATE_ROWS, njun);
    gen.ORDER.allocate(ncomp);
    gen.JUN.allocate(4, std::max(nrows, 2 * njun));
    gen.IOU.allocate(3, glb.NNB);
    gen.DRL.allocate(N);
    gen.DRV.allocate(N);
    gen.OD.allocate(2 * nphase_, N);
    gen.AOL.allocate(N, N + 1);
    gen.AOV.allocate(N, N);
    gen.AOU.allocate(N, N);
    if (glb.THREE_PHASE != 0) {
      gen.DRW.allocate(N);
      gen.DREW.allocate(N);
      gen.AOW.allocate(N, N);
      gen.LWW.allocate(N);
    }

    rec.CPT.CPTEL.allocate(ncomp);
    for (int32_t n = 1; n <= ncomp; ++n) make_component(rec, n);
    fill_junctions(rec);
    fill_order(rec);
    for (const auto& [n, ivloc] : valve_faces_) equip_valve(rec.CPT.CPTEL(n), ivloc);
    fill_signal_variables(gen);
    rec.CPT.CURRENT = 1;
    for (const auto& [n, change] : overrides_) change(rec.CPT.CPTEL(n));
  }

  [[nodiscard]] static bool boundary(const std::string& ctype) { return ctype == "FILL " || ctype == "BREAK"; }

 private:
  struct Comp {
    std::string ctype;
    int32_t ncells;
    int32_t iftype;
    int32_t system;
  };
  struct Join {
    int32_t a;
    End ea;
    int32_t b;
    End eb;
  };

  int32_t add(const std::string& ctype, int32_t ncells, int32_t iftype) {
    comps_.push_back({ctype, ncells, iftype, static_cast<int32_t>(systems_.size())});
    const int32_t n = static_cast<int32_t>(comps_.size());
    systems_.back().push_back(n);
    return n;
  }

  void pipe_cells(CPTEL_T& c, int32_t ncells) const {
    const double area = 0.25 * 3.1415926535898 * diameter * diameter;
    for (int32_t i = 1; i <= ncells; ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      cell.DX = dx;
      cell.VOL = area * dx;
      cell.ALP(1) = cell.ALP(2) = cell.ALPST = void_fraction;
      cell.P(1) = cell.P(2) = pressure;
      cell.TL(1) = cell.TL(2) = temperature;
      cell.TV(1) = cell.TV(2) = temperature;
      cell.NWN = c.NWALL;
      cell.ROW(1) = 7850.0;
      cell.CPW(1) = 490.0;
      cell.CW(1) = 45.0;
      cell.DR(1) = 0.01;
      for (int32_t k = 1; k <= c.NWALL; ++k) {
        cell.LAYIX(k) = k;
        cell.TWN(k) = cell.TWO(k) = temperature;
      }
      cell.TOL = 280.0;
      cell.HOL = 10.0;
      if (nphase_ == 3) {
        CPTCELL_PHASE3_T& w = *cell.PHASE3;
        w.OILALP(1) = w.OILALP(2) = w.OILALPST = oil_fraction;
        w.TWAT(1) = w.TWAT(2) = temperature;
      }
    }
    for (int32_t i = 1; i <= ncells + 1; ++i) {
      CPTFACE_T& f = c.FACES(i);
      f.FA = area;
      f.HD = diameter;
      f.GRAV = 0.0;
      f.FRIC = 4.5e-5 / diameter;
      f.VL(1) = f.VL(2) = vl;
      f.VV(1) = f.VV(2) = vv;
      c.NFF(i) = 2;
      if (nphase_ == 3) f.PHASE3->VW(1) = f.PHASE3->VW(2) = vw;
    }
  }

  void make_component(INSTANCE_RECORD& rec, int32_t n) const {
    const Comp& def = comps_[static_cast<std::size_t>(n - 1)];
    CPTEL_T& c = rec.CPT.CPTEL(n);
    c.NUMCMP = n;
    c.CTYPE.assign(def.ctype);
    if (nphase_ == 3) c.PHASE3.allocate();
    if (boundary(def.ctype)) {
      c.NCELL = 0;
      c.NCELLA = 1;
      CPT_BOUNDARY_ALLOC(1, c, nphase_);
      CPTCELL_T& cell = c.CELLS(1);
      cell.P(1) = cell.P(2) = pressure;
      cell.TL(1) = cell.TL(2) = cell.TV(1) = cell.TV(2) = temperature;
      cell.ALP(1) = cell.ALP(2) = cell.ALPST = void_fraction;
      if (def.ctype == "FILL ") {
        c.IFTYPE = def.iftype;
        c.IFSIG = 0;
        c.NFTAB = 0;
        c.CREAL(creal::WFILL) = 2.5;
        // A three-phase FILL's oil fraction; two-phase cells have no water record.
        if (def.iftype == -8 && nphase_ == 3) cell.PHASE3->OILALP(1) = 1.0 - 0.2;
        if (def.iftype == -3 || def.iftype == -7) {
          c.FACES(1).VV(1) = 4.0;
          c.FACES(1).VL(1) = 0.0;
          c.FACES(1).VM(1) = 0.0;
        }
      } else {
        c.ITABOP = 0;
        c.NBTAB = 0;
        c.CFLUX(cflux::ALPBRK) = 1.0;
        if (nphase_ == 3) c.PHASE3->OILBRK = 0.4;
      }
      return;
    }
    c.NCELL = c.NCELLA = def.ncells;
    c.NWALL = c.NWALL2 = 2;
    CPT_CELL_ALLOC(def.ncells, c, nphase_);
    pipe_cells(c, def.ncells);
    if (def.ctype == "TEE  " || def.ctype == "SEPAR") {
      c.JCELL3() = 1;
      c.NCMAIN() = 1;
      c.NCSIDE() = 0;
      for (CPTCELL_T& cell : c.CELLS) cell.ICMARK = -1;
    }
  }

  /// Junction numbers into the component records, then one row of GEN.JUN per component
  /// end, in component order: left, right, side; a FILL's row is a right end, a BREAK's a
  /// left end.
  void fill_junctions(INSTANCE_RECORD& rec) const {
    Fvec<CPTEL_T>& cptel = rec.CPT.CPTEL;
    int32_t j = 0;
    for (const Join& jn : joins_) {
      ++j;
      for (const auto& [n, e] : {std::pair{jn.a, jn.ea}, std::pair{jn.b, jn.eb}}) {
        CPTEL_T& c = cptel(n);
        if (boundary(c.CTYPE.str()) || e == End::LEFT)
          c.JUNL = j;  // a boundary's only end
        else if (e == End::RIGHT)
          c.JUNR = j;
        else
          c.JUNS = j;
      }
    }
    GEN_T& gen = rec.GEN;
    int32_t row = 0;
    auto put = [&](int32_t junction, const CPTEL_T& c, int32_t flag) {
      ++row;
      gen.JUN(1, row) = junction;
      gen.JUN(2, row) = c.NUMCMP;
      gen.JUN(3, row) = interface::COMPONENT_TYPE_CODE(c.CTYPE.view());
      gen.JUN(4, row) = flag;
    };
    for (const CPTEL_T& c : cptel) {
      const std::string t = c.CTYPE.str();
      if (t == "FILL ") {
        put(c.JUNL, c, 1);
      } else if (t == "BREAK") {
        put(c.JUNL, c, 0);
      } else {
        put(c.JUNL, c, 0);
        put(c.JUNR, c, 1);
        if (t == "TEE  " || t == "SEPAR") put(c.JUNS, c, 1);
      }
    }
  }

  /// Per system its non-boundary components in the order added, then its FILL and BREAK
  /// components; the per-system words sized for the systems built.
  void fill_order(INSTANCE_RECORD& rec) const {
    GEN_T& gen = rec.GEN;
    const int32_t nsys = static_cast<int32_t>(systems_.size());
    gen.SYSFIRST.allocate(nsys + 1);
    gen.SYSIOU.allocate(nsys + 1);
    gen.SYSNJ.allocate(nsys);
    int32_t p = 0, col = 0, s = 0;
    for (const std::vector<int32_t>& sys : systems_) {
      ++s;
      gen.SYSFIRST(s) = p + 1;
      gen.SYSIOU(s) = col + 1;
      for (const bool boundaries : {false, true})
        for (const int32_t n : sys)
          if (boundary(comps_[static_cast<std::size_t>(n - 1)].ctype) == boundaries) {
            gen.ORDER(++p) = n;
            if (!boundaries) ++col;
          }
    }
    gen.SYSFIRST(nsys + 1) = p + 1;
    gen.SYSIOU(nsys + 1) = col + 1;
  }

  struct Signal {
    int32_t id;
    int32_t type;
    int32_t component;
    double previous;
    double current;
  };

  void equip_valve(CPTEL_T& c, int32_t ivloc) const {
    c.IVLOC() = ivloc;
    c.IVTYPE() = 0;
    c.IVSIG = 0;
    c.NVLOTB = c.NVLCTB = c.NVRFTB = 0;
    c.AVFULL() = 0.25 * 3.1415926535898 * diameter * diameter;
    c.HDFULL() = diameter;
    c.AVFRAC() = 1.0;
    c.STEMFR() = 1.0;
  }

  /// The header (used length, signal-variable count) and one seven-word entry per
  /// signal variable, from word 10 on.
  void fill_signal_variables(GEN_T& gen) const {
    if (signals_.empty()) return;
    const int32_t nsv = static_cast<int32_t>(signals_.size());
    gen.CNTL(1) = 9 + 7 * nsv;
    gen.CNTL(2) = nsv;
    int32_t first = 10;
    for (const Signal& sv : signals_) {
      gen.CNTL(first) = sv.id;
      gen.CNTL(first + 1) = sv.type;
      gen.CNTL(first + 2) = sv.component;
      gen.CNTL(first + 5) = sv.previous;
      gen.CNTL(first + 6) = sv.current;
      first += 7;
    }
  }

  std::vector<std::pair<int32_t, int32_t>> valve_faces_;
  std::vector<Signal> signals_;
  int32_t nphase_;
  std::vector<Comp> comps_;
  std::vector<std::vector<int32_t>> systems_;
  std::vector<Join> joins_;
  std::vector<std::pair<int32_t, std::function<void(CPTEL_T&)>>> overrides_;
};

}  // namespace vtd::test
