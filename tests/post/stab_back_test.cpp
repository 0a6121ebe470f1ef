// Back-substitution: disappearance rules, the Newton steps, singular blocks, launches.
#include <gtest/gtest.h>

#include <cmath>

#include "engine.h"
#include "post/ends.h"
#include "post/post_harness.h"
#include "post/stab_back.h"
#include "support/message_capture.h"

namespace vtd::test {
namespace {

}  // namespace
}  // namespace vtd::test
