/*
 * Turns the flow-pattern flags into a host regime code by an ordered chain of tests, so the first
 * row that holds wins. With flag 6 set, flag 2 alone gives REGIME_KEEP whatever else is set. With
 * flags 3 and 4 set and flags 2, 5, 6, 7 and 9..13 clear, the result is 16.
 */
#include "base/flow_regime.h"

namespace vtd::coupling {

int32_t FLOW_REGIME_CODE(const Farr<int32_t, REGIME_FLAGS>& REGFLG) noexcept {
  auto F = [&REGFLG](int32_t k) { return REGFLG(k) != 0; };
  if (F(6)) {
    if (F(2)) return REGIME_KEEP;
    if (F(3) && F(5)) return REGIME_KEEP;
    if (F(3) && F(4)) return 26;
    if (F(3)) return 24;
    if (F(4) && F(5)) return REGIME_KEEP;
    if (F(4)) return 23;
    if (F(5)) return 22;
    if (F(1)) return 21;
    return 20;
  }
  if (F(7)) return 10;
  if (F(5)) return REGIME_KEEP;
  if (F(9)) return 31;
  if (F(10)) return 32;
  if (F(11)) return 33;
  if (F(12)) return 34;
  if (F(13)) return 35;
  if (F(3) && F(4) && F(2) && F(14)) return 27;
  if (F(3) && F(4) && F(2)) return 19;
  if (F(3) && F(4)) return 16;
  if (F(3) && F(2) && F(14)) return 28;
  if (F(3) && F(2)) return 17;
  if (F(3)) return 14;
  if (F(2) && F(4) && F(14)) return 29;
  if (F(2) && F(4)) return 18;
  if (F(2) && F(14)) return 30;
  if (F(2)) return 15;
  if (F(4)) return 13;
  if (F(1)) return 11;
  return 10;
}

}  // namespace vtd::coupling
