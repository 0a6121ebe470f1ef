// CPT: the component records of an instance, with their cells and faces.
//
// Every component (PIPE, TEE, SEPAR, VALVE, FILL, BREAK) is one CPTEL_T. A component of
// n cells has n + 1 faces: face i is the left face of cell i, face i + 1 its right face.
// In three-phase runs each record kind carries a water sub-record (PHASE3).
// Units are SI: Pa, K, m, m2, m3, kg/m3, m/s, kg/s, J/kg, W/(m2 K). A Lev2 holds one
// quantity at two time levels: (1) the start of the step, (2) the new level.
#pragma once

#include <cstdint>

#include "fstring.h"
#include "fvec.h"

namespace vtd {

/// Up to 100 (x, y) pairs, stored row by row; the row count lives in the component record.
inline constexpr int32_t XY_TABLE_ROWS = 100;
struct XY_TABLE {
  Farr<double, 2 * XY_TABLE_ROWS> XY;
  double& X(int32_t row) noexcept { return XY(2 * row - 1); }
  double& Y(int32_t row) noexcept { return XY(2 * row); }
};

/// Wall layers and wall nodes of a cell.
inline constexpr int32_t WALL_LAYERS = 14;
inline constexpr int32_t WALL_NODES = 15;
/// Entries of the property-derivative array of a cell.
inline constexpr int32_t PROP_ENTRIES = 23;
/// Flow-regime flags of a face.
inline constexpr int32_t REGIME_FLAGS = 14;

/// Named words of CPTEL_T.CREAL.
namespace creal {
inline constexpr int32_t WFILL = 12;   // FILL mass flow rate [kg/s]
inline constexpr int32_t TBRK = 22;    // BREAK temperature [K]
inline constexpr int32_t XORIG = 24;
inline constexpr int32_t YORIG = 25;
inline constexpr int32_t XORIG2 = 26;
inline constexpr int32_t YORIG2 = 27;
inline constexpr int32_t XORIG3 = 28;
inline constexpr int32_t YORIG3 = 29;
}  // namespace creal

/// Named words of CPTEL_T.CFLUX.
namespace cflux {
inline constexpr int32_t FLXEV = 1;    // gas end flux
inline constexpr int32_t FLXEL = 5;    // liquid end flux
inline constexpr int32_t ALPBRK = 9;   // BREAK void fraction
}  // namespace cflux

/// Water sub-record of a cell.
struct CPTCELL_PHASE3_T {
  Lev2<double> OILALP;     ///< oil volume fraction
  double OILALPST = 0.0;   ///< oil volume fraction at the step start
  Lev2<double> AREW;       ///< water macroscopic energy density
  Lev2<double> ARW;        ///< water macroscopic density
  Lev2<double> TWAT;       ///< water temperature [K]
  double THKWAT = 0.0;     ///< water thermal conductivity
  double ALPW = 0.0;       ///< water volume fraction
  Lev2<double> ROWAT;      ///< water density
  double VISWAT = 0.0;     ///< water viscosity
  Lev2<double> UWAT;       ///< water specific internal energy
  double CPWAT = 0.0;      ///< water heat capacity
  Fmat<double> WATCONC;    ///< (NFLUIDCOMP, 2) water-phase mole fractions
  Fmat<double> WATMCONC;   ///< (NFLUIDCOMP, 2) water-phase mass fractions
};

struct CPTCELL_T {
  int32_t HTREG = 0;       ///< wall heat-transfer regime
  int32_t ICMARK = 0;      ///< -1 in TEE and SEPAR cells
  Lev2<double> ALP;        ///< void fraction
  double ALPST = 0.0;      ///< void fraction at the step start
  Lev2<double> AREL;       ///< liquid macroscopic energy density
  Lev2<double> AREV;       ///< gas macroscopic energy density
  Lev2<double> ARL;        ///< liquid macroscopic density
  Lev2<double> ARV;        ///< gas macroscopic density
  double THKL = 0.0;       ///< liquid thermal conductivity
  double CPL = 0.0;        ///< liquid heat capacity
  double CPV = 0.0;        ///< gas heat capacity
  double THKV = 0.0;       ///< gas thermal conductivity
  double DX = 0.0;         ///< cell length [m]
  Lev2<double> UL;         ///< liquid specific internal energy
  Lev2<double> UV;         ///< gas specific internal energy
  double DXAUX = 0.0;
  double GAM = 0.0;        ///< interphase mass transfer of the step
  double GAMT = 0.0;       ///< accumulated interphase mass transfer
  Lev2<double> HIL;        ///< liquid-to-wall heat-transfer coefficient
  Lev2<double> HIV;        ///< gas-to-wall heat-transfer coefficient
  Lev2<double> HLV;        ///< interphase coefficient
  double HOL = 0.0;        ///< outside heat-transfer coefficient
  double HOL2 = 0.0;
  double ML = 0.0;         ///< liquid mass weight
  double MLO = 0.0;        ///< relaxed ML
  Lev2<double> P;          ///< pressure [Pa]
  double RHS = 0.0;        ///< right-hand side of the cell pressure equation
  Lev2<double> ROL;        ///< liquid (oil) density
  double ROM = 0.0;        ///< mixture density
  Lev2<double> ROV;        ///< gas density
  double SIG = 0.0;        ///< gas-liquid surface tension
  Lev2<double> TL;         ///< liquid temperature [K]
  double TOL = 0.0;        ///< outside temperature [K]
  double TOL2 = 0.0;
  double DP = 0.0;         ///< pressure change of the current outer iteration
  double XL = 0.0;         ///< equilibrium liquid mass fraction
  Lev2<double> TV;         ///< gas temperature [K]
  double VISL = 0.0;       ///< liquid viscosity
  double VISV = 0.0;       ///< gas viscosity
  double VOL = 0.0;        ///< cell volume [m3]
  double WA = 0.0;         ///< wall area [m2]
  int32_t NWN = 0;         ///< wall nodes of the cell
  int32_t IRETRY = 0;      ///< property-handler retry counter
  int32_t ISPH = 0;        ///< single-phase flag of the handler path
  Farr<double, WALL_LAYERS> ROW;   ///< wall-layer densities, inside out
  Farr<double, WALL_LAYERS> CPW;   ///< wall-layer heat capacities
  Farr<double, WALL_LAYERS> CW;    ///< wall-layer conductivities
  Farr<double, WALL_LAYERS> DR;    ///< wall-layer thicknesses [m]
  Farr<double, WALL_LAYERS> RMID;  ///< mid-layer radii
  Farr<double, WALL_NODES> RWN;    ///< wall-node radii
  Farr<double, WALL_NODES> TWO;    ///< old wall-node temperatures
  Farr<double, WALL_NODES> TWN;    ///< new wall-node temperatures [K]
  Farr<int32_t, WALL_NODES> LAYIX; ///< node numbers
  Fvec<double> PROP;       ///< (23) property derivatives
  Fmat<double> STRCONC;    ///< (NFLUIDCOMP, 2) overall mole fractions, old and new
  Fmat<double> GASCONC;    ///< gas-phase mole fractions
  Fmat<double> OILCONC;    ///< oil-phase mole fractions
  Fmat<double> STRMCONC;   ///< overall mass fractions
  Fmat<double> GASMCONC;   ///< gas-phase mass fractions
  Fmat<double> OILMCONC;   ///< oil-phase mass fractions
  Fvec<double> CONCWORK;   ///< (NFLUIDCOMP) composition-transport work values
  Fptr<CPTCELL_PHASE3_T> PHASE3;
  double ISTREAM = 0.0;    ///< property-handler stream identifier, 0 none
};

/// Water sub-record of a face.
struct CPTFACE_PHASE3_T {
  double DVWDP = 0.0;      ///< water velocity derivative by the pressure difference
  Farr<double, 8> WMOM;
  Lev2<double> VW;         ///< water velocity
  Lev2<double> VWT;        ///< predictor water velocity
  double VWST = 0.0;       ///< water velocity at the step start
  Farr<double, 2> WMOM2;
  Lev2<int32_t> IUPW;      ///< water donor selector
  int32_t IWFLG = 0;
  double WMOM3 = 0.0;
  Lev2<double> WFAUX;
  double WFAUX2 = 0.0;
};

struct CPTFACE_T {
  Lev2<int32_t> IUPL;      ///< liquid donor selector
  Lev2<int32_t> IUPV;      ///< gas donor selector
  Lev2<int32_t> IFLG3, IFLG4, IFLG5, IFLG6, IFLG7, IFLG8, IFLG9, IFLG10, IFLG11, IFLG12, IFLG13;
  double DVLDP = 0.0;      ///< liquid velocity derivative by the pressure difference
  double DVVDP = 0.0;      ///< gas velocity derivative (builders: a length in face 1 and 2)
  double FA = 0.0;         ///< flow area [m2]
  double FAC = 0.0;        ///< VOL/DX of the adjacent cell
  double FRIC = 0.0;       ///< wall roughness
  double GRAV = 0.0;       ///< sine of the inclination
  double HD = 0.0;         ///< hydraulic diameter [m]
  Lev2<double> VL;         ///< liquid velocity
  Lev2<double> VLT;        ///< predictor liquid velocity
  Lev2<double> VM;         ///< mixture velocity
  Lev2<double> VV;         ///< gas velocity
  Lev2<double> VVT;        ///< predictor gas velocity
  double FWALL = 0.0;      ///< wall friction factor
  double FWANN = 0.0;      ///< annular-flow wall friction term
  double VVST = 0.0;       ///< gas velocity at the step start
  double VLST = 0.0;       ///< liquid velocity at the step start
  Farr<double, 9> STCOEF;  ///< stabiliser elimination coefficients
  Farr<int32_t, REGIME_FLAGS> REGFLG;  ///< flow-regime flags (LOGICAL)
  Farr<double, 3> FMOUT;
  Farr<double, 2> CIF;     ///< interfacial coefficients, old level
  Farr<double, 2> CIFN;    ///< interfacial coefficients, new level
  Fptr<CPTFACE_PHASE3_T> PHASE3;
};

/// Water record of a component.
struct CPTEL_PHASE3_T {
  Farr<double, 8> WREAL;   ///< water flows and their integrals
  XY_TABLE WTAB1;
  XY_TABLE WTAB2;
  XY_TABLE WTAB3;
  Farr<double, 2> WBACK;   ///< water backflow ratios of the tee and separator ends
  XY_TABLE WTAB4;
  double OILBRK = 0.0;     ///< BREAK boundary oil volume fraction
};

struct CPTEL_T {
  int32_t ITABOP = 0;      ///< BREAK table option
  int32_t IFSIG = 0;       ///< signal variable of the FILL tables
  int32_t IFTYPE = 0;      ///< FILL type
  int32_t IOPT4 = 0;
  Farr<int32_t, 3> IENDT;  ///< TEE/SEPAR signed end flags: left, right, side
  Farr<int32_t, 2> IENDP;  ///< PIPE/VALVE signed end flags: left, right
  int32_t IOPT10 = 0;
  int32_t IVSIG = 0;       ///< signal variable of the valve tables
  int32_t IOPT12 = 0;
  int32_t ICSIDE = 0;      ///< cell at which the side branch joins
  Farr<int32_t, 3> JCOL;   ///< GEN.BD columns of the left, right and side ends
  int32_t JUNL = 0;        ///< left junction
  int32_t JUNR = 0;        ///< right junction
  int32_t JUNS = 0;        ///< side junction
  int32_t ITABIX = 0;      ///< remembered row of the boundary-table look-up
  int32_t NBTAB = 0;       ///< BREAK table rows
  int32_t ISIDE = 0;
  int32_t IOPT23 = 0;
  int32_t NCELL = 0;       ///< cells of a pipe-like component
  int32_t NFTAB = 0;       ///< FILL table rows
  int32_t NWALL = 0;       ///< wall nodes: insulation layers + 1
  int32_t NVLCTB = 0;
  int32_t NVLOTB = 0;
  int32_t NVRFTB = 0;
  int32_t NUMCMP = 0;      ///< component number
  int32_t NCELLA = 0;      ///< cell records
  int32_t IOPT32 = 0;
  Farr<double, 30> CREAL;  ///< state words of the component models
  FString<5> CTYPE = FString<5>::zeros();    ///< "PIPE ", "TEE  ", "SEPAR", "VALVE", "FILL ", "BREAK"
  FString<80> CDESC = FString<80>::zeros();  ///< component description
  Farr<double, 116> CFLUX; ///< further state words
  XY_TABLE BTAB1, BTAB2, BTAB3, BTAB4, BTAB5, BTAB6;  ///< FILL/BREAK boundary tables
  XY_TABLE VLCTB;          ///< valve closing table
  XY_TABLE VLOTB;          ///< valve opening table
  XY_TABLE VRFTB;          ///< valve rate-factor table
  int32_t NWALL2 = 0;
  Fvec<CPTCELL_T> CELLS;   ///< (NCELLA)
  Fvec<CPTFACE_T> FACES;   ///< (NCELLA + 1)
  Fvec<int32_t> NFF;       ///< (NCELLA + 1) wall-friction option of each face
  Fptr<CPTEL_PHASE3_T> PHASE3;
};

struct CPT_T {
  Fvec<CPTEL_T> CPTEL;     ///< (NCOMP)
  int32_t CURRENT = 0;     ///< index of the current component
};

/// Equips a component with n cells, n + 1 faces and face flags, each record from its
/// template; water sub-records when nphase is 3. Returns 0 or the status of the first
/// allocation that failed.
int32_t CPT_CELL_ALLOC(int32_t n, CPTEL_T& component, int32_t nphase) noexcept;
/// The boundary builders' name for the same routine (called with one cell).
inline int32_t CPT_BOUNDARY_ALLOC(int32_t n, CPTEL_T& component, int32_t nphase) noexcept {
  return CPT_CELL_ALLOC(n, component, nphase);
}

}  // namespace vtd
