// END_STATE: the state of a component end as the component beyond the junction sees it.
//
// One column of GEN.BD per internal junction (its position in GEN.JSEQ). The two
// components that meet at the junction share the column; OWNER holds the number of the
// one that wrote it last. Integer quantities (type code, owner, face flags, donor
// selectors) are stored as doubles. Velocities are stored multiplied by the junction's
// orientation sign (SIGN, +1 when a left end meets a right end, -1 when two left or two
// right ends meet), so that the reader sees them in its own positive direction; flow
// areas, densities, pressures and dV/dP travel without it.
//
// The junction face's interfacial coefficients travel with its velocities: the neighbour
// that does not own the face's momentum row still runs the closure on its own record of
// the face (its geometry, the velocities the owner's row set), and what that closure gives
// never acted on those velocities. Whatever the neighbour derives from the face's friction
// work must take the coefficients the owner's row used.
//
// The writer's parts: C the end cell, F1 the junction face, F2 the velocity face (the
// face on the other side of C; the junction face itself at a tee's side end), F3 the face
// whose number is C's (F1 at a left end, F2 at a right end). "(1)" is the old level of a
// pair, "(2)" the new; of the predictor pairs VLT, VVT, VWT word 1 is the current iterate
// and word 2 its copy from the start of the step.
#pragma once

#include <cstdint>

#include "fvec.h"
#include "gen.h"

namespace vtd {

/// One end-state column, viewed in place in GEN.BD.
using END_STATE = Fspan<double>;

/// The end-state column j of GEN.BD.
inline END_STATE end_state_column(GEN_T& gen, int32_t j) noexcept { return gen.BD.column_span(j); }

/// Rows of an end-state column.
namespace bd_row {
inline constexpr int32_t DX = 1;            // C: cell length [m]
inline constexpr int32_t VOL = 2;           // C: cell volume [m3]
inline constexpr int32_t ROM = 3;           // C: mixture density
inline constexpr int32_t ARV_NEW = 4;       // C: ARV(2)
inline constexpr int32_t ARL_NEW = 5;       // C: ARL(2)
inline constexpr int32_t SIGN = 6;          // orientation sign S of the junction
inline constexpr int32_t ALP_OLD = 7;       // C: ALP(1)
inline constexpr int32_t ROV_OLD = 8;       // C: ROV(1)
inline constexpr int32_t ROL_OLD = 9;       // C: ROL(1)
inline constexpr int32_t VL_VELFACE = 10;   // F2: VL(2) x S
inline constexpr int32_t VV_VELFACE = 11;   // F2: VV(2) x S
inline constexpr int32_t XL = 12;           // C: equilibrium liquid mass fraction
inline constexpr int32_t ZERO_13 = 13;      // 0.0
inline constexpr int32_t P_OLD = 14;        // C: P(1)
inline constexpr int32_t ALP_NEW = 15;      // C: ALP(2)
inline constexpr int32_t ROV_NEW = 16;      // C: ROV(2)
inline constexpr int32_t ROL_NEW = 17;      // C: ROL(2)
inline constexpr int32_t VLT_CUR = 18;      // F2: VLT(1) x S
inline constexpr int32_t VVT_CUR = 19;      // F2: VVT(1) x S
inline constexpr int32_t BACKFLOW_L_TRANSPORT = 20;  // junction backflow terms, 0.0 when packed
inline constexpr int32_t BACKFLOW_V_TRANSPORT = 21;
inline constexpr int32_t P_NEW = 22;        // C: P(2)
inline constexpr int32_t VL_JUNCTION = 23;  // F1: VL(2) x S
inline constexpr int32_t VV_JUNCTION = 24;  // F1: VV(2) x S
inline constexpr int32_t SIG = 25;          // C: surface tension
inline constexpr int32_t DVLDP = 26;        // F1, no sign
inline constexpr int32_t DVVDP = 27;        // F1, no sign
inline constexpr int32_t AREL_NEW = 28;     // C: AREL(2)
inline constexpr int32_t AREV_NEW = 29;     // C: AREV(2)
inline constexpr int32_t VISV = 30;         // C
inline constexpr int32_t VISL = 31;         // C
inline constexpr int32_t FA = 32;           // F1: flow area [m2]
inline constexpr int32_t HD = 33;           // F1: hydraulic diameter [m]
inline constexpr int32_t VLT_COPY = 34;     // F2: VLT(2) x S
inline constexpr int32_t VVT_COPY = 35;     // F2: VVT(2) x S
inline constexpr int32_t TYPE_CODE = 36;    // writer's component type code
inline constexpr int32_t OWNER = 37;        // writer's NUMCMP
inline constexpr int32_t UNUSED_38 = 38;    // never packed
inline constexpr int32_t BACKFLOW_L_INFLOW = 39;
inline constexpr int32_t BACKFLOW_V_INFLOW = 40;
inline constexpr int32_t ARV_OLD = 41;      // C: ARV(1)
inline constexpr int32_t ARL_OLD = 42;      // C: ARL(1)
inline constexpr int32_t AREV_OLD = 43;     // C: AREV(1)
inline constexpr int32_t AREL_OLD = 44;     // C: AREL(1)
inline constexpr int32_t ALP_START = 45;    // C: ALPST
inline constexpr int32_t CIFN1_JUNCTION = 46;  // F1: CIFN(1)
inline constexpr int32_t CIFN2_JUNCTION = 47;  // F1: CIFN(2)
inline constexpr int32_t TV_OLD = 48;       // C: TV(1)
inline constexpr int32_t TL_OLD = 49;       // C: TL(1)
inline constexpr int32_t VVST = 50;         // F3: cell-centre gas velocity x S
inline constexpr int32_t VLST = 51;         // F3: cell-centre liquid velocity x S
inline constexpr int32_t CIFN2 = 52;        // F2: CIFN(2)
inline constexpr int32_t THETA = 53;        // C: RHS, the outflow implicitness weight
inline constexpr int32_t GRAV = 54;         // F2: sine of the inclination
inline constexpr int32_t BACKFLOW_W_INFLOW = 55;

// Rows 56 to 85: the face flags of F1, slot k (1..15) with its old-level word in row
// 55 + k and its new-level word in row 70 + k. Slot 3 has no flag (row 58 carries the
// water backflow transport term, row 73 is never packed); slot 15 is never packed.
inline constexpr int32_t FLAG_SLOTS = 15;
inline constexpr int32_t FLAG1_OLD = 56, FLAG2_OLD = 57, FLAG3_OLD = 58, FLAG4_OLD = 59, FLAG5_OLD = 60,
                         FLAG6_OLD = 61, FLAG7_OLD = 62, FLAG8_OLD = 63, FLAG9_OLD = 64, FLAG10_OLD = 65,
                         FLAG11_OLD = 66, FLAG12_OLD = 67, FLAG13_OLD = 68, FLAG14_OLD = 69, FLAG15_OLD = 70;
inline constexpr int32_t FLAG1_NEW = 71, FLAG2_NEW = 72, FLAG3_NEW = 73, FLAG4_NEW = 74, FLAG5_NEW = 75,
                         FLAG6_NEW = 76, FLAG7_NEW = 77, FLAG8_NEW = 78, FLAG9_NEW = 79, FLAG10_NEW = 80,
                         FLAG11_NEW = 81, FLAG12_NEW = 82, FLAG13_NEW = 83, FLAG14_NEW = 84, FLAG15_NEW = 85;
inline constexpr int32_t BACKFLOW_W_TRANSPORT = FLAG3_OLD;
inline constexpr int32_t IUPV_OLD = FLAG7_OLD, IUPV_NEW = FLAG7_NEW;
inline constexpr int32_t IUPL_OLD = FLAG8_OLD, IUPL_NEW = FLAG8_NEW;
inline constexpr int32_t flag_old(int32_t slot) noexcept { return 55 + slot; }
inline constexpr int32_t flag_new(int32_t slot) noexcept { return 70 + slot; }

// Rows 86 to 107: water, three-phase runs only.
inline constexpr int32_t ARW_NEW = 86;      // C: ARW(2)
inline constexpr int32_t OIL_OLD = 87;      // C: OILALP(1)
inline constexpr int32_t ROWAT_OLD = 88;    // C: ROWAT(1)
inline constexpr int32_t VW_VELFACE = 89;   // F2: VW(2) x S
inline constexpr int32_t OIL_NEW = 90;      // C: OILALP(2)
inline constexpr int32_t ROWAT_NEW = 91;    // C: ROWAT(2)
inline constexpr int32_t VWT_CUR = 92;      // F2: VWT(1) x S
inline constexpr int32_t VW_JUNCTION = 93;  // F1: VW(2) x S
inline constexpr int32_t DVWDP = 94;        // F1, no sign
inline constexpr int32_t AREW_NEW = 95;     // C: AREW(2)
inline constexpr int32_t VISWAT = 96;       // C
inline constexpr int32_t VWT_COPY = 97;     // F2: VWT(2) x S
inline constexpr int32_t ARW_OLD = 98;      // C: ARW(1)
inline constexpr int32_t AREW_OLD = 99;     // C: AREW(1)
inline constexpr int32_t OIL_START = 100;   // C: OILALPST
inline constexpr int32_t TWAT_OLD = 101;    // C: TWAT(1)
inline constexpr int32_t VWST = 102;        // F3: cell-centre water velocity x S
inline constexpr int32_t IUPW_OLD = 103;    // F1: IUPW(1)
inline constexpr int32_t WFP_OLD = 104;     // F1: old level of the water face pair
inline constexpr int32_t IUPW_NEW = 105;    // F1: IUPW(2)
inline constexpr int32_t WFP_NEW = 106;     // F1: new level of the water face pair
inline constexpr int32_t WMT2 = 107;        // F2: current second water momentum term
inline constexpr int32_t FIRST_WATER_ROW = ARW_NEW;

// Rows 108 to 115: the fluid a BREAK lets in through its face, written by the BREAK alone:
// its boundary holdups, and the macroscopic densities and energy densities of that mixture
// at the BREAK's phase densities and energies. The rows above show the neighbour's own
// state for a phase that leaves into the BREAK; a face there whose flow turns inward takes
// these as its donor.
inline constexpr int32_t INFLOW_ALP = 108;
inline constexpr int32_t INFLOW_OIL = 109;  // three-phase runs (0 in two-phase runs)
inline constexpr int32_t INFLOW_ARV = 110;
inline constexpr int32_t INFLOW_ARL = 111;
inline constexpr int32_t INFLOW_AREV = 112;
inline constexpr int32_t INFLOW_AREL = 113;
inline constexpr int32_t INFLOW_ARW = 114;   // three-phase runs
inline constexpr int32_t INFLOW_AREW = 115;  // three-phase runs
inline constexpr int32_t LAST_ROW = INFLOW_AREW;
}  // namespace bd_row

static_assert(bd_row::LAST_ROW == END_STATE_ROWS);

/// Face-flag words (FFLAG numbers) of the end-state flag slots: old-level word, new-level
/// word; 0 where the slot carries no flag. The same pairing moves the flags between time
/// levels (COMP_LEVEL_COPY).
struct FlagSlot {
  int32_t old_word;
  int32_t new_word;
};
inline constexpr FlagSlot END_STATE_FLAG_SLOTS[bd_row::FLAG_SLOTS] = {
    {11, 9}, {12, 10}, {0, 0}, {16, 19}, {18, 20}, {15, 17}, {3, 4}, {1, 2},
    {14, 13}, {25, 26}, {24, 23}, {21, 22}, {6, 5}, {8, 7}, {0, 0},
};

}  // namespace vtd
