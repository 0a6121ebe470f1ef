// Component blocks of the state listing: inflows and outflows, pipes and valves, chosen by
// the legacy per-component type table of GLB (1 inflow, 2 outflow, 3 pipe, 4 valve; any
// other code writes nothing).
#include <algorithm>
#include <string>
#include <vector>

#include "base/flow_regime.h"
#include "keyword/slots.h"
#include "keyword/state_listing.h"
#include "keyword/store.h"

namespace vtd::keyword::detail {

namespace {

// Codes of the legacy type table; component_blocks passes over any other value.
enum LegacyType : int32_t { INFLOW = 1, OUTFLOW = 2, PIPE = 3, VALVE = 4 };

/// The cells and faces of a component that exist.
int32_t cells_of(const CPTEL_T& c) { return std::clamp(c.NCELL, 0, c.CELLS.size()); }
// One face more than cells, cut to the faces stored. NCELL 10 gives 11 when FACES holds at least
// 11, and a negative NCELL gives 0.
int32_t faces_of(const CPTEL_T& c) { return std::clamp(c.NCELL + 1, 0, c.FACES.size()); }

double oil_fraction(const CPTCELL_T& cell) {
  // Without a water record all the liquid is oil.
  return cell.PHASE3.allocated() ? cell.PHASE3->OILALP(2) : 1.0 - cell.ALP(2);
}
// Whatever is neither gas nor oil. Without a water record this is 1 - ALP - (1 - ALP), which is
// zero up to rounding.
double water_fraction(const CPTCELL_T& cell) { return 1.0 - cell.ALP(2) - oil_fraction(cell); }
// Water density and velocity fall back to 0 without a water record, so the water mass and the
// WATER_VELOCITY list are then zeros.
double water_density(const CPTCELL_T& cell) { return cell.PHASE3.allocated() ? cell.PHASE3->ROWAT(2) : 0.0; }
double water_velocity(const CPTFACE_T& face) { return face.PHASE3.allocated() ? face.PHASE3->VW(2) : 0.0; }

using CellValue = double (*)(const CPTCELL_T&);
using FaceValue = double (*)(const CPTFACE_T&);

/// A list of one value per cell, framed by the end cells of the components before and
/// after (null: none).
void cell_list(ListingUnit& u, std::string_view keyword, const CPTEL_T& c, CellValue f,
               const CPTEL_T* before = nullptr, const CPTEL_T* after = nullptr) {
  // Example: a neighbour before with 4 cells, c with 3 and a neighbour after with 2 give five
  // values. They are the before's cell 4, c's cells 1 to 3 and the after's cell 1. A neighbour
  // with no cells adds nothing.
  std::vector<double> v;
  if (before != nullptr && cells_of(*before) > 0) v.push_back(f(before->CELLS(cells_of(*before))));
  for (int32_t i = 1; i <= cells_of(c); ++i) v.push_back(f(c.CELLS(i)));
  if (after != nullptr && cells_of(*after) > 0) v.push_back(f(after->CELLS(1)));
  u.record(std::string(keyword) + "(");
  WRITE_REAL_LIST(u, v);
  u.record(")");
}

/// A list of one value per face, framed by the end faces of the components before and
/// after; the face after is seen from the other side, so its velocity turns sign.
void face_list(ListingUnit& u, std::string_view keyword, const CPTEL_T& c, FaceValue f,
               const CPTEL_T* before = nullptr, const CPTEL_T* after = nullptr) {
  std::vector<double> v;
  if (before != nullptr && faces_of(*before) > 0) v.push_back(f(before->FACES(faces_of(*before))));
  for (int32_t k = 1; k <= faces_of(c); ++k) v.push_back(f(c.FACES(k)));
  // The negation applies to whatever f returns, so every face list given an after neighbour flips
  // that one value.
  if (after != nullptr && faces_of(*after) > 0) v.push_back(-f(after->FACES(1)));
  u.record(std::string(keyword) + "(");
  WRITE_REAL_LIST(u, v);
  u.record(")");
}

void block_head(ListingUnit& u, const GLB_T& glb, const StringValue& name) {
  u.record("CONDITIONS_ENTRY(");
  u.record("SOURCE(");
  // The name is written as the store returns it; a name that was not read in comes back from the
  // store as blanks.
  u.record("\"" + std::string(name.view()) + "\"");
  u.record(")");
  u.record("TIMES(");
  u.record(format_e15_7e4(glb.TIMET_LAST));
  u.record(")");
}

/// Closes the last attribute, the entry and one level more.
void block_tail(ListingUnit& u) {
  // Callers leave their last attribute open (WATER_VELOCITY, FLOW_PATTERN, VALVE_AREA), so the
  // first closer ends it and the third closes the extra level.
  for (int k = 0; k < 3; ++k) u.record(")");
}

void fluid_lists(ListingUnit& u, const CPTEL_T& c, const CPTEL_T* before, const CPTEL_T* after) {
  // These six lists are shared by inflow, outflow and pipe blocks. Only pipes frame them with
  // neighbours; EKTIOF passes null for both.
  cell_list(u, "PRESSURE", c, [](const CPTCELL_T& x) { return x.P(2); }, before, after);
  cell_list(u, "GAS_FRACTION", c, [](const CPTCELL_T& x) { return x.ALP(2); }, before, after);
  cell_list(u, "OIL_FRACTION", c, oil_fraction, before, after);
  cell_list(u, "WATER_FRACTION", c, water_fraction, before, after);
  cell_list(u, "OIL_TEMPERATURE", c, [](const CPTCELL_T& x) { return x.TL(2); }, before, after);
  cell_list(u, "OIL_DENSITY", c, [](const CPTCELL_T& x) { return x.ROL(2); }, before, after);
}

void EKTIOF(ListingUnit& u, const GLB_T& glb, const CPTEL_T& c, int32_t code, int32_t occurrence, intptr_t log) {
  const bool inflow = code == INFLOW;
  // Each occurrence owns a slot pair, so the k-th inflow's name is at INFLOW_NAME + 2(k - 1);
  // occurrence 3 reads INFLOW_NAME + 4.
  block_head(u, glb,
             EKM_GET_STRING((inflow ? slot::INFLOW_NAME : slot::OUTFLOW_NAME) + 2 * (occurrence - 1),
                            inflow ? "INF. NAME" : "OUT. NAME", 0, log));
  fluid_lists(u, c, nullptr, nullptr);
  cell_list(u, "WATER_DENSITY", c, water_density);
  cell_list(u, "GAS_DENSITY", c, [](const CPTCELL_T& x) { return x.ROV(2); });
  face_list(u, "OIL_VELOCITY", c, [](const CPTFACE_T& x) { return x.VL(2); });
  face_list(u, "GAS_VELOCITY", c, [](const CPTFACE_T& x) { return x.VV(2); });
  // Not built with face_list, which would write its own closer; the attribute stays open so
  // block_tail can close it.
  u.record("WATER_VELOCITY(");
  std::vector<double> w;
  for (int32_t k = 1; k <= faces_of(c); ++k) w.push_back(water_velocity(c.FACES(k)));
  WRITE_REAL_LIST(u, w);
  block_tail(u);
}

void EKM_WRITE_PIPE(ListingUnit& u, const GLB_T& glb, const CPT_T& cpt, int32_t i, intptr_t log) {
  const CPTEL_T& c = cpt.CPTEL(i);
  auto neighbour = [&](int32_t j) -> const CPTEL_T* {
    // A neighbour index outside 1..size, such as 0, gives null, and the lists are then not framed
    // on that side.
    return j >= 1 && j <= cpt.CPTEL.size() ? &cpt.CPTEL(j) : nullptr;
  };
  const CPTEL_T* before = neighbour(glb.LEGACY_UPSTREAM(i));    // the upstream profile
  const CPTEL_T* after = neighbour(glb.LEGACY_DOWNSTREAM(i));   // the downstream profile
  block_head(u, glb, EKM_GET_STRING(slot::PIPE_NAME + 2 * (glb.LEGACY_OCCURRENCE(i) - 1), "PIPE NAME", 0, log));
  u.record("TIME_STEP(");
  u.record(format_e15_7e4(glb.DELT));
  u.record(")");
  fluid_lists(u, c, before, after);
  cell_list(u, "GAS_DENSITY", c, [](const CPTCELL_T& x) { return x.ROV(2); }, before, after);
  cell_list(u, "WATER_DENSITY", c, water_density, before, after);
  face_list(u, "OIL_VELOCITY", c, [](const CPTFACE_T& x) { return x.VL(2); }, before, after);
  face_list(u, "GAS_VELOCITY", c, [](const CPTFACE_T& x) { return x.VV(2); }, before, after);
  face_list(u, "WATER_VELOCITY", c, water_velocity, before, after);

  // Sums over the pipe's own cells only, not the framing cells. A cell with ALP 0.2, ROV 50 and
  // VOL 1 adds 10 to gas.
  double oil = 0.0, gas = 0.0, water = 0.0;  // phase masses [kg]
  for (int32_t n = 1; n <= cells_of(c); ++n) {
    const CPTCELL_T& x = c.CELLS(n);
    gas += x.ALP(2) * x.ROV(2) * x.VOL;
    oil += oil_fraction(x) * x.ROL(2) * x.VOL;
    water += water_fraction(x) * water_density(x) * x.VOL;
  }
  for (auto [keyword, value] : {std::pair<const char*, double>{"TOTAL_OIL_MASS", oil}, {"TOTAL_GAS_MASS", gas},
                                {"TOTAL_WATER_MASS", water}}) {
    u.record(std::string(keyword) + "(");
    u.record(format_e15_7e4(value));
    u.record(")");
  }
  u.record("WALL_TEMPERATURES(");
  std::vector<double> tw;
  // Cell-major order, with NWALL cut to 0..WALL_NODES. With 3 cells and NWALL 2 the list holds
  // cell 1's nodes 1 and 2, then cell 2's, then cell 3's: six values.
  for (int32_t n = 1; n <= cells_of(c); ++n)
    for (int32_t k = 1; k <= std::clamp(c.NWALL, 0, WALL_NODES); ++k) tw.push_back(c.CELLS(n).TWN(k));
  WRITE_REAL_LIST(u, tw);
  u.record(")");
  // A face whose flags choose no code keeps the code of the face before it.
  u.record("FLOW_PATTERN(");
  std::vector<int32_t> codes;
  // The start value is what a first face with REGIME_KEEP takes. Codes A, KEEP, KEEP, B are
  // written as A, A, A, B.
  int32_t previous = coupling::REGIME_FIRST_DEFAULT;
  for (int32_t k = 1; k <= faces_of(c); ++k) {
    const int32_t code = coupling::FLOW_REGIME_CODE(c.FACES(k).REGFLG);
    previous = code == coupling::REGIME_KEEP ? previous : code;
    codes.push_back(previous);
  }
  WRITE_INT_LIST(u, codes);
  block_tail(u);
}

void valve_block(ListingUnit& u, const GLB_T& glb, const CPTEL_T& c, int32_t occurrence, intptr_t log) {
  block_head(u, glb, EKM_GET_STRING(slot::VALVE_NAME + 2 * (occurrence - 1), "VALVE NAME", 0, log));
  u.record("VALVE_AREA(");
  // The area comes from the second face; with fewer than two faces, 0 is written.
  const double area = c.FACES.size() >= 2 ? c.FACES(2).FA : 0.0;
  u.record(format_e15_7e4(area));
  block_tail(u);
}

}  // namespace

void component_blocks(ListingUnit& unit, const GLB_T& glb, const CPT_T& cpt, intptr_t host_log) {
  // The count is the smallest of NCOMP, the table's slots and the allocated components, so no
  // index goes past either table. An unallocated CPTEL or a negative NCOMP writes nothing.
  const int32_t n = std::min({glb.NCOMP, GLB_COMPONENT_SLOTS, cpt.CPTEL.allocated() ? cpt.CPTEL.size() : 0});
  for (int32_t i = 1; i <= n; ++i) {
    // Read for every component but used only by inflows, outflows and valves; EKM_WRITE_PIPE reads
    // the occurrence itself.
    const int32_t occurrence = glb.LEGACY_OCCURRENCE(i);
    switch (glb.LEGACY_TYPE(i)) {
      case INFLOW:
      case OUTFLOW: EKTIOF(unit, glb, cpt.CPTEL(i), glb.LEGACY_TYPE(i), occurrence, host_log); break;
      case PIPE: EKM_WRITE_PIPE(unit, glb, cpt, i, host_log); break;
      case VALVE: valve_block(unit, glb, cpt.CPTEL(i), occurrence, host_log); break;
      default: break;
    }
  }
}

}  // namespace vtd::keyword::detail
