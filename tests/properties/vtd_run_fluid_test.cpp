// vtd-run's part in a run with nstream 1: before the first call it defines the network's
// fluid, components in the network file's order, in the handler library the engine then
// loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/handler_fluid.h"
#include "host/loader.h"
#include "ppl.h"
#include "properties/gxr.h"

namespace vtd::properties {
namespace {

namespace fs = std::filesystem;

host::LoadedNetwork example_with_nstream(int32_t nstream) {
  std::ifstream in(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json d = nlohmann::json::parse(text.str());
  d["settings"]["nstream"] = nstream;
  return host::load_network_text(d.dump(), VTD_EXAMPLES_DIR);
}

TEST(VtdRunHandlerFluid, NetworkFluidIsDefinedInTheLibraryTheEngineLoads) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("vtd_run_fluid_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const host::LoadedNetwork loaded = example_with_nstream(1);
  apps::HandlerFluid holder;
  ASSERT_EQ(apps::define_handler_fluid(loaded, dir, holder), "");
  EXPECT_TRUE(holder.defined());
  EXPECT_TRUE(fs::exists(dir / "fluid.txt"));

  // The engine's loader finds the same library, and the network's fluid in it.
  ASSERT_EQ(LOADGXR(), 0);
  const GxrSlots& s = GXR_LIBRARIES().slots;
  int32_t id = PPLGETNETWORKIDASINTEGER(loaded.network->pipeline.data());
  const int32_t n = static_cast<int32_t>(loaded.components.size());
  int32_t status = 0;
  s.GATRIX_mp_GXR_CONSTRUCTOR(&id);
  s.GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&n, &status);
  ASSERT_EQ(status, 0) << "no fluid of " << n << " components for network " << id;
  std::vector<double> z;
  for (const host::ChemicalComponent& c : loaded.components) z.push_back(c.fraction);
  const double T = 313.15, P = 50e5;
  int64_t stream = 0;
  s.GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, z.data(), &stream, &id, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(stream, 0);
  s.GATRIX_mp_GXR_DESTRUCTOR();
  fs::remove_all(dir);
}

TEST(VtdRunHandlerFluid, TableRunsLeaveTheHandlerAlone) {
  const host::LoadedNetwork loaded = example_with_nstream(0);
  apps::HandlerFluid holder;
  EXPECT_EQ(apps::define_handler_fluid(loaded, fs::path(::testing::TempDir()), holder), "");
  EXPECT_FALSE(holder.defined());
}

}  // namespace
}  // namespace vtd::properties
