// The compositional interphase transfer through the real handler library: a cell made
// consistent with a flash of its own fluid (phase compositions, phase masses and void
// fraction from the flash, densities and the equilibrium liquid fraction from the
// handler's cell evaluation) is at rest, component by component; methane moved from its
// liquid to its gas comes back, so the transfer condenses it, unless the gas holds none.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "instance.h"
#include "properties/handler_fixture.h"
#include "properties/props_cells.h"
#include "solver/comp_transfer.h"
#include "solver/outer_work.h"
#include "solver/no_passes.h"
#include "support/message_capture.h"
#include "tab.h"

namespace vtd::solver {
namespace {

namespace hd = vtd::properties::handler;
constexpr int32_t L = 2;

/// Methane, propane and n-heptane: two phases at 300 K and 30 bar.
constexpr const char* C1_C3_NC7 = "C1 0.60\nC3 0.25\nNC7 0.15\n";
constexpr double T0 = 300.0;  // [K]
constexpr double P0 = 30e5;   // [Pa]
constexpr int32_t METHANE = 1;

using test::NoPasses;

/// Mole fractions x of a phase into column L of its mole and mass fraction arrays.
void set_phase(Fmat<double>& mole, Fmat<double>& mass, const std::vector<double>& x, const GLB_T& glb) {
  properties::test::set_fractions(mole, &mass, x, glb, L);
}

/// Mean molar mass of mole fractions x [kg/kmol].
double molar_mass(const std::vector<double>& x, const GLB_T& glb) {
  double m = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) m += x[i] * glb.MWARRAY(static_cast<int32_t>(i + 1));
  return m;
}

class TransferAtFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    status::clear();
    GLB_T& glb = rec_.GLB;
    capture_.bind(glb);
    properties::test::load_handler_with_fluid(C1_C3_NC7, glb);
    if (HasFatalFailure()) return;
    glb.DELT = 0.5;
    rec_.HOST_OPTIONS.RXTRPH = 0.2;
    n_ = glb.NFLUIDCOMP;

    const hd::Composition fluid = hd::parse_composition(C1_C3_NC7);
    const hd::eos::PrModel model(fluid.components);
    const hd::Equilibrium e = hd::equilibrate(model, T0, P0, fluid.z, false, false);
    ASSERT_TRUE(e.gas.has_value() && e.oil.has_value()) << "the fluid must have two phases here";
    y_ = e.gas->x;
    x_ = e.oil->x;
    // The flash's liquid mass fraction.
    const double mv = e.split.beta_v * molar_mass(y_, glb), ml = e.split.beta_l * molar_mass(x_, glb);
    flash_xl_ = ml / (mv + ml);

    cells_.allocate(1);
    CPTCELL_T& c = cells_(1);
    properties::test::make_cell(c, glb, fluid.z, T0, P0, L);
    set_phase(c.GASCONC, c.GASMCONC, y_, glb);
    set_phase(c.OILCONC, c.OILMCONC, x_, glb);
    ASSERT_EQ(c.CONCWORK.allocate(n_), 0);
    c.VOL = 0.05;
    c.DX = 1.0;
    // The densities depend on the phase compositions, temperature and pressure only; the
    // void fraction then follows from the flash's mass split, and the second evaluation
    // sees the cell's overall composition as the flash's feed.
    evaluate();
    for (int pass = 0; pass < 2 && !HasFatalFailure(); ++pass) {
      const double gas_volume = (1.0 - flash_xl_) / c.ROV(L), liquid_volume = flash_xl_ / c.ROL(L);
      c.ALP(L) = gas_volume / (gas_volume + liquid_volume);
      c.ARV(L) = c.ALP(L) * c.ROV(L);
      c.ARL(L) = (1.0 - c.ALP(L)) * c.ROL(L);
      evaluate();
    }
    glb.NSTREAM = 2;  // compositional transfer on
    for (CPTFACE_T* f : {&f1_, &f2_}) {
      f->FA = 0.02;
      f->HD = 0.16;
      f->VV(L) = 3.0;
      f->VL(L) = 1.0;
    }
  }
  void TearDown() override {
    status::clear();
    properties::GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR();
  }

  void evaluate() {
    CPTCELL_T& c = cells_(1);
    properties::PROPS_CELLS(1, 1, rec_.GLB, *tab_, cells_, L, 1, "PIPE ", 1);
    ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
    ASSERT_TRUE(c.ROV(L) > 0.0 && c.ROL(L) > c.ROV(L));
    ASSERT_TRUE(c.XL > 0.0 && c.XL < 1.0);
  }

  /// The transfer of the cell; returns A(k) - B(k) per component (kg) and A(k) in `liquid`.
  std::vector<double> transfer(std::vector<double>& liquid) {
    CPTCELL_T& c = cells_(1);
    OUTER_WORK w(rec_, passes_, flash_);
    (void)COMP_MASS_TRANSFER(w, c, f1_, f2_, 0.0, 0.0, 0.0, 0.0);
    // Relative velocity 2 m/s at both faces.
    const double rate = rec_.HOST_OPTIONS.RXTRPH * (2.0 * c.AINT) / c.VOL;
    std::vector<double> a_minus_b(static_cast<std::size_t>(n_));
    liquid.assign(static_cast<std::size_t>(n_), 0.0);
    for (int32_t k = 1; k <= n_; ++k) {
      a_minus_b[static_cast<std::size_t>(k - 1)] = c.CONCWORK(k) / rate;
      liquid[static_cast<std::size_t>(k - 1)] = c.OILMCONC(k, L) * c.ARL(L) * c.VOL;
    }
    return a_minus_b;
  }

  INSTANCE_RECORD rec_;
  NoPasses passes_;
  intptr_t flash_ = 0;
  std::unique_ptr<TAB_T> tab_ = std::make_unique<TAB_T>();
  Fvec<CPTCELL_T> cells_;
  CPTFACE_T f1_, f2_;
  test::MessageCapture capture_;
  int32_t n_ = 0;
  std::vector<double> y_, x_;
  double flash_xl_ = 0.0;
};

TEST_F(TransferAtFlash, CellAtItsOwnFlashEquilibriumTransfersNothing) {
  const CPTCELL_T& c = cells_(1);
  // The cell's evaluation reproduces the flash's liquid mass fraction.
  EXPECT_NEAR(c.XL, flash_xl_, 1e-8 * flash_xl_);
  std::vector<double> liquid;
  const std::vector<double> d = transfer(liquid);
  for (int32_t k = 1; k <= n_; ++k) {
    const double A = liquid[static_cast<std::size_t>(k - 1)];
    ASSERT_GT(A, 0.0) << "component " << k;
    EXPECT_LE(std::fabs(d[static_cast<std::size_t>(k - 1)]), 1e-6 * A) << "component " << k;
  }
  EXPECT_TRUE(capture_.lines.empty());
}

TEST_F(TransferAtFlash, MethaneMovedFromTheLiquidToTheGasCondenses) {
  CPTCELL_T& c = cells_(1);
  const GLB_T& glb = rec_.GLB;
  // A fifth of the liquid's methane (in moles) moves to the gas; the phase masses follow
  // and the overall composition stays the flash's feed.
  const double ml = molar_mass(x_, glb), mv = molar_mass(y_, glb);
  const double liquid_moles = c.ARL(L) * c.VOL / ml, gas_moles = c.ARV(L) * c.VOL / mv;
  const double moved = 0.2 * x_[0] * liquid_moles;
  std::vector<double> x = x_, y = y_;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = (x_[i] * liquid_moles - (i == 0 ? moved : 0.0)) / (liquid_moles - moved);
    y[i] = (y_[i] * gas_moles + (i == 0 ? moved : 0.0)) / (gas_moles + moved);
  }
  set_phase(c.GASCONC, c.GASMCONC, y, glb);
  set_phase(c.OILCONC, c.OILMCONC, x, glb);
  const double dm = moved * glb.MWARRAY(METHANE);
  const double liquid_mass = c.ARL(L) * c.VOL - dm, gas_mass = c.ARV(L) * c.VOL + dm;
  evaluate();
  const double gas_volume = gas_mass / c.ROV(L), liquid_volume = liquid_mass / c.ROL(L);
  c.ALP(L) = gas_volume / (gas_volume + liquid_volume);
  c.ARV(L) = gas_mass / c.VOL;
  c.ARL(L) = liquid_mass / c.VOL;
  evaluate();
  std::vector<double> liquid;
  const std::vector<double> d = transfer(liquid);
  // Liquid to gas is positive: methane goes back into the liquid. Not quite all that was
  // moved: the vapour mole fraction of the equilibrium liquid's estimate comes from the
  // phase masses, which now hold more gas, and that lowers methane in that liquid.
  EXPECT_LT(c.CONCWORK(METHANE), 0.0);
  EXPECT_LT(d[0], -0.5 * dm);
  EXPECT_GT(d[0], -dm);

  // The same cell with no methane in its gas: what is not in the gas cannot condense, so
  // its rate is held at 0 (not the negative rate above); the other components keep theirs.
  std::vector<double> before(static_cast<std::size_t>(n_));
  for (int32_t k = 1; k <= n_; ++k) before[static_cast<std::size_t>(k - 1)] = c.CONCWORK(k);
  c.GASMCONC(METHANE, L) = 0.0;
  (void)transfer(liquid);
  EXPECT_EQ(c.CONCWORK(METHANE), 0.0);
  for (int32_t k = 2; k <= n_; ++k) EXPECT_EQ(c.CONCWORK(k), before[static_cast<std::size_t>(k - 1)]) << k;
}

}  // namespace
}  // namespace vtd::solver
