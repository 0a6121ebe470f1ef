// Solution passes that do nothing, for tests that call one pass directly and only need an
// OUTER_WORK to hand it.
#pragma once

#include <cstdint>

#include "solver/outer_work.h"

namespace vtd::test {

class NoPasses final : public solver::SolutionPasses {
 public:
  void T31DS1(solver::OUTER_WORK&, END_STATE, END_STATE, int32_t) override {}
  void T31DS1_SIDE(solver::OUTER_WORK&, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void FIRST_PASS_2PH(solver::OUTER_WORK&, END_STATE, END_STATE, int32_t) override {}
  void FIRST_PASS_2PH_SIDE(solver::OUTER_WORK&, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void T31DS(solver::OUTER_WORK&, END_STATE, END_STATE, Fvec<double>&, FmatView<double>, int32_t, int32_t, int32_t,
             int32_t) override {}
  void MAIN_PASS_2PH(solver::OUTER_WORK&, END_STATE, END_STATE, Fvec<double>&, FmatView<double>, int32_t, int32_t,
                     int32_t, int32_t) override {}
  void FINAL_PASS_3PH(solver::OUTER_WORK&, END_STATE, END_STATE, Fvec<double>&, int32_t, int32_t) override {}
  void FINAL_PASS_2PH(solver::OUTER_WORK&, END_STATE, END_STATE, Fvec<double>&, int32_t, int32_t) override {}
  void POST(solver::OUTER_WORK&) override {}
};

}  // namespace vtd::test
