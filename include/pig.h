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
  int32_t WORD7;
  int32_t WORD8;
  int32_t WORD9;
  int32_t WORD10;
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
  double REAL11;
  double REAL12;
  double PIG_LAUNCH_TIME;
  int32_t WORD11;
  int32_t WORD12;
  double REAL14;
  double REAL15;
  double REAL16;
};
static_assert(sizeof(PIG_RECORD_T) == 176);
static_assert(offsetof(PIG_RECORD_T, WORD10) == 36);
static_assert(offsetof(PIG_RECORD_T, PIG_POSITION) == 40);
static_assert(offsetof(PIG_RECORD_T, PIG_LAUNCH_TIME) == 136);
static_assert(offsetof(PIG_RECORD_T, WORD11) == 144);
static_assert(offsetof(PIG_RECORD_T, REAL14) == 152);
static_assert(offsetof(PIG_RECORD_T, REAL16) == 168);

inline constexpr int32_t PIG_SLOTS = 9;

struct PIG_TABLE_T {
  Farr<PIG_RECORD_T, PIG_SLOTS> PIG;
  double LAUNCH_INTERVAL = 0.0;
  double PIG_ENTRY_TIME = 0.0;
  int32_t PIG_COUNT = 0;
  int32_t PIG_IN_COMP_FLAG = 0;
  int32_t NO_OF_LATEST_PIG = 0;
  int32_t LAUNCH_EVENT = 0;
};

}  // namespace vtd
