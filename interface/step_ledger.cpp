#include "interface/step_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/messages.h"
#include "components/end_geometry.h"
#include "components/junction_geometry.h"
#include "end_state.h"
#include "engine.h"
#include "interface/state.h"
#include "platform/system.h"
#include "solver/donor_rule.h"

namespace vtd::interface {

namespace {

constexpr const char* PHASE_NAMES[3] = {"gas", "oil", "water"};

bool branched(const CPTEL_T& c) noexcept { return c.CTYPE.view() == "TEE  " || c.CTYPE.view() == "SEPAR"; }

/// Mass (e = 0) or energy (e = 1) macroscopic density of phase p (0 gas, 1 oil, 2 water)
/// of a cell at a level.
double density_of(const CPTCELL_T& c, int32_t p, int32_t e, int32_t level) noexcept {
  switch (p) {
    case 0: return e == 0 ? c.ARV(level) : c.AREV(level);
    case 1: return e == 0 ? c.ARL(level) : c.AREL(level);
    default: return e == 0 ? c.PHASE3->ARW(level) : c.PHASE3->AREW(level);
  }
}
/// New velocity of phase p at a face and whether its donor is the cell on its left.
double velocity_of(const CPTFACE_T& f, int32_t p, bool& left_donor) noexcept {
  switch (p) {
    case 0: left_donor = f.IUPV(2) == 0; return f.VV(2);
    case 1: left_donor = f.IUPL(2) == 0; return f.VL(2);
    default: left_donor = f.PHASE3->IUPW(2) == 0; return f.PHASE3->VW(2);
  }
}

bool boundary_end(int32_t code) noexcept { return code == components::end_code::FILL || code == components::end_code::BREAK; }

/// What crossed a face next to a boundary in the step. The boundary lies on the left of
/// the face (outer_left) or on its right; `inside` is the component's cell next to it,
/// `column` the boundary's end-state column.
void boundary_face(StepBalance& s, const CPTFACE_T& f, const CPTCELL_T& inside, const GEN_T& gen, int32_t column,
                   bool outer_left, double dt) {
  static constexpr int32_t OLD_ROWS[3][2] = {{bd_row::ARV_OLD, bd_row::AREV_OLD},
                                             {bd_row::ARL_OLD, bd_row::AREL_OLD},
                                             {bd_row::ARW_OLD, bd_row::AREW_OLD}};
  for (int32_t p = 0; p < s.phases; ++p) {
    bool left_donor = true;
    const double v = velocity_of(f, p, left_donor);
    // In or out by the way the phase moves, its mass and its energy alike: an internal
    // energy below the tables' reference is negative, and a phase leaving at such a state
    // carries a negative energy out, not one in.
    const bool entering = outer_left ? v >= 0.0 : v <= 0.0;
    for (int32_t e = 0; e < 2; ++e) {
      const bool donor_outside = left_donor == outer_left;
      // A cell lets its mass and energy go by the transport rule the step made (its donor
      // density); a boundary gives its old density.
      const double donor =
          donor_outside ? gen.BD(OLD_ROWS[p][e], column)
                        : solver::donor_density(solver::theta_of(inside), density_of(inside, p, e, 1),
                                                density_of(inside, p, e, 2));
      const double along = f.FA * v * donor * dt;  // in the face's positive direction
      const double into = outer_left ? along : -along;
      if (entering)
        s.in[p][e] += into;
      else
        s.out[p][e] -= into;
    }
  }
}

/// A number in the shortest form that reads back as the same double.
void put(std::string& line, double v) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  line += ',';
  line.append(buf, r.ptr);
}

std::string quoted(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return q + "\"";
}

std::string header(int32_t nph) {
  std::string h = "instance,NSTEP,TIMET,DELT,iterations,attempts,reasons";
  for (int32_t p = 0; p < nph; ++p)
    for (const char* q : {"mass_before", "mass_after", "in", "out", "transfer", "merged"})
      h += std::string(",") + PHASE_NAMES[p] + "_" + q;
  for (int32_t p = 0; p < nph; ++p)
    for (const char* q : {"energy_before", "energy_after", "energy_in", "energy_out"})
      h += std::string(",") + PHASE_NAMES[p] + "_" + q;
  h += ",wall_heat";
  for (int32_t p = 0; p < nph; ++p) h += std::string(",") + PHASE_NAMES[p] + "_energy_residual";
  for (int32_t p = 0; p < nph; ++p) h += std::string(",") + PHASE_NAMES[p] + "_residual";
  return h + "\n";
}

}  // namespace

StepBalance step_balance(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) {
  StepBalance s;
  s.phases = glb.THREE_PHASE != 0 ? 3 : 2;
  const double dt = glb.DELT;
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  for (int32_t n = 1; n <= ncomp; ++n) {
    const CPTEL_T& c = cpt.CPTEL(n);
    if (!components::holds_fluid(c)) continue;
    const int32_t last = std::min(c.NCELL, c.CELLS.size());
    // A tee's or separator's side cell is a copy of its junction cell made at set-up and
    // never stepped: it holds none of the network's fluid (counted, it would add the
    // vessel's start mass a second time).
    const int32_t copy = branched(c) ? components::main_cells(c) + 1 : 0;
    for (int32_t i = 1; i <= last; ++i) {
      if (i == copy) continue;
      const CPTCELL_T& x = c.CELLS(i);
      for (int32_t p = 0; p < s.phases; ++p)
        for (int32_t e = 0; e < 2; ++e) {
          s.before[p][e] += x.VOL * density_of(x, p, e, 1);
          s.after[p][e] += x.VOL * density_of(x, p, e, 2);
        }
      s.gam += x.GAM;
    }
    if (last < 1) continue;
    // The faces next to an inlet or an outlet: the left end, the main line's right end,
    // and a branched component's side end (taken with the boundary beyond its last cell).
    const bool tee = branched(c);
    const int32_t m = components::main_cells(c);
    const int32_t code_l = components::end_flag(c, 1);
    const int32_t code_r = components::end_flag(c, 2);
    auto column_ok = [&](int32_t col) { return col >= 1 && col <= gen.BD.cols(); };
    if (boundary_end(code_l) && column_ok(c.JCOL(1)) && c.FACES.size() >= 1)
      boundary_face(s, c.FACES(1), c.CELLS(1), gen, c.JCOL(1), true, dt);
    if (boundary_end(code_r) && column_ok(c.JCOL(2)) && m >= 1 && m <= last && m + 1 <= c.FACES.size())
      boundary_face(s, c.FACES(m + 1), c.CELLS(m), gen, c.JCOL(2), false, dt);
    // The side face leaves the junction cell, which is its donor for outflow.
    const int32_t jcell = tee ? c.JCELL3() : 0;
    const int32_t side = tee ? components::side_face(c) : 0;
    if (tee && boundary_end(c.IENDT(3)) && column_ok(c.JCOL3()) && side <= c.FACES.size() && jcell >= 1 &&
        jcell <= last)
      boundary_face(s, c.FACES(side), c.CELLS(jcell), gen, c.JCOL3(), false, dt);
  }
  // A separator's carry-over moves mass between the phases after the outlets took their
  // share of the step at the split the step solved: its move is transfer, and what it
  // changed of the outflow read from the state did not leave.
  const STEP_ACCOUNT_T& account = engine().STEP_ACCOUNT;
  for (int32_t p = 0; p < s.phases; ++p) {
    s.carried[p] = account.CARRIED(p + 1);
    s.out[p][0] -= account.CARRIED_OUTFLOW(p + 1);
  }
  return s;
}

StepLedger::~StepLedger() {
  if (file_ != nullptr) std::fclose(file_);
}

void StepLedger::setup(const GLB_T& glb) {
  if (read_) return;
  read_ = true;
  const std::optional<std::string> path = platform::get_env("VTD_STEP_LEDGER");
  if (!path || path->empty()) return;
  // Like the engine's run files: never through a symbolic link.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  file_ = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (file_ == nullptr) {
    if (fd >= 0) ::close(fd);
    WARNING_LINE("STEP LEDGER: CANNOT OPEN " + *path + "; NO LEDGER IS WRITTEN", glb);
  }
}

void StepLedger::attempt_failed(std::string_view reason) {
  if (!reasons_.empty()) reasons_ += " | ";
  reasons_ += reason;
}

void StepLedger::accepted(int32_t instance, INSTANCE_RECORD& rec, int32_t iterations, int32_t attempts) {
  const GLB_T& g = rec.GLB;
  const int32_t nph = g.THREE_PHASE != 0 ? 3 : 2;
  if (header_phases_ != nph) {
    std::fputs(header(nph).c_str(), file_);
    header_phases_ = nph;
  }
  const StepBalance s = step_balance(rec.GLB, rec.GEN, rec.CPT);
  const Farr<double, 3>& merged = engine().STEP_ACCOUNT.MERGED;
  // What left is read from the state, less what a separator's carry-over changed of that
  // reading after the outlets had taken their share; the carry-over's move is in transfer().

  std::string line = std::to_string(instance) + "," + std::to_string(g.NSTEP);
  put(line, g.TIMET);
  put(line, g.DELT);
  // Appended piece by piece: `line += "," + std::to_string(...)` makes g++ 12 at -O3 report
  // a false -Wrestrict on the inlined operator+ of a literal and a temporary string.
  line.append(",").append(std::to_string(iterations)).append(",").append(std::to_string(attempts));
  line.append(",").append(quoted(reasons_));
  for (int32_t p = 0; p < nph; ++p) {
    put(line, s.before[p][0]);
    put(line, s.after[p][0]);
    put(line, s.in[p][0]);
    put(line, s.out[p][0]);
    put(line, s.transfer(p));
    put(line, merged(p + 1));
  }
  for (int32_t p = 0; p < nph; ++p) {
    put(line, s.before[p][1]);
    put(line, s.after[p][1]);
    put(line, s.in[p][1]);
    put(line, s.out[p][1]);
  }
  put(line, g.QWALL_IN * g.DELT);
  for (int32_t p = 0; p < nph; ++p) put(line, s.after[p][1] - s.before[p][1] - s.in[p][1] + s.out[p][1]);
  for (int32_t p = 0; p < nph; ++p) put(line, s.mass_residual(p));
  line += '\n';
  std::fputs(line.c_str(), file_);
  // Every row reaches the file at once: the ledger is read most after a run that failed.
  std::fflush(file_);
}

StepLedger& step_ledger() noexcept { return state().ledger; }

}  // namespace vtd::interface
