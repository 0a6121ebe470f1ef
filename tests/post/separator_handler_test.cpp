// The separator transfer through the real property handler: a vessel whose phases already
// hold the flash split of its fluid transfers nothing, and one with liquid beyond the split
// evaporates it. This checks that the K-factors and the vapour fraction reach the
// Rachford-Rice split where the transfer reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "post/separator.h"
#include "properties/gxr_eval.h"
#include "properties/handler_fixture.h"
#include "properties/props_cells.h"
#include "support/message_capture.h"
#include "tab.h"

namespace vtd::post {
namespace {

namespace hd = vtd::properties::handler;
using properties::test::CONDENSATE;
constexpr int32_t L = 2;

class SeparatorWithHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    status::clear();
    capture_.bind(glb_);
    properties::test::load_handler_with_fluid(CONDENSATE, glb_);
    glb_.DELT = 1.0;
    cells_.allocate(1);
    CPTCELL_T& c = cells_(1);
    const hd::Composition fluid = hd::parse_composition(CONDENSATE);
    properties::test::make_cell(c, glb_, fluid.z, 280.0, 50e5);
    const hd::eos::PrModel model(fluid.components);
    const hd::Equilibrium e = hd::equilibrate(model, 280.0, 50e5, fluid.z, false, false);
    ASSERT_TRUE(e.gas.has_value() && e.oil.has_value());
    beta_v_ = e.split.beta_v;
    properties::test::set_fractions(c.GASCONC, &c.GASMCONC, e.gas->x, glb_, L);
    properties::test::set_fractions(c.OILCONC, &c.OILMCONC, e.oil->x, glb_, L);
    ASSERT_EQ(c.CONCWORK.allocate(glb_.NFLUIDCOMP), 0);
    properties::PROPS_CELLS(1, 1, glb_, *tab_, cells_, L, 1, "SEPAR", 1);
    ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
    ASSERT_GT(c.XL, 0.0);
    ASSERT_LT(c.XL, 1.0);
    // Phase masses in the flash's proportion: the liquid mass fraction is XL.
    c.VOL = 1.0;
    const double total = 100.0;
    c.ARL(L) = c.XL * total;
    c.ARV(L) = (1.0 - c.XL) * total;
  }
  void TearDown() override {
    status::clear();
    properties::GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR();
  }

  GLB_T glb_;
  double beta_v_ = 0.0;  ///< vapour mole fraction of the fluid's flash
  std::unique_ptr<TAB_T> tab_ = std::make_unique<TAB_T>();
  Fvec<CPTCELL_T> cells_;
  test::MessageCapture capture_;
};

TEST_F(SeparatorWithHandler, AVesselAtItsFlashSplitGetsFiniteRatesWithoutAWarning) {
  CPTCELL_T& c = cells_(1);
  SEPAR_TRANSFER(c, glb_, separator_handler(), "SEPAR", 1);
  EXPECT_EQ(status::code(), 0);
  EXPECT_TRUE(capture_.lines.empty());
  // The rates stay well below the liquid content per step. They are not 0 to the flash
  // tolerance: this vessel holds its phases in the proportion of ALP 0.8, so its overall
  // composition is not that of its contents. XL follows the contents (any mix of the two
  // equilibrium phases flashes back into them in the mix's proportion), while the
  // K-factors and the vapour fraction split the overall composition; see the next case.
  const double liquid = c.ARL(L) * c.VOL;
  for (int32_t k = 1; k <= glb_.NFLUIDCOMP; ++k) {
    EXPECT_TRUE(std::isfinite(c.CONCWORK(k))) << "component " << k;
    EXPECT_LT(std::fabs(c.CONCWORK(k)) * glb_.DELT, 0.1 * liquid) << "component " << k;
  }
}

TEST_F(SeparatorWithHandler, AVesselHoldingItsOwnCompositionAtTheSplitTransfersNothing) {
  // Phase amounts in the flash split of the vessel's own overall composition: the liquid
  // mass fraction of the split, and the void fraction that holds it.
  CPTCELL_T& c = cells_(1);
  const int32_t n = glb_.NFLUIDCOMP;
  const double mg = properties::mean_molar_mass(c.GASCONC, L, glb_, n);
  const double mo = properties::mean_molar_mass(c.OILCONC, L, glb_, n);
  const double xl = (1.0 - beta_v_) * mo / (beta_v_ * mg + (1.0 - beta_v_) * mo);
  c.ALP(L) = (1.0 - xl) * c.ROL(L) / ((1.0 - xl) * c.ROL(L) + xl * c.ROV(L));
  properties::PROPS_CELLS(1, 1, glb_, *tab_, cells_, L, 1, "SEPAR", 1);
  ASSERT_EQ(status::code(), 0);
  EXPECT_NEAR(c.XL, xl, 1e-9);
  const double total = 100.0;
  c.ARL(L) = c.XL * total;
  c.ARV(L) = (1.0 - c.XL) * total;
  SEPAR_TRANSFER(c, glb_, separator_handler(), "SEPAR", 1);
  EXPECT_TRUE(capture_.lines.empty());
  const double liquid = c.ARL(L) * c.VOL;
  for (int32_t k = 1; k <= n; ++k)
    EXPECT_LT(std::fabs(c.CONCWORK(k)) * glb_.DELT, 1e-6 * liquid) << "component " << k;
}

TEST_F(SeparatorWithHandler, ExcessLiquidEvaporates) {
  CPTCELL_T& c = cells_(1);
  c.ARL(L) *= 1.5;  // more liquid than the split holds, same composition
  SEPAR_TRANSFER(c, glb_, separator_handler(), "SEPAR", 1);
  double net = 0.0;
  for (int32_t k = 1; k <= glb_.NFLUIDCOMP; ++k) net += c.CONCWORK(k);
  EXPECT_GT(net, 0.0);
  EXPECT_TRUE(capture_.lines.empty());
}

}  // namespace
}  // namespace vtd::post
