// Tables generated for the driver from a network file's components are refused, and no file
// is left in the run directory, when the fluid model cannot give finite values on the axes
// the file asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "apps/property_tables.h"
#include "host/fixture.h"

namespace vtd::apps::test {
namespace {

namespace fs = std::filesystem;

TEST(GeneratedTablesRefusal, PressureAxisWhereTheModelGivesNoNumbers) {
  const fs::path run = fs::path(::testing::TempDir()) / ("vtd_tables_refusal_" + std::to_string(::getpid()));
  fs::remove_all(run);
  fs::create_directories(run);
  const host::LoadedNetwork l = host::test::load(host::test::composition_description());
  TablePlan plan = plan_property_tables(l);
  ASSERT_TRUE(plan.fluid.has_value());
  // The loader refuses such axes in a network file; the generator must refuse them on its
  // own all the same. 1e-200 Pa is positive and finite, but the squared molar volume of
  // the gas overflows.
  plan.pressures = {1e-200, 1e5, 1e6};
  plan.temperatures = {280.0, 300.0};
  const std::string error = provide_property_tables(plan, l.network->id, run);
  EXPECT_NE(error.find("evaluation failed at 1e-200 Pa, 280 K: "), std::string::npos) << error;
  EXPECT_NE(error.find("is not a finite number"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(run)) << "no table, no temporary file";
  fs::remove_all(run);
}

}  // namespace
}  // namespace vtd::apps::test
