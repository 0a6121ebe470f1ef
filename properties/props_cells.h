// Phase properties of cells at one time level.
//
// PROPS_CELLS gives a range of cells their densities, internal energies, the pressure and
// temperature derivatives of both (PROP; on the table path the densities' pressure
// derivatives are the slopes of the densities read) and the equilibrium liquid mass
// fraction XL;
// PROPS_CELL gives one cell its heat capacities, viscosities, surface tension and thermal
// conductivities. With property streams (GLB.NSTREAM >= 1) the values come from the
// handler library, otherwise by bilinear interpolation in the instance's table TAB at the
// cell's pressure and phase temperatures. Neither allocates, and neither runs when an
// error code is already set (table path); handler failures set code 104.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "glb.h"
#include "tab.h"

namespace vtd::properties {

/// Cells first..last of `cells` at `level` (1 old, 2 new). comp_type is the component's
/// CTYPE, passed on to the handler path; comp_index is not used. On the table path a cell
/// whose pressure or a phase temperature lies beyond the table's axes is reported with
/// comp_type and comp_num (attempt::left_table): the sweep's first such cell.
void PROPS_CELLS(int32_t first, int32_t last, const GLB_T& glb, const TAB_T& tab, Fvec<CPTCELL_T>& cells,
                 int32_t level, int32_t comp_index, std::string_view comp_type, int32_t comp_num) noexcept;

/// One cell at `level`; the current component of cpt names its type for the handler path.
/// cell_number is not used.
void PROPS_CELL(CPTCELL_T& cell, int32_t cell_number, int32_t level, const GLB_T& glb, const TAB_T& tab,
                const CPT_T& cpt) noexcept;

/// Cells first..last of the current component of cpt in turn at `level`, as PROPS_CELL
/// gives each; stops at the first cell whose evaluation sets an error code.
void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, const GLB_T& glb, const TAB_T& tab,
                     CPT_T& cpt) noexcept;

namespace detail {

/// Where a value lies on an axis: the interval ending at index j (2..N) and the weight
/// of its upper end (outside [0, 1] for a value outside the axis).
struct AxisPoint {
  int32_t j;
  double w;
};

/// x limited to [A(1), A(N)].
[[nodiscard]] double clamp_to_axis(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x) noexcept;
/// The smallest j in 2..N with A(j) >= x, else N, and its weight; N >= 2 and A strictly
/// increasing.
[[nodiscard]] AxisPoint axis_point(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x) noexcept;
/// The same, trying the interval ending at `hint` first (the one a neighbouring cell found).
[[nodiscard]] AxisPoint axis_point(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x, int32_t hint) noexcept;

/// The four table points around (t, p), found once for every field read there.
struct Corners {
  Corners(const TAB_T& tab, AxisPoint t, AxisPoint p) noexcept;
  /// Bilinear value of a point field, the same number as bilinear(tab, t, p, field).
  [[nodiscard]] double operator()(double ELEMENT_T::*field) const noexcept {
    const double F00 = e00->*field, F10 = e10->*field, F01 = e01->*field, F11 = e11->*field;
    return F00 + tw * (F10 - F00) + pw * ((F01 - F00) + tw * (F11 - F01 - F10 + F00));
  }
  /// Change of that bilinear value across the pressure interval, at the point's temperature:
  /// divided by the interval's width it is the value's own pressure slope.
  [[nodiscard]] double rise_p(double ELEMENT_T::*field) const noexcept {
    const double F00 = e00->*field, F10 = e10->*field, F01 = e01->*field, F11 = e11->*field;
    return (F01 - F00) + tw * (F11 - F01 - F10 + F00);
  }
  /// The same across the temperature interval, at the point's pressure.
  [[nodiscard]] double rise_t(double ELEMENT_T::*field) const noexcept {
    const double F00 = e00->*field, F10 = e10->*field, F01 = e01->*field, F11 = e11->*field;
    return (F10 - F00) + pw * (F11 - F01 - F10 + F00);
  }
  /// The change of rise_p across the temperature interval: divided by both intervals'
  /// widths it is the value's own cross slope, that of the pressure slope with temperature.
  [[nodiscard]] double rise_pt(double ELEMENT_T::*field) const noexcept {
    return e11->*field - e01->*field - e10->*field + e00->*field;
  }
  const ELEMENT_T* e00;
  const ELEMENT_T* e10;
  const ELEMENT_T* e01;
  const ELEMENT_T* e11;
  double tw, pw;
};
/// Bilinear value of a point field at (t, p).
[[nodiscard]] double bilinear(const TAB_T& tab, AxisPoint t, AxisPoint p, double ELEMENT_T::*field) noexcept;
/// Slope of that bilinear value along the pressure axis at (t, p), per unit of the axis.
[[nodiscard]] double bilinear_slope_p(const TAB_T& tab, AxisPoint t, AxisPoint p, double ELEMENT_T::*field) noexcept;
/// The same for a field of the water records (0 where a point has none).
[[nodiscard]] double bilinear(const TAB_T& tab, AxisPoint t, AxisPoint p, double TAB_PHASE3_T::*field) noexcept;

}  // namespace detail
}  // namespace vtd::properties
