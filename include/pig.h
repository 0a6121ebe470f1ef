// Pig record and the pig table of an instance.
//
// The record is exchanged with the host by reference, so its byte layout is fixed
// (176 bytes); the nine slots of the table use the same layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fvec.h"

namespace vtd {

struct PIG_RECORD_T {
  int32_t CURRENT_PIG_CELL;   ///< 0: slot free
  int32_t ENTRY_PIG_CELL;
  int32_t OLD_PIG_CELL;
  int32_t PIG_COMPONENT;
  int32_t SLUG_FRONT_CELL;
  int32_t PIG_DOMAIN;
  int32_t VEL_MODEL;          ///< 1 gas velocity, 2 liquid ahead, 3 mixture ahead, 4 FIXED_VEL
  int32_t LAUNCH_COMPONENT;
  int32_t START_CELL;
  int32_t SLUG_COMP;
  double PIG_POSITION;
  double LAST_CELL_HDP;
  double CURRENT_PIG_VEL;
  double OLD_PIG_VEL;
  double SLUG_TRANSFER_VOL;
  double POSN_SLUG_FRONT;
  double CELL_1_DOWN_HDP;
  double CELL_1_DOWN_LVEL;
  double CELL_2_DOWN_HDP;
  double CELL_2_DOWN_LVEL;
  double LEAK_HOLDUP;
  double FIXED_VEL;
  double PIG_LAUNCH_TIME;
  int32_t FWD_FLAG;           ///< LOGICAL(4): -1 forward tracking from START_CELL
  int32_t RECEIVE_COMPONENT;
  double RECEIVE_POSITION;
  double SLUG_OFFSET;
  double EXIT_LENGTH;
};
static_assert(sizeof(PIG_RECORD_T) == 176);
static_assert(offsetof(PIG_RECORD_T, PIG_DOMAIN) == 20);
static_assert(offsetof(PIG_RECORD_T, VEL_MODEL) == 24);
static_assert(offsetof(PIG_RECORD_T, LAUNCH_COMPONENT) == 28);
static_assert(offsetof(PIG_RECORD_T, START_CELL) == 32);
static_assert(offsetof(PIG_RECORD_T, SLUG_COMP) == 36);
static_assert(offsetof(PIG_RECORD_T, PIG_POSITION) == 40);
static_assert(offsetof(PIG_RECORD_T, CELL_2_DOWN_LVEL) == 112);
static_assert(offsetof(PIG_RECORD_T, LEAK_HOLDUP) == 120);
static_assert(offsetof(PIG_RECORD_T, FIXED_VEL) == 128);
static_assert(offsetof(PIG_RECORD_T, PIG_LAUNCH_TIME) == 136);
static_assert(offsetof(PIG_RECORD_T, FWD_FLAG) == 144);
static_assert(offsetof(PIG_RECORD_T, RECEIVE_COMPONENT) == 148);
static_assert(offsetof(PIG_RECORD_T, RECEIVE_POSITION) == 152);
static_assert(offsetof(PIG_RECORD_T, SLUG_OFFSET) == 160);
static_assert(offsetof(PIG_RECORD_T, EXIT_LENGTH) == 168);

inline constexpr int32_t PIG_SLOTS = 9;

struct PIG_TABLE_T {
  Farr<PIG_RECORD_T, PIG_SLOTS> PIG;
  double LAUNCH_INTERVAL = 0.0;
  double PIG_ENTRY_TIME = 0.0;
  int32_t NPIGS = 0;
  int32_t PIG_IN_COMP_FLAG = 0;
  int32_t NO_OF_LATEST_PIG = 0;
  int32_t LAUNCH_EVENT = 0;
};

}  // namespace vtd
