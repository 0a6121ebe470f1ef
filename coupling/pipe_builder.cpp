// CDSPIP1: a pipe of the host (a chain face 1, cell 1, face 2, ..., cell n, face n + 1)
// into a PIPE component. CDSTEE and CDSSEP1: a tee junction or separator into a component
// of two cells and three faces, faces 1 and 2 on the main line and face 3 on the side
// branch, its wall taken from the element upstream of it and its body (cell 1) of its own
// length.
#include <string_view>

#include "coupling/build_context.h"
#include "coupling/cell_fill.h"
#include "coupling/host_access.h"
#include "base/messages.h"
#include "status.h"

namespace vtd::coupling {

namespace ha = host_access;
using interface::MSGLOG_SINK;
using interface::WRITE_MESSAGE;

namespace {

/// Volume of a truncated cone of length dx between diameters d1 and d2, with the
/// engine's own pi: dx pi (d2 (d2 + d1) + d1 d1) / 12.
double cone_volume(double dx, double d1, double d2) noexcept {
  return dx * PI_ENGINE * (d2 * (d2 + d1) + d1 * d1) / 12.0;
}

int32_t layer_count(intptr_t element) noexcept {
  intptr_t e = element;
  return GETNUMBEROFINSULATIONLAYERS(&e);
}

/// Outside heat transfer of a cell from an element.
void outside_from(CPTCELL_T& cell, intptr_t element) noexcept {
  intptr_t e = element;
  CHMGETEXTERNALHTCOEFFICIENT(&e, &cell.HOL);
  CHMGETEXTERNALTEMPERATURE(&e, &cell.TOL);
}

/// Wall layers of a cell: layer data from `layers`, node temperatures from `temps` where
/// it has the layer (and, for a tee, a positive value), else from `layers`.
void wall_from(CPTCELL_T& cell, int32_t nwall, intptr_t layers, intptr_t temps, bool tee) noexcept {
  intptr_t r = layers;
  const int32_t own = layer_count(temps);
  auto temperature = [&](double (*get)(intptr_t*, int32_t*), int32_t k) {
    int32_t layer = k;
    if (!tee) return get(ha::insulation(temps), &layer);
    if (k <= own) {
      const double t = get(ha::insulation(temps), &layer);
      if (t > 0.0) return t;
    }
    return get(ha::insulation(layers), &layer);
  };
  cell.NWN = nwall;
  for (int32_t k = 1; k <= nwall - 1; ++k) {
    int32_t layer = k;
    CHMGETINSULATIONTHICKNESS(&r, &layer, &cell.DR(k));
    CHMGETINSULATIONDENSITY(&r, &layer, &cell.ROW(k));
    CHMGETINSULATIONCONDUCTIVITY(&r, &layer, &cell.CW(k));
    CHMGETINSULATIONHEATCAPACITY(&r, &layer, &cell.CPW(k));
    cell.TWN(k) = temperature(INSGETINTERNALTEMPERATURE, k);
    cell.LAYIX(k) = k;
    if (k == nwall - 1) {
      cell.TWN(nwall) = temperature(INSGETEXTERNALTEMPERATURE, k);
      cell.LAYIX(nwall) = nwall;
    }
  }
}

/// The wall-node count from a layer count; false (with the builder's line) above 15.
bool wall_nodes(BuildContext& cx, CPTEL_T& c, int32_t layers, std::string_view line) {
  c.NWALL = layers + 1;
  if (layers >= 0 && c.NWALL <= WALL_NODES) return true;
  MSGLOG_SINK(line, interface::CLASS_ERROR_END, cx.HOST_LOG_ADDRESS, line.size());
  return false;
}

/// The two differences between a tee junction and a separator.
struct TeeKind {
  std::string_view alloc_name;   ///< component name of the allocation message
  std::string_view layer_line;   ///< line of the layer limit
};
constexpr TeeKind TEE{"TEES", "CDSTEE - error incurred"};
constexpr TeeKind SEPARATOR{"SEPS", "CDSSEP1 - error incurred"};

int32_t tee_or_separator(BuildContext& cx, intptr_t uoh_value, int32_t n, int32_t count, const TeeKind& kind) {
  CPTEL_T& c = *cx.component(n);
  intptr_t uoh = uoh_value;
  if (int32_t s = cx.cell_alloc(count, c, "tee cells"); s != 0) {
    status::raise(54);
    WRITE_MESSAGE(interface::SEVERITY_FATAL, "allocation error", 3, cx.glb, kind.alloc_name, n);
    return s;
  }
  c.ICSIDE = 1;
  c.ISIDE = 1;
  c.IOPT23 = 0;
  c.NCELL = 2;
  c.NCELLA = 2;
  // The component is two cells and three faces: a smaller host count cannot hold it.
  if (count < 2) return 1;

  intptr_t summary = 0;
  UOHRETURNUNITOP(&uoh, &summary);
  c.CREAL(creal::XORIG2) = c.CREAL(creal::XORIG3) = UOSGETXORIGIN(&summary);
  c.CREAL(creal::YORIG2) = c.CREAL(creal::YORIG3) = UOSGETYORIGIN(&summary);

  intptr_t e = 0;
  if (UOHRETURNFIRSTCHM(&uoh, &e) != 0 || e == 0) return 1;
  // R: the end of the upstream neighbour, which lends the tee its wall.
  intptr_t r = e;
  const bool found = LEFTNETWORKELEMENT(&e, &r) == 0 && r != 0;
  if (!found) r = e;
  int32_t layers = found ? layer_count(r) : 0;
  if (!wall_nodes(cx, c, layers, kind.layer_line)) return 1;

  double sign = 1.0;
  double length = 0.0;
  int32_t body_read = 1;  // the host's length of cell 1 (the tee's or vessel's body): not read yet
  int32_t i = 1;
  for (;;) {  // every pass moves on one face; the cell count bounds the walk
    if (i == c.ISIDE + 1) {
      // The last face of the main line, then over to the side branch.
      c.FACES(1).DVVDP = length;
      length = 0.0;
      if (FACE_FROM_ELEMENT(cx, c, i, e, sign, RoughnessRule::TEE) != 0) return 1;
      // The side branch meets its neighbour's first element: the host's direction holds;
      // any other element: the side faces flow against it.
      intptr_t side_last = 0, beyond = 0;
      sign = 1.0;
      if (UOHRETURNSIDELASTCHM(&uoh, &side_last) == 0 && side_last != 0 &&
          RIGHTNETWORKELEMENT(&side_last, &beyond) == 0 && beyond != 0) {
        NEXTLEFTPOINTER(&beyond);
        sign = ha::is_first(beyond) ? 1.0 : -1.0;
      }
      ++i;
      if (UOHRETURNSIDEFIRSTCHM(&uoh, &e) != 0 || e == 0) break;
      continue;
    }
    if (i > count + 1) return 1;  // more faces than the host's cell count allows
    if (FACE_FROM_ELEMENT(cx, c, i, e, sign, RoughnessRule::TEE) != 0) return 1;
    if (ha::is_last(e) || NEXTRIGHTPOINTER(&e) != 0) break;
    if (i > count) return 1;  // a side branch longer than one element
    SETNUMBEROFINSULATIONLAYERS(&e, &layers);
    CPTCELL_T& cell = c.CELLS(i);
    intptr_t left = e;
    NEXTLEFTPOINTER(&left);
    cell.P(1) = cell.P(2) = ha::phase_value(FLDGETPRESSURE, ha::fluid(left), 1);
    if (int32_t s = CELL_STATE_FROM_ELEMENT(cx, cell, e); s != 0) return s;
    double dx = 0.0;
    const int32_t read = GEOGETCELLLENGTH(ha::geometry(e), &dx);
    if (read == 0) cell.DX = dx;
    if (i == 1) body_read = read;
    length += cell.DX;
    wall_from(cell, c.NWALL, r, e, /*tee=*/true);
    outside_from(cell, r);
    ++i;
    if (NEXTRIGHTPOINTER(&e) != 0) break;
  }

  for (int32_t j = 1; j <= c.NCELL; ++j) c.CELLS(j).ICMARK = -1;
  // Cell 1 is the tee's or vessel's own body: it holds the volume its bore and its own
  // length draw. The element across its left end belongs to the unit before it, whose
  // length (half a pipe cell, a swage's face) says nothing of the vessel's size. A body
  // whose length the host cannot give is not built; one the host gives no length takes
  // the default.
  CPTCELL_T& cell1 = c.CELLS(1);
  if (!(cell1.DX > 0.0)) cell1.DX = TEE_DEFAULT_LENGTH;
  cell1.VOL = cone_volume(cell1.DX, c.FACES(1).HD, c.FACES(2).HD);
  c.FACES(2).DVVDP = length;
  c.NWALL2 = c.NWALL;
  return body_read;
}

}  // namespace

int32_t BuildContext::cell_alloc(int32_t cells, CPTEL_T& c, std::string_view who) const noexcept {
  if (fails(who)) return 1;
  return CPT_CELL_ALLOC(cells, c, glb.NPHASE);
}

int32_t CDSPIP1(BuildContext& cx, intptr_t uoh_value, int32_t n, int32_t count) {
  CPTEL_T& c = *cx.component(n);
  intptr_t uoh = uoh_value;
  if (int32_t s = cx.cell_alloc(count, c, "pipe cells"); s != 0) {
    status::raise(52);
    WRITE_MESSAGE(interface::SEVERITY_FATAL, "allocation error", 3, cx.glb, "PIPES", n);
    return s;
  }
  intptr_t summary = 0;
  UOHRETURNUNITOP(&uoh, &summary);
  c.CREAL(creal::XORIG) = UOSGETXORIGIN(&summary);
  c.CREAL(creal::YORIG) = UOSGETYORIGIN(&summary);

  intptr_t e = 0;
  if (UOHRETURNFIRSTCHM(&uoh, &e) != 0 || e == 0) return 1;
  if (!wall_nodes(cx, c, layer_count(e), "CDSPIP1 - error incurred")) return 1;

  double length = 0.0;
  int32_t i = 1;
  for (;;) {
    // A chain longer than the host's cell count would run past the arrays.
    if (i > count + 1) return 1;
    if (FACE_FROM_ELEMENT(cx, c, i, e, 1.0, RoughnessRule::PIPE) != 0) return 1;
    if (ha::is_last(e) || NEXTRIGHTPOINTER(&e) != 0) break;
    if (i > count) return 1;

    CPTCELL_T& cell = c.CELLS(i);
    intptr_t left = e;
    NEXTLEFTPOINTER(&left);
    cell.P(1) = cell.P(2) = ha::phase_value(FLDGETPRESSURE, ha::fluid(left), 1);
    // Donor cell: upstream by the sign of the summed mass flux (0 counts as downstream).
    double flux = ha::phase_value(FLDGETMASSFLUX, ha::fluid(e), 1) + ha::phase_value(FLDGETMASSFLUX, ha::fluid(e), 2);
    if (cx.glb.THREE_PHASE != 0) flux += ha::phase_value(FLDGETMASSFLUX, ha::fluid(e), 3);
    if (int32_t s = CELL_STATE_FROM_ELEMENT(cx, cell, flux >= 0.0 ? e : left); s != 0) return s;
    // A cell without its length or its wall would have no volume or no wall: not built.
    double dx = 0.0;
    if (GEOGETCELLLENGTH(ha::geometry(e), &dx) != 0) return 1;
    cell.DX = dx;
    length += dx;
    if (layer_count(e) < c.NWALL - 1) return 1;
    wall_from(cell, c.NWALL, e, e, /*tee=*/false);
    outside_from(cell, e);
    if (NEXTRIGHTPOINTER(&e) != 0) break;
    ++i;
  }
  c.NCELL = c.NCELLA = i - 1;
  for (int32_t j = 1; j <= c.NCELL; ++j)
    c.CELLS(j).VOL = cone_volume(c.CELLS(j).DX, c.FACES(j).HD, c.FACES(j + 1).HD);
  c.FACES(1).DVVDP = length;
  c.NWALL2 = c.NWALL;
  return 0;
}

int32_t CDSTEE(BuildContext& cx, intptr_t uoh, int32_t n, int32_t count) {
  return tee_or_separator(cx, uoh, n, count, TEE);
}
int32_t CDSSEP1(BuildContext& cx, intptr_t uoh, int32_t n, int32_t count) {
  return tee_or_separator(cx, uoh, n, count, SEPARATOR);
}

}  // namespace vtd::coupling
