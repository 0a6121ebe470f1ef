// A dense gas blown down far below the temperatures of its property table: a closed cell
// of it, expanding with no heat and no flow across its faces, must follow the isentrope
// of the equation of state the table was made from, as the cell equations balance its
// mass and energy with the values the engine reads beyond the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tables/tables.h"
#include "engine_table_read.h"
#include "properties/handler/fluid.h"
#include "properties/props_cells.h"
#include "support/message_capture.h"

namespace vtd::tables {
namespace {

namespace fs = std::filesystem;
namespace hd = vtd::properties::handler;

constexpr double K0 = 273.15;

/// The isentrope of the equation of state's gas (largest root, no condensation, as the
/// engine's cell below the table holds its gas): the temperature at pressure P [Pa] of the
/// gas's entropy at (T0, P0).
double isentropic_temperature(const hd::Composition& fluid, double T0, double P0, double P) {
  const hd::eos::PrModel m(fluid.components);
  const auto s = [&](double T) { return hd::hydrocarbon_phase(m, T, P, fluid.z, hd::phase_type::GAS).s; };
  const double s0 = hd::hydrocarbon_phase(m, T0, P0, fluid.z, hd::phase_type::GAS).s;
  double lo = 50.0, hi = T0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (s(mid) > s0 ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(ColdBlowdown, AClosedCellOfDenseGasFollowsTheIsentropeBelowItsTable) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("vtd_cold_blowdown_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Nitrogen and methane at 170 bar, a table from 250 K up: the isentrope leaves it near
  // 100 bar and reaches about 123 K at 10 bar.
  const hd::Composition fluid = hd::parse_composition("N2 0.5\nC1 0.45\nC2 0.03\nC3 0.02\n");
  std::vector<double> pressures, temperatures;
  for (int i = 0; i < 12; ++i) pressures.push_back(5e5 + i * (180e5 - 5e5) / 11);
  for (int i = 0; i < 7; ++i) temperatures.push_back(250.0 + i * 10.0);
  const TableFiles files = generate_tables(fluid, pressures, temperatures, dir.string(), "COLD01");
  test::MessageCapture capture;
  const std::unique_ptr<TAB_T> tab = apps::test::read_as_the_engine(files.gas_oil, files.water, capture.address());
  fs::remove_all(dir);
  ASSERT_NE(tab, nullptr);

  GLB_T glb;
  Fvec<CPTCELL_T> cells(1);
  ASSERT_EQ(cells(1).PROP.allocate(PROP_ENTRIES), 0);
  CPTCELL_T& c = cells(1);
  const auto read = [&](double P, double T) {
    c.P(2) = P;
    c.TL(2) = T;
    c.TV(2) = T;
    properties::PROPS_CELLS(1, 1, glb, *tab, cells, 2, 1, "PIPE ", 1);
  };
  const double T0 = 286.0, P0 = 170e5;
  double P = P0, T = T0;
  read(P, T);
  double rho = c.ROV(2), u = c.UV(2);
  for (const double mark : {60e5, 32e5, 10e5}) {
    while (P > mark) {
      // The gas's own work on its expanding volume, then the state that holds its mass
      // and energy, by Newton's method on the derivatives the cell equations take.
      const double drho = -1e-4 * rho;
      u += P / (rho * rho) * drho;
      rho += drho;
      for (int it = 0; it < 30; ++it) {
        read(P, T);
        const double a = c.PROP(7), b = c.PROP(9), d = c.PROP(3), e = c.PROP(5);
        const double r1 = rho - c.ROV(2), r2 = u - c.UV(2), det = a * e - b * d;
        const double dP = (r1 * e - b * r2) / det, dT = (a * r2 - d * r1) / det;
        P += dP;
        T += dT;
        if (std::abs(dP) < 1e-9 * P && std::abs(dT) < 1e-9) break;
      }
      ASSERT_TRUE(std::isfinite(P) && std::isfinite(T) && P > 0.0 && T > 0.0);
    }
    // The values below the table carry the edge's density slope on, not how it steepens
    // further down, so some cooling beyond the isentrope remains (about 4 % of the
    // absolute temperature at 32 and at 10 bar); a gas that kept the edge's compressibility
    // factor went two to three times as far beyond it (8 % and 10 %).
    const double want = isentropic_temperature(fluid, T0, P0, P);
    EXPECT_NEAR(T, want, 0.05 * want) << "at " << P / 1e5 << " bar";
  }
}

}  // namespace
}  // namespace vtd::tables
