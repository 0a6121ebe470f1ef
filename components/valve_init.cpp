#include "components/valve_init.h"

#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/junction_geometry.h"
#include "components/level_copy.h"
#include "components/pipe_init.h"
#include "components/table_lookup.h"
#include "base/messages.h"
#include "end_state.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

constexpr int32_t INVALID_VALVE_LOCATION = 71;
constexpr int32_t RATE_FACTOR_TABLE = 79;
constexpr int32_t FIRST_VALVE_TABLE = 80;
constexpr int32_t SECOND_VALVE_TABLE = 81;

void refuse(const InitContext& cx, const CPTEL_T& comp, int32_t code, std::string_view text, int32_t width) {
  status::raise(code);
  WRITE_MESSAGE(SEVERITY_FATAL, text, width, cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
}

/// The valve model interpolates in the first and rate-factor tables, and walks the
/// second by its values: none may reach beyond its 100 rows, and the first two need
/// strictly increasing abscissas.
bool tables_usable(const InitContext& cx, const CPTEL_T& comp) {
  if (!TABLE_USABLE(comp.VLOTB, comp.NVLOTB)) {
    refuse(cx, comp, FIRST_VALVE_TABLE, "IVLVE : FIRST VALVE TABLE NOT USABLE", 4);
    return false;
  }
  if (!TABLE_USABLE(comp.VRFTB, comp.NVRFTB)) {
    refuse(cx, comp, RATE_FACTOR_TABLE, "IVLVE : RATE FACTOR TABLE NOT USABLE", 4);
    return false;
  }
  if (comp.NVLCTB < -XY_TABLE_ROWS || comp.NVLCTB > XY_TABLE_ROWS) {
    refuse(cx, comp, SECOND_VALVE_TABLE, "IVLVE : SECOND VALVE TABLE NOT USABLE", 4);
    return false;
  }
  return true;
}

/// The cells, faces and counts must describe one straight run: every later pass indexes
/// them by these counts.
bool layout_fits(const InitContext& cx, const CPTEL_T& comp) {
  if (!WALL_NODES_FIT(comp, cx.GLB, "IVLVE")) return false;
  if (comp.NCELL < 1 || comp.NCELLA != comp.NCELL || comp.CELLS.size() != comp.NCELL ||
      comp.FACES.size() != comp.NCELL + 1) {
    REFUSE_COMPONENT(comp, cx.GLB, " *IVLVE*CELL COUNT DIFFERS FROM CELL RECORDS");
    return false;
  }
  return true;
}

/// The valve face must be one of the component's faces; an end face serves only when a
/// BREAK lies beyond that end.
bool location_valid(const CPTEL_T& comp) noexcept {
  const int32_t loc = comp.IVLOC();
  if (loc < 1 || loc > comp.NCELL + 1) return false;
  return (loc >= 2 || comp.IENDP(1) == end_code::BREAK) && (loc <= comp.NCELL || comp.IENDP(2) == end_code::BREAK);
}

void pass1(InitContext& cx, Fspan<int32_t> ioucol) {
  CPTEL_T& comp = cx.current();
  GLB_T& glb = cx.GLB;
  GEN_T& gen = cx.GEN;
  const bool three_phase = cx.three_phase();
  if (!layout_fits(cx, comp) || !tables_usable(cx, comp)) return;

  FILL_CELL_GEOMETRY(comp);
  if (!FLOW_VOLUME_RATIOS_POSITIVE(comp, glb, "IVLVE")) return;
  comp.JCOL(1) = JFIND(gen.JSEQ, comp.JUNL, glb.NJUN, glb, cx.CPT);
  if (status::failed()) return;
  comp.JCOL(2) = JFIND(gen.JSEQ, comp.JUNR, glb.NJUN, glb, cx.CPT);
  if (status::failed()) return;

  INIT_CELLS(1, comp.NCELL, comp.NWALL, comp, glb);
  for (int32_t k = 1; k <= cflux::END_FLUX_WORDS; ++k) {
    comp.FLXEV(k) = comp.FLXEL(k) = 0.0;
    if (three_phase) comp.PHASE3->FLXEW(k) = 0.0;
  }
  INIT_CELL_PROPS(comp.NCELL, cx);
  if (status::failed()) return;
  COMP_LEVEL_COPY(false, true, cx.CPT, three_phase);
  for (int32_t i = 1; i <= comp.NCELLA; ++i) comp.CELLS(i).ALP(1) = comp.CELLS(i).ALPST;

  END_STATE_REFRESH(end_state_column(gen, comp.JCOL(1)), end_state_column(gen, comp.JCOL(2)), 1, comp.NCELL,
                    gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)), 1.0, gen, cx.CPT, three_phase);

  const Farr<int32_t, 2> junction = {{comp.JUNL, comp.JUNR}};
  for (int32_t end = 1; end <= 2; ++end) {
    int32_t neighbour_position = 0;
    JUNCTION_SIDE_CODE(comp.IENDP(end), neighbour_position, junction(end), ioucol(end), cx);
  }
  if (!location_valid(comp)) refuse(cx, comp, INVALID_VALVE_LOCATION, "IVLVE : INVALID VALVE LOCATION", 3);
}

}  // namespace

void IVLVE(InitContext& cx, Fspan<int32_t> ioucol) {
  if (cx.PASS == Pass::FIRST) {
    pass1(cx, ioucol);
    return;
  }
  STAMP_RUN_ENDS(cx);
}

}  // namespace vtd::components
