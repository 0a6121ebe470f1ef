// CPT: the component records of an instance, with their cells and faces.
//
// Every component (PIPE, TEE, SEPAR, VALVE, FILL, BREAK) is one CPTEL_T. A component of
// n cells has n + 1 faces: face i is the left face of cell i, face i + 1 its right face.
// In three-phase runs each record kind carries a water sub-record (PHASE3).
// Units are SI: Pa, K, m, m2, m3, kg/m3, m/s, kg/s, J/kg, W/(m2 K). A Lev2 holds one
// quantity at two time levels: (1) the start of the step, (2) the new level.
#pragma once

#include <cassert>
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
/// Limits of a cell's equilibrium liquid mass fraction XL as the tables give it: the cell
/// equations divide by XL and by 1 - XL. A split at a limit is a single phase.
inline constexpr double XL_MIN = 1e-8;
inline constexpr double XL_MAX = 0.99999999;

/// Named words of CPTEL_T.CREAL. The dump copies CREAL whole, so component-model state
/// that must survive a restart lives here. The eight words 1, 7, 8, 11, 15, 16, 17 and 23
/// are given once to ETOWALL, ETOAMB, FMG, FML, AVFULL, HDFULL, AVFRAC and STEMFR.
namespace creal {
inline constexpr int32_t ETOWALL = 1;  // time integral of the heat from the fluid to the wall [J]
inline constexpr int32_t FLOWDT = 2;   // accumulated net end flow x time step [kg]
inline constexpr int32_t BMGI = 3;     // BREAK: time integral of the gas flow into it [kg]
inline constexpr int32_t BMLI = 4;     // BREAK: time integral of the liquid flow into it [kg]
inline constexpr int32_t BMG = 5;      // BREAK: gas flow into it in the step [kg/s]
inline constexpr int32_t BML = 6;      // BREAK: liquid flow into it in the step [kg/s]
inline constexpr int32_t ETOAMB = 7;   // time integral of the heat from the wall to the ambient [J]
inline constexpr int32_t FMG = 8;      // two-phase pipelines: gas mass word
inline constexpr int32_t QTOWALL = 9;  // heat rate from the fluid to the wall in the last step [W]
inline constexpr int32_t QTOAMB = 10;  // heat rate from the wall to the ambient in the last step [W]
inline constexpr int32_t FML = 11;     // two-phase pipelines: liquid mass word
inline constexpr int32_t WFILL = 12;   // FILL mass flow rate [kg/s]
inline constexpr int32_t FMGI = 13;    // FILL: time integral of the gas flow out of it [kg]
inline constexpr int32_t FMLI = 14;    // FILL: time integral of the liquid flow out of it [kg]
inline constexpr int32_t AVFULL = 15;  // valve: full-open flow area
inline constexpr int32_t HDFULL = 16;  // valve: full-open hydraulic diameter
inline constexpr int32_t AVFRAC = 17;  // valve: open fraction
inline constexpr int32_t BFL1 = 18;    // TEE/SEPAR side-inflow ratios: liquid left, liquid right,
inline constexpr int32_t BFL2 = 19;    //   gas left, gas right
inline constexpr int32_t BFV1 = 20;
inline constexpr int32_t BFV2 = 21;
inline constexpr int32_t TBRK = 22;    // BREAK temperature [K]
inline constexpr int32_t STEMFR = 23;  // valve: stem fraction
inline constexpr int32_t XORIG = 24;
inline constexpr int32_t YORIG = 25;
inline constexpr int32_t XORIG2 = 26;
inline constexpr int32_t YORIG2 = 27;
inline constexpr int32_t XORIG3 = 28;
inline constexpr int32_t YORIG3 = 29;
inline constexpr int32_t CMASS = 30;   // fluid mass inventory of the component [kg]
}  // namespace creal

/// Named words of CPTEL_T.CFLUX.
namespace cflux {
inline constexpr int32_t FLXEV = 1;    // gas end flows FLXEV(1..4), words 1..4 [kg/s]
inline constexpr int32_t FLXEL = 5;    // liquid end flows FLXEL(1..4), words 5..8 [kg/s]
inline constexpr int32_t END_FLUX_WORDS = 4;
/// End-flow words kept by the post-solution update for the next step's booking: 1 the left
/// end, 2 the right end of the main line, 3 the side end of a TEE or SEPAR.
inline constexpr int32_t SIDE_END_WORD = 3;
inline constexpr int32_t FLXEV_BEFORE = FLXEV - 1;  // word k of FLXEV is CFLUX(FLXEV_BEFORE + k)
inline constexpr int32_t FLXEL_BEFORE = FLXEL - 1;
inline constexpr int32_t ALPBRK = 9;   // BREAK void fraction
}  // namespace cflux

/// Named words of CPTEL_PHASE3_T.WREAL.
namespace wreal {
inline constexpr int32_t BMWI = 1;     // BREAK: time integral of the water flow into it [kg]
inline constexpr int32_t BMW = 2;      // BREAK: water flow into it in the step [kg/s]
inline constexpr int32_t FMW = 7;      // FILL: water flow out of it in the step [kg/s]
inline constexpr int32_t FMWI = 8;     // FILL: time integral of the water flow out of it [kg]
inline constexpr int32_t FLXEW = 3;    // water end flows FLXEW(1..4), words 3..6 [kg/s]
inline constexpr int32_t FLXEW_BEFORE = FLXEW - 1;
}  // namespace wreal

// The same words under the names the momentum and mixing routines use for them, so that
// no second field is added for any of them:
//   SIWID  = face SCHORD          IWMIX = face water IOWMOD
//   CIFOW  = face water WMT(1..2) CIFGW = face water WMT(3..4)
//   WFLOW  = face water WFP_NEW
// and the end-state rows, the face-flag pairs and the current-component words are named
// in end_state.h and instance.h.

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
  double WCT = 0.0;        ///< water-to-wall heat-transfer coefficient, current iterate
  double WCTST = 0.0;      ///< its copy from the start of the step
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
  /// Outflow implicitness weight theta of the cell's mass and energy rows: how far its
  /// outflow carries the new density rather than the old one. The main passes set it, and
  /// it is kept from one outer iteration and one step to the next (the stabiliser and the
  /// step ledger read it).
  double RHS = 0.0;
  /// RHS as the step started: an iterate pair with RHS, which the repeat of a failed
  /// attempt starts from (the first iteration forms its donors' shares with it).
  double RHSST = 0.0;
  Lev2<double> ROL;        ///< liquid (oil) density
  double ROM = 0.0;        ///< mixture density
  Lev2<double> ROV;        ///< gas density
  double SIG = 0.0;        ///< gas-liquid surface tension
  Lev2<double> TL;         ///< liquid temperature [K]
  double TOL = 0.0;        ///< outside temperature [K]
  double TOL2 = 0.0;
  double DP = 0.0;         ///< pressure change of the current outer iteration
  double XL = 0.0;         ///< equilibrium liquid mass fraction
  double DXLDP = 0.0;      ///< its pressure derivative along the equilibrium [1/Pa] (0 where unknown)
  double DXLDT = 0.0;      ///< its temperature derivative along the equilibrium [1/K] (0 where unknown)
  /// Where a split held at a single-phase limit (XL_MAX, XL_MIN) leaves it along the
  /// pressure at the cell's liquid temperature: the bubble point below a liquid, the dew
  /// point above a gas [Pa] (0: none in the table's reach)
  double XL_KINK_P = 0.0;
  double DXLDP_KINK = 0.0;  ///< the split's pressure derivative just beyond that point [1/Pa]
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
  /// (23) property derivatives at the new level, as the property refresh leaves them:
  /// 2, 4, 6, 8 the liquid's dU/dP, dU/dT, drho/dP, drho/dT; 3, 5, 7, 9 the gas's; 19..22
  /// the water's. The other words are work words of the refresh and the stabiliser.
  Fvec<double> PROP;
  Fmat<double> STRCONC;    ///< (NFLUIDCOMP, 2) overall mole fractions, old and new
  Fmat<double> GASCONC;    ///< gas-phase mole fractions
  Fmat<double> OILCONC;    ///< oil-phase mole fractions
  Fmat<double> STRMCONC;   ///< overall mass fractions
  Fmat<double> GASMCONC;   ///< gas-phase mass fractions
  Fmat<double> OILMCONC;   ///< oil-phase mass fractions
  Fvec<double> CONCWORK;   ///< (NFLUIDCOMP) composition-transport work values
  Fptr<CPTCELL_PHASE3_T> PHASE3;
  double ISTREAM = 0.0;    ///< property-handler stream identifier, 0 none
  double AINT = 0.0;       ///< gas-liquid interfacial area of the last compositional transfer [m2]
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
  Lev2<double> WFAUX;      ///< water face pair WFP: word 1 the new level, word 2 the old
  double WFAUX2 = 0.0;
  double FWWAT = 0.0;      ///< water wall friction factor
  double FMOUTW = 0.0;     ///< water result of the momentum-coefficient routines
  double OWMIX = 0.0;      ///< oil-water dispersion weight of the face
  int32_t IOWMOD = 0;      ///< oil-water pattern of the face

  // The water face pair is kept in the reverse of the usual level order.
  double& WFP_NEW() noexcept { return WFAUX(1); }
  double& WFP_OLD() noexcept { return WFAUX(2); }
  double WFP_NEW() const noexcept { return WFAUX(1); }
  double WFP_OLD() const noexcept { return WFAUX(2); }
  /// Current water momentum terms WMT(1..4) and their start-of-step copies WMTST(1..4).
  double& WMT(int32_t k) noexcept { return WMOM(k <= 2 ? k + 2 : k + 4); }
  double& WMTST(int32_t k) noexcept { return WMOM(k <= 2 ? k : k + 2); }
  double WMT(int32_t k) const noexcept { return WMOM(k <= 2 ? k + 2 : k + 4); }
  double WMTST(int32_t k) const noexcept { return WMOM(k <= 2 ? k : k + 2); }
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
  double HLEV = 0.0;       ///< stratified liquid level [m]
  double SCHORD = 0.0;     ///< chord of the stratified interface [m]

  /// The 26 face-flag words: 1, 2 IUPL; 3, 4 IUPV; then IFLG3 .. IFLG13, word 2k - 1 the
  /// first and 2k the second word of pair k.
  static constexpr int32_t FLAG_WORDS = 26;
  int32_t& FFLAG(int32_t k) noexcept;
  int32_t FFLAG(int32_t k) const noexcept { return const_cast<CPTFACE_T*>(this)->FFLAG(k); }
};

namespace detail {
inline constexpr Farr<Lev2<int32_t> CPTFACE_T::*, 13> FACE_FLAG_PAIRS = {{
    &CPTFACE_T::IUPL,  &CPTFACE_T::IUPV,  &CPTFACE_T::IFLG3,  &CPTFACE_T::IFLG4, &CPTFACE_T::IFLG5,
    &CPTFACE_T::IFLG6, &CPTFACE_T::IFLG7, &CPTFACE_T::IFLG8,  &CPTFACE_T::IFLG9, &CPTFACE_T::IFLG10,
    &CPTFACE_T::IFLG11, &CPTFACE_T::IFLG12, &CPTFACE_T::IFLG13,
}};
}  // namespace detail

inline int32_t& CPTFACE_T::FFLAG(int32_t k) noexcept {
  assert(1 <= k && k <= FLAG_WORDS);
  // Word k is word (k + 1) % 2 + 1 of pair (k + 1) / 2.
  return (this->*detail::FACE_FLAG_PAIRS((k + 1) / 2))((k + 1) % 2 + 1);
}

/// A named face flag: the working word that the passes test and set, and its partner
/// word, which the time-level copy fills from the working word at the start of a step
/// attempt and copies back into it when an attempt is undone. Each pair is one of the
/// level pairs of the face-flag words (the end-state flag slots). Where a routine speaks of
/// the "first" and "second" word of a flag, the first is the working word.
struct FaceFlag {
  int32_t work;     ///< FFLAG word tested and set by the passes
  int32_t partner;  ///< FFLAG word that keeps the working word of the attempt's start
};

/// The face flags by name. Flags of a cell live in the cell's left face (face i for cell i).
namespace fflag {
inline constexpr FaceFlag LFLOW{9, 11};     // liquid flow through the face (and every face behind it) significant
inline constexpr FaceFlag VFLOW{19, 16};    // gas flow through the face (and every face behind it) significant
inline constexpr FaceFlag LOCKTH{20, 18};   // cell: outflow implicitness weight locked to 1
inline constexpr FaceFlag KREV{17, 15};     // cell: two-state cell, taken in the homogeneous form
inline constexpr FaceFlag IAPPR{13, 14};    // cell: a phase appeared in it
inline constexpr FaceFlag KSTIFL{26, 25};   // cell: its pressure change counts 1e6-fold across its left face
inline constexpr FaceFlag KSTIFR{22, 21};   // cell: the same across its right face
inline constexpr FaceFlag ICLAMP{23, 24};   // cell: void fraction clamped in the step
inline constexpr FaceFlag IVGROW{5, 6};     // cell: void fraction grew in the step
inline constexpr FaceFlag IVGROW2{7, 8};    // cell: void fraction grew in the step before
// The level pair (10, 12) carries no named flag; the component initialisation keeps it.
inline constexpr FaceFlag NAMED[] = {LFLOW, VFLOW, LOCKTH, KREV, IAPPR, KSTIFL, KSTIFR, ICLAMP, IVGROW, IVGROW2};
}  // namespace fflag

/// The working word of a named flag of face f.
inline int32_t& flag(CPTFACE_T& f, FaceFlag k) noexcept { return f.FFLAG(k.work); }
inline int32_t flag(const CPTFACE_T& f, FaceFlag k) noexcept { return f.FFLAG(k.work); }
/// Its partner word.
inline int32_t& flag_partner(CPTFACE_T& f, FaceFlag k) noexcept { return f.FFLAG(k.partner); }

/// Water record of a component.
struct CPTEL_PHASE3_T {
  Farr<double, 8> WREAL;   ///< water flows and their integrals
  XY_TABLE WTAB1;
  XY_TABLE WTAB2;
  XY_TABLE WTAB3;
  Farr<double, 2> WBACK;   ///< water backflow ratios of the tee and separator ends: BFW1, BFW2
  XY_TABLE WTAB4;
  double OILBRK = 0.0;     ///< BREAK boundary oil volume fraction

  double& BFW1() noexcept { return WBACK(1); }
  double BFW1() const noexcept { return WBACK(1); }
  double& BFW2() noexcept { return WBACK(2); }
  double BFW2() const noexcept { return WBACK(2); }
  /// Water end flow word k (1..4).
  double& FLXEW(int32_t k) noexcept { return WREAL(wreal::FLXEW_BEFORE + k); }
  double FLXEW(int32_t k) const noexcept { return WREAL(wreal::FLXEW_BEFORE + k); }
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

  // Words of the record under the names the component models use for them.
  int32_t& JCOL3() noexcept { return JCOL(3); }     ///< GEN.BD column of the side end
  int32_t JCOL3() const noexcept { return JCOL(3); }
  int32_t& JCELL3() noexcept { return ICSIDE; }     ///< TEE/SEPAR: junction cell of the side branch
  int32_t JCELL3() const noexcept { return ICSIDE; }
  int32_t& NCMAIN() noexcept { return ISIDE; }      ///< TEE/SEPAR: cells of the main line
  int32_t NCMAIN() const noexcept { return ISIDE; }
  int32_t& NCSIDE() noexcept { return IOPT23; }     ///< TEE/SEPAR: cells of the side branch
  int32_t NCSIDE() const noexcept { return IOPT23; }
  int32_t& ISEGSTART() noexcept { return IOPT4; }   ///< segment preparation's start word
  int32_t ISEGSTART() const noexcept { return IOPT4; }
  int32_t& IVLOC() noexcept { return IOPT10; }     ///< VALVE: face at which the valve sits
  int32_t IVLOC() const noexcept { return IOPT10; }
  int32_t& IVTYPE() noexcept { return IOPT12; }    ///< VALVE: 1, 3 area fraction; 2, 4 stem position
  int32_t IVTYPE() const noexcept { return IOPT12; }
  int32_t& IRESTART() noexcept { return IOPT32; }   ///< restored from a crash dump
  int32_t IRESTART() const noexcept { return IOPT32; }
  double& FLOWDT() noexcept { return CREAL(creal::FLOWDT); }
  double FLOWDT() const noexcept { return CREAL(creal::FLOWDT); }
  double& QTOWALL() noexcept { return CREAL(creal::QTOWALL); }
  double QTOWALL() const noexcept { return CREAL(creal::QTOWALL); }
  double& QTOAMB() noexcept { return CREAL(creal::QTOAMB); }
  double QTOAMB() const noexcept { return CREAL(creal::QTOAMB); }
  double& ETOWALL() noexcept { return CREAL(creal::ETOWALL); }
  double ETOWALL() const noexcept { return CREAL(creal::ETOWALL); }
  double& ETOAMB() noexcept { return CREAL(creal::ETOAMB); }
  double ETOAMB() const noexcept { return CREAL(creal::ETOAMB); }
  double& CMASS() noexcept { return CREAL(creal::CMASS); }
  double CMASS() const noexcept { return CREAL(creal::CMASS); }
  double& BFL1() noexcept { return CREAL(creal::BFL1); }
  double BFL1() const noexcept { return CREAL(creal::BFL1); }
  double& BFL2() noexcept { return CREAL(creal::BFL2); }
  double BFL2() const noexcept { return CREAL(creal::BFL2); }
  double& BFV1() noexcept { return CREAL(creal::BFV1); }
  double BFV1() const noexcept { return CREAL(creal::BFV1); }
  double& BFV2() noexcept { return CREAL(creal::BFV2); }
  double BFV2() const noexcept { return CREAL(creal::BFV2); }
  double& FMG() noexcept { return CREAL(creal::FMG); }
  double FMG() const noexcept { return CREAL(creal::FMG); }
  double& FML() noexcept { return CREAL(creal::FML); }
  double FML() const noexcept { return CREAL(creal::FML); }
  double& AVFULL() noexcept { return CREAL(creal::AVFULL); }
  double AVFULL() const noexcept { return CREAL(creal::AVFULL); }
  double& HDFULL() noexcept { return CREAL(creal::HDFULL); }
  double HDFULL() const noexcept { return CREAL(creal::HDFULL); }
  double& AVFRAC() noexcept { return CREAL(creal::AVFRAC); }
  double AVFRAC() const noexcept { return CREAL(creal::AVFRAC); }
  double& STEMFR() noexcept { return CREAL(creal::STEMFR); }
  double STEMFR() const noexcept { return CREAL(creal::STEMFR); }
  /// Gas and liquid end flow word k (1..4).
  double& FLXEV(int32_t k) noexcept { return CFLUX(cflux::FLXEV_BEFORE + k); }
  double& FLXEL(int32_t k) noexcept { return CFLUX(cflux::FLXEL_BEFORE + k); }
  double FLXEV(int32_t k) const noexcept { return CFLUX(cflux::FLXEV_BEFORE + k); }
  double FLXEL(int32_t k) const noexcept { return CFLUX(cflux::FLXEL_BEFORE + k); }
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
