// Cell properties from the handler library libGatrix.so: a one-phase cell gets its other
// phase; a failure cured by a new stream; a second failure and a retry without a stream
// give 104 with the first message; an empty composition; the work-array failures; mode 0
// leaves XL; each mode stores what a fresh evaluation gives, whatever the handler kept of
// the requests before; and both property sources agree at a two-phase point of the same
// fluid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/tables/tables.h"
#include "handler_fixture.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "properties/props_cells.h"
#include "properties/pvt_tables.h"
#include "support/message_capture.h"
#include "vtd.h"

namespace vtd::properties {
namespace {

namespace hd = vtd::properties::handler;
using test::CONDENSATE;
using test::load_handler_with_fluid;
using test::make_cell;

constexpr int32_t L = 2;

std::string error_message(int32_t code) {
  char text[61] = {};
  VTD_GETERRORMSG(&code, text, 60);
  return std::string(trim_right(std::string_view(text, 60)));
}

class HandlerCells : public ::testing::Test {
 protected:
  void SetUp() override {
    status::clear();
    capture_.bind(glb_);
    load_handler_with_fluid(CONDENSATE, glb_);
    z_ = hd::parse_composition(CONDENSATE).z;
    cells_.allocate(1);
    make_cell(cells_(1), glb_, z_, 280.0, 50e5);
    // The phases hold the compositions of the flash at the cell's state.
    const hd::Composition fluid = hd::parse_composition(CONDENSATE);
    const hd::eos::PrModel model(fluid.components);
    const hd::Equilibrium e = hd::equilibrate(model, 280.0, 50e5, fluid.z, false, false);
    ASSERT_TRUE(e.gas.has_value() && e.oil.has_value());
    test::set_fractions(cells_(1).GASCONC, &cells_(1).GASMCONC, e.gas->x, glb_, L);
    test::set_fractions(cells_(1).OILCONC, &cells_(1).OILMCONC, e.oil->x, glb_, L);
    ASSERT_EQ(cpt_.CPTEL.allocate(1), 0);
    cpt_.CPTEL(1).CTYPE.assign("PIPE ");
    cpt_.CURRENT = 1;
  }
  void TearDown() override {
    status::clear();
    GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR();
  }

  void props_cells() { PROPS_CELLS(1, 1, glb_, *tab_, cells_, L, 1, "PIPE ", 1); }
  int32_t streams() const { return GXR_LIBRARIES().slots.GATRIX_mp_GXR_GETLISTLENGTH(); }
  const GxrSlots& slots() const { return GXR_LIBRARIES().slots; }

  GLB_T glb_;
  std::unique_ptr<TAB_T> tab_ = std::make_unique<TAB_T>();
  Fvec<CPTCELL_T> cells_;
  CPT_T cpt_;
  std::vector<double> z_;
  vtd::test::MessageCapture capture_;
};

TEST_F(HandlerCells, TwoPhaseCellGetsAStreamAndItsProperties) {
  CPTCELL_T& c = cells_(1);
  c.XL = -1.0;
  props_cells();
  ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
  EXPECT_NE(stream_id(c.ISTREAM), 0);
  EXPECT_EQ(c.ISPH, 0);
  EXPECT_EQ(c.IRETRY, 0);
  EXPECT_GT(c.ROV(L), 20.0);
  EXPECT_GT(c.ROL(L), 400.0);
  EXPECT_GT(c.PROP(7), 0.0);   // gas density rises with pressure
  EXPECT_EQ(c.PROP(6), 0.0);   // the oil's pressure derivative is not used
  EXPECT_EQ(c.PROP(15), c.PROP(5));
  EXPECT_GT(c.XL, 0.0);
  EXPECT_LT(c.XL, 1.0);
  // A cell with a stream keeps it: only IRETRY is cleared before the evaluation.
  const double stream = c.ISTREAM;
  const int32_t live = streams();
  c.IRETRY = 5;
  props_cells();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(std::memcmp(&c.ISTREAM, &stream, sizeof stream), 0);
  EXPECT_EQ(c.IRETRY, 0);
  EXPECT_EQ(streams(), live);
  // Mode 1 does not touch the transport properties; mode 0 does, and leaves XL.
  EXPECT_EQ(c.CPL, 0.0);
  const double xl = c.XL;
  PROPS_CELL(c, 1, L, glb_, *tab_, cpt_);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(c.XL, xl);
  EXPECT_GT(c.CPL, 0.0);
  EXPECT_GT(c.VISV, 0.0);
  EXPECT_GT(c.SIG, 0.0);
  EXPECT_GT(c.VISL, 10.0 * c.VISV);
}

TEST_F(HandlerCells, OnePhaseGasCellGetsItsOilPhase) {
  CPTCELL_T& c = cells_(1);
  // A cell of light components only: one gas phase in the flash; the oil composition is
  // the cell's own.
  make_cell(c, glb_, {0.01, 0.02, 0.87, 0.08, 0.02, 0.0, 0.0, 0.0}, 300.0, 20e5);
  const std::vector<double> oil = {0.0, 0.0, 0.1, 0.1, 0.1, 0.1, 0.3, 0.3};
  test::set_fractions(c.OILCONC, &c.OILMCONC, oil, glb_, L);
  props_cells();
  ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
  const int64_t s = stream_id(c.ISTREAM);
  EXPECT_EQ(c.ISPH, -1);
  EXPECT_EQ(slots().GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 2);
  // ALP above 0.5: the added oil phase comes from the check call, every value stored.
  EXPECT_GT(c.ROL(L), 400.0);
  EXPECT_GT(c.CPL, 0.0);
  EXPECT_GT(c.VISL, 0.0);
  EXPECT_GT(c.THKL, 0.0);
}

// The cell holds a stream of another network's fluid (two components, not eight): the
// property call fails, the retry gives the cell a stream of its own network and succeeds.
TEST_F(HandlerCells, FailureCuredByANewStream) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("vtd_fluid2_" + std::to_string(::getpid()) + ".txt");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("C1 0.9\nC2 0.1\n", f);
  std::fclose(f);
  int32_t status = 0, other = 777, every = 0, two = 2, n = glb_.NFLUIDCOMP;
  const std::string path = file.string();
  slots().GATRIX_mp_GXR_INITFROMPDFFILE(&other, path.data(), &status, path.size());
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0);
  slots().GATRIX_mp_GXR_CONSTRUCTOR(&other);
  slots().GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&two, &status);
  const double T = 300, P = 50e5, z2[2] = {0.9, 0.1};
  int64_t foreign = 0;
  slots().GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, z2, &foreign, &other, &status);
  ASSERT_EQ(status, 0);
  slots().GATRIX_mp_GXR_CONSTRUCTOR(&every);
  slots().GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&n, &status);
  ASSERT_EQ(status, 0);

  CPTCELL_T& c = cells_(1);
  c.ISTREAM = stream_word(foreign);
  const int32_t before = streams();
  props_cells();
  EXPECT_EQ(status::code(), 0) << status::runtime().text.str();
  EXPECT_NE(stream_id(c.ISTREAM), foreign);
  EXPECT_NE(stream_id(c.ISTREAM), 0);
  EXPECT_EQ(c.IRETRY, 0);
  EXPECT_GT(c.ROV(L), 20.0);
  EXPECT_EQ(streams(), before);  // the old stream was released for the new one
}

TEST_F(HandlerCells, SecondFailureGives104WithTheFirstMessage) {
  CPTCELL_T& c = cells_(1);
  props_cells();
  ASSERT_EQ(status::code(), 0);
  const int32_t before = streams();
  // A gas temperature the handler refuses; the mixture temperature is the liquid's.
  c.TV(L) = -5.0;
  c.ML = 1.0;
  c.CPL = 2000.0;
  props_cells();
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(c.IRETRY, 2);
  EXPECT_EQ(status::runtime().text.str(), "GETPHASEPROPFROMGXR: temperature is not a positive finite nu");
  EXPECT_EQ(error_message(104), "***GETPHASEPROPFROMGXR: temperature is not a positive finite");
  EXPECT_EQ(streams(), before);
}

TEST_F(HandlerCells, RetryWithoutANewStreamGives104) {
  CPTCELL_T& c = cells_(1);
  props_cells();
  ASSERT_EQ(status::code(), 0);
  const double stream = c.ISTREAM;
  c.TV(L) = -5.0;
  c.TL(L) = -5.0;  // the new stream cannot be flashed either
  props_cells();
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(std::memcmp(&c.ISTREAM, &stream, sizeof stream), 0);
  EXPECT_EQ(error_message(104), "***GETPHASEPROPFROMGXR: temperature is not a positive finite");
}

TEST_F(HandlerCells, EmptyCompositionGives104) {
  CPTCELL_T& c = cells_(1);
  c.GASMCONC.fill(0.0);
  c.OILMCONC.fill(0.0);
  props_cells();
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(status::runtime().text.trimmed(), "GETPHASEPROPFROMGXR: Empty Stream Mole fractions");
  EXPECT_EQ(error_message(104), "***GETPHASEPROPFROMGXR: Empty Stream Mole fractions");
}

TEST_F(HandlerCells, CellLoopStopsAtTheFirstFailure) {
  Fvec<CPTCELL_T> two(2);
  for (int32_t i = 1; i <= 2; ++i) make_cell(two(i), glb_, z_, 280.0, 50e5);
  two(1).GASMCONC.fill(0.0);
  two(1).OILMCONC.fill(0.0);
  PROPS_CELLS(1, 2, glb_, *tab_, two, L, 1, "PIPE ", 1);
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_NE(stream_id(two(1).ISTREAM), 0);
  EXPECT_EQ(stream_id(two(2).ISTREAM), 0) << "the second cell is not evaluated";
  // A FILL flashes its own overall composition, whatever its phase mass fractions.
  status::clear();
  PROPS_CELLS(1, 1, glb_, *tab_, two, L, 1, "FILL ", 1);
  EXPECT_EQ(status::code(), 0) << status::runtime().text.str();
  EXPECT_GT(two(1).XL, 0.0);
}

TEST_F(HandlerCells, WorkArrayFailures) {
  for (int32_t which : {1, 2}) {
    status::clear();
    GXR_LIBRARIES().fail_next_work_allocation = which;
    props_cells();
    EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
    EXPECT_EQ(status::runtime().text.trimmed(),
              which == 1 ? "GETPHASEPROPFROMGXR: Failed to Allocate Array (frac)"
                         : "GETPHASEPROPFROMGXR: Failed to Allocate Array (afrac)");
  }
}

TEST_F(HandlerCells, MixTemperatureAndPhaseMoleFractions) {
  CPTCELL_T& c = cells_(1);
  c.TL(L) = 300;
  c.TV(L) = 310;
  c.CPL = c.CPV = 0.0;  // a fresh cell: the plain mean, not 0/0
  EXPECT_EQ(MIX_TEMPERATURE(c, L), 305.0);
  c.CPL = 2000;
  c.CPV = 1000;
  c.ML = 0.5;
  EXPECT_DOUBLE_EQ(MIX_TEMPERATURE(c, L), (300 * 1000 + 310 * 500) / 1500.0);
  c.TV(L) = 300.4;
  EXPECT_DOUBLE_EQ(MIX_TEMPERATURE(c, L), 300.2);

  // Gas weight 1 of molar mass Mg, oil weight 3 of Mo: moles 1/Mg and 3/Mo.
  c.ARV(L) = 1.0;
  c.ARL(L) = 3.0;
  double b[3] = {-1, -1, -1};
  PHASE_MOLEFRAC_CALC(b, c, glb_, L);
  double Mg = 0, Mo = 0;
  for (int32_t i = 1; i <= glb_.NFLUIDCOMP; ++i) {
    Mg += c.GASCONC(i, L) * glb_.MWARRAY(i);
    Mo += c.OILCONC(i, L) * glb_.MWARRAY(i);
  }
  EXPECT_NEAR(b[0], (1 / Mg) / (1 / Mg + 3 / Mo), 1e-12);
  EXPECT_NEAR(b[1], (3 / Mo) / (1 / Mg + 3 / Mo), 1e-12);
  EXPECT_EQ(b[2], -1);
  // Negative weights: the volume fractions and densities instead.
  c.ARV(L) = -1.0;
  c.ALP(L) = 0.5;
  c.ROV(L) = 50;
  c.ROL(L) = 150;
  PHASE_MOLEFRAC_CALC(b, c, glb_, L);
  EXPECT_NEAR(b[0], (1 / Mg) / (1 / Mg + 3 / Mo), 1e-12);
  // A phase without composition (molar mass 0) carries no moles.
  c.OILCONC.fill(0.0);
  PHASE_MOLEFRAC_CALC(b, c, glb_, L);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(b[1], 0.0);
}

// At a two-phase grid point of tables made from the same fluid, a cell holding the flash's
// phase compositions gets the same densities and internal energies from both sources.
TEST_F(HandlerCells, EachModeGetsWhatAFreshEvaluationGivesWhateverWasAskedBefore) {
  // A cell through the requests of two steps: the final passes' densities and derivatives
  // (mode 1) at a state, again after its gas temperature moved, then the transport
  // properties (mode 0) at that state, and so on. Whatever the handler kept of the
  // requests before, each mode stores exactly what a fresh evaluation of each phase at the
  // cell's state gives; the tension is the oil's against the cell's gas.
  CPTCELL_T& c = cells_(1);
  const hd::Composition fluid = hd::parse_composition(CONDENSATE);
  const hd::eos::PrModel model(fluid.components);
  auto phase = [&](const Fmat<double>& conc, double T, int32_t type) {
    std::vector<double> x(fluid.components.size());
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] = conc(static_cast<int32_t>(i) + 1, L);
    for (double& v : x) v /= sum;  // as the handler takes the fractions given
    return hd::hydrocarbon_phase(model, T, c.P(L), x, type);
  };
  struct Request {
    int32_t mode;
    double TV, TL;
  };
  constexpr Request kRequests[] = {
      {1, 280.0, 280.0}, {1, 281.0, 280.0}, {0, 281.0, 280.0}, {1, 281.0, 279.5}, {0, 281.0, 279.5}, {0, 281.0, 279.5},
  };
  for (const Request& r : kRequests) {
    SCOPED_TRACE("mode " + std::to_string(r.mode) + ", TV " + std::to_string(r.TV) + ", TL " + std::to_string(r.TL));
    c.TV(L) = r.TV;
    c.TL(L) = r.TL;
    if (r.mode == 1)
      props_cells();
    else
      PROPS_CELL(c, 1, L, glb_, *tab_, cpt_);
    ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
    const hd::PhaseProps gas = phase(c.GASCONC, r.TV, PHASE_GAS), oil = phase(c.OILCONC, r.TL, PHASE_OIL);
    if (r.mode == 1) {
      EXPECT_EQ(c.ROV(L), gas.rho);
      EXPECT_EQ(c.UV(L), gas.u);
      EXPECT_EQ(c.PROP(7), gas.drho_dP);
      EXPECT_EQ(c.PROP(9), gas.drho_dT);
      EXPECT_EQ(c.ROL(L), oil.rho);
      EXPECT_EQ(c.PROP(4), oil.du_dT);
    } else {
      EXPECT_EQ(c.CPV, gas.cp);
      EXPECT_EQ(c.VISV, gas.mu);
      EXPECT_EQ(c.THKV, gas.k);
      EXPECT_EQ(c.CPL, oil.cp);
      EXPECT_EQ(c.VISL, oil.mu);
      EXPECT_EQ(c.THKL, oil.k);
      EXPECT_EQ(c.SIG, hd::tension(model, oil, gas));
    }
  }
}

TEST_F(HandlerCells, HandlerAndTablesAgreeAtATwoPhasePoint) {
  const hd::Composition fluid = hd::parse_composition(CONDENSATE);
  const std::vector<double> Ps = {30e5, 50e5, 70e5}, Ts = {270.0, 280.0, 300.0};
  const tables::TableData t = tables::compute_tables(fluid, Ps, Ts);
  const double P = Ps[1], T = Ts[1];
  const hd::eos::PrModel model(fluid.components);
  const hd::Equilibrium e = hd::equilibrate(model, T, P, fluid.z, false, false);
  ASSERT_TRUE(e.gas.has_value() && e.oil.has_value()) << "the point must be two-phase";

  // Table source.
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("vtd_cross_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const tables::TableFiles files = tables::generate_tables(fluid, Ps, Ts, dir.string(), "CROSS1");
  GLB_T tglb;
  tglb.TEMPDIR.assign(dir.string() + "/");
  keyword::reset_next_free();
  keyword::EKM_DICTIONARY();
  std::string name = "VECROSS1.TAB";
  name.resize(60, ' ');
  ASSERT_EQ(PVT_TABLE_READ({tglb, false, *tab_, "PIPE ", 1, 0, name}), 0);
  fs::remove_all(dir);
  Fvec<CPTCELL_T> table_cells(1);
  ASSERT_EQ(table_cells(1).PROP.allocate(PROP_ENTRIES), 0);
  table_cells(1).P(L) = P;
  table_cells(1).TL(L) = T;
  table_cells(1).TV(L) = T;
  PROPS_CELLS(1, 1, tglb, *tab_, table_cells, L, 1, "PIPE ", 1);

  // Handler source.
  CPTCELL_T& c = cells_(1);
  make_cell(c, glb_, fluid.z, T, P);
  test::set_fractions(c.GASCONC, &c.GASMCONC, e.gas->x, glb_, L);
  test::set_fractions(c.OILCONC, &c.OILMCONC, e.oil->x, glb_, L);
  props_cells();
  ASSERT_EQ(status::code(), 0) << status::runtime().text.str();

  const CPTCELL_T& tc = table_cells(1);
  EXPECT_NEAR(c.ROV(L) / tc.ROV(L), 1.0, 1e-3);
  EXPECT_NEAR(c.ROL(L) / tc.ROL(L), 1.0, 1e-3);
  EXPECT_NEAR(c.UV(L), tc.UV(L), 1e-3 * std::abs(tc.UV(L)));
  EXPECT_NEAR(c.UL(L), tc.UL(L), 1e-3 * std::abs(tc.UL(L)));
}

}  // namespace
}  // namespace vtd::properties
