// The handler library as a run uses it: loaded from the build's handler folder, the
// network's fluid defined in it, and cells of a handler run with their composition arrays.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cpt.h"
#include "glb.h"
#include "properties/gxr.h"
#include "properties/gxr_eval.h"
#include "properties/handler/fluid.h"
#include "status.h"

namespace vtd::properties::test {

namespace hd = vtd::properties::handler;

/// A lean gas condensate: two phases at 50 bar and 280 K.
inline constexpr const char* CONDENSATE =
    "N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n";

/// Loads the libraries from the build's handler folder and defines `composition` as the
/// fluid of every network; the GLB gets the run's component count and molar masses.
inline void load_handler_with_fluid(const std::string& composition, GLB_T& glb) {
  ::setenv(HANDLER_DIR_VARIABLE, VTD_HANDLER_DIR, 1);
  ASSERT_EQ(LOADGXR(), 0);
  const hd::Composition c = hd::parse_composition(composition);
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("vtd_fluid_" + std::to_string(::getpid()) + ".txt");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(composition.c_str(), f);
  std::fclose(f);
  const GxrSlots& s = GXR_LIBRARIES().slots;
  int32_t status = 0, every_network = 0;
  const std::string path = file.string();
  s.GATRIX_mp_GXR_INITFROMPDFFILE(&every_network, path.data(), &status, path.size());
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0);
  const int32_t n = static_cast<int32_t>(c.components.size());
  s.GATRIX_mp_GXR_CONSTRUCTOR(&every_network);
  s.GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&n, &status);
  ASSERT_EQ(status, 0);
  glb.NSTREAM = 1;
  glb.NPHASE = 2;
  glb.NFLUIDCOMP = n;
  ASSERT_EQ(glb.MWARRAY.allocate(n), 0);
  for (int32_t i = 1; i <= n; ++i) glb.MWARRAY(i) = c.components[static_cast<std::size_t>(i - 1)]->M;
}

/// Mole fractions into column L of a composition array; mass fractions alongside.
inline void set_fractions(Fmat<double>& mole, Fmat<double>* mass, const std::vector<double>& x, const GLB_T& glb,
                          int32_t L) {
  double m = 0.0;
  for (int32_t i = 1; i <= mole.rows(); ++i) m += x[static_cast<std::size_t>(i - 1)] * glb.MWARRAY(i);
  for (int32_t i = 1; i <= mole.rows(); ++i) {
    mole(i, L) = x[static_cast<std::size_t>(i - 1)];
    if (mass != nullptr) (*mass)(i, L) = x[static_cast<std::size_t>(i - 1)] * glb.MWARRAY(i) / m;
  }
}

/// A handler cell at T [K], P [Pa] holding the overall composition z in every array.
inline void make_cell(CPTCELL_T& c, const GLB_T& glb, const std::vector<double>& z, double T, double P,
                      int32_t L = 2) {
  const int32_t n = glb.NFLUIDCOMP;
  ASSERT_EQ(c.PROP.allocate(PROP_ENTRIES), 0);
  for (Fmat<double>* m : {&c.STRCONC, &c.GASCONC, &c.OILCONC, &c.STRMCONC, &c.GASMCONC, &c.OILMCONC})
    ASSERT_EQ(m->allocate(n, 2), 0);
  set_fractions(c.STRCONC, &c.STRMCONC, z, glb, L);
  set_fractions(c.GASCONC, &c.GASMCONC, z, glb, L);
  set_fractions(c.OILCONC, &c.OILMCONC, z, glb, L);
  c.P(L) = P;
  c.TL(L) = T;
  c.TV(L) = T;
  c.ALP(L) = 0.8;
  c.ML = 0.5;
}

}  // namespace vtd::properties::test
