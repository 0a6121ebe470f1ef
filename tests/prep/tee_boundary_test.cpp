// The faces of a TEE/SEPAR junction cell on a FILL or BREAK in terms of the junction
// faces: whatever the junction faces' velocities, the velocities given back satisfy every
// boundary face's row, for one, two and three boundary faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "prep/tee_boundary.h"

namespace vtd::prep {
namespace {

struct Case {
  const char* what;
  bool boundary[TEE_FACES];
};

TEST(TeeBoundaryFaces, TheVelocitiesGivenBackSatisfyEveryBoundaryRow) {
  const TeeFaceRow rows[TEE_FACES] = {{1.7, 0.3, 0.9}, {2.4, -0.6, -1.1}, {1.2, 0.45, 0.25}};
  const Case cases[] = {{"left", {true, false, false}},       {"side", {false, false, true}},
                        {"right and side", {false, true, true}}, {"left and right", {true, true, false}},
                        {"all three", {true, true, true}}};
  const double junction_v[3][TEE_FACES] = {{0.0, 0.0, 0.0}, {1.5, -0.5, 2.0}, {-3.0, 0.25, 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double d[TEE_FACES] = {-7.0, -7.0, -7.0}, e[TEE_FACES][TEE_FACES];
    for (auto& r : e)
      for (double& x : r) x = -7.0;
    ASSERT_TRUE(SOLVE_TEE_BOUNDARY_FACES(rows, c.boundary, d, e));
    for (int32_t i = 0; i < TEE_FACES; ++i) {
      if (!c.boundary[i]) {
        EXPECT_EQ(d[i], -7.0) << "a junction face is left as it was";
        continue;
      }
      for (int32_t t = 0; t < TEE_FACES; ++t) {
        if (c.boundary[t]) {
          EXPECT_EQ(e[i][t], 0.0) << "no response to a boundary face";
        }
      }
    }
    for (const auto& vj : junction_v) {
      double v[TEE_FACES];
      for (int32_t i = 0; i < TEE_FACES; ++i) {
        if (!c.boundary[i]) {
          v[i] = vj[i];
          continue;
        }
        v[i] = d[i];
        for (int32_t t = 0; t < TEE_FACES; ++t) v[i] += e[i][t] * vj[t];
      }
      for (int32_t i = 0; i < TEE_FACES; ++i) {
        if (!c.boundary[i]) continue;
        double others = 0.0;
        for (int32_t k = 0; k < TEE_FACES; ++k)
          if (k != i) others += v[k];
        EXPECT_NEAR(rows[i].A * v[i] - rows[i].c * others, rows[i].R, 1e-13) << "face " << i;
      }
    }
  }
}

TEST(TeeBoundaryFaces, ASingularSystemIsRefused) {
  // Two boundary faces whose rows cannot be told apart: A = c = 1.
  const TeeFaceRow rows[TEE_FACES] = {{1.0, 1.0, 0.5}, {1.0, 1.0, 0.5}, {1.0, 0.0, 0.0}};
  const bool boundary[TEE_FACES] = {true, true, false};
  double d[TEE_FACES] = {}, e[TEE_FACES][TEE_FACES] = {};
  EXPECT_FALSE(SOLVE_TEE_BOUNDARY_FACES(rows, boundary, d, e));
  const TeeFaceRow zero[TEE_FACES] = {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  const bool left[TEE_FACES] = {true, false, false};
  EXPECT_FALSE(SOLVE_TEE_BOUNDARY_FACES(zero, left, d, e));
}

}  // namespace
}  // namespace vtd::prep
