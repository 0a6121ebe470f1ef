// The bundled hand-made property table is a keyword file the engine's reader accepts:
// one PROPERTY_ENTRY with both axes and every column the table reader fetches, each of
// NP x NT values.
#include <fstream>
#include <sstream>

#include "keyword/keyword_fixture.h"

namespace vtd::keyword::test {
namespace {

using ExampleTable = KeywordRead;

TEST_F(ExampleTable, ReadsWithTheKeywordReader) {
  std::ifstream in(std::string(VTD_EXAMPLES_DIR) + "/tables/light-gas-condensate.tab");
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  ASSERT_EQ(read(text.str()).status, 0);
  EXPECT_EQ(capture.lines.size(), 0u);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 1);
  const int32_t np = word(slot::PROPERTY_ENTRY_PRESSURE + 1);
  const int32_t nt = word(slot::PROPERTY_ENTRY_TEMPERATURE + 1);
  EXPECT_EQ(np, 4);
  EXPECT_EQ(nt, 4);
  for (int32_t k = 1; k < np; ++k)
    EXPECT_LT(real(slot::PROPERTY_ENTRY_PRESSURE, k - 1), real(slot::PROPERTY_ENTRY_PRESSURE, k)) << "increasing axis";
  const int32_t columns[] = {
      slot::PROPERTY_ENTRY_GAS_MOLE_FRACTION, slot::PROPERTY_ENTRY_GAS_DENSITY,  slot::PROPERTY_ENTRY_OIL_DENSITY,
      slot::PROPERTY_ENTRY_GAS_VISCOSITY,     slot::PROPERTY_ENTRY_OIL_VISCOSITY, slot::PROPERTY_ENTRY_GAS_INT_ENERGY,
      slot::PROPERTY_ENTRY_OIL_INT_ENERGY,    slot::PROPERTY_ENTRY_GAS_DR_DP,     slot::PROPERTY_ENTRY_OIL_DR_DP,
      slot::PROPERTY_ENTRY_GAS_DR_DT,         slot::PROPERTY_ENTRY_OIL_DR_DT,     slot::PROPERTY_ENTRY_GAS_DU_DP,
      slot::PROPERTY_ENTRY_OIL_DU_DP,         slot::PROPERTY_ENTRY_GAS_DU_DT,     slot::PROPERTY_ENTRY_OIL_DU_DT,
      slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, slot::PROPERTY_ENTRY_GAS_DH_DT,    slot::PROPERTY_ENTRY_OIL_DH_DT,
      slot::PROPERTY_ENTRY_GAS_MW,            slot::PROPERTY_ENTRY_OIL_MW,        slot::PROPERTY_ENTRY_GAS_THCOND,
      slot::PROPERTY_ENTRY_OIL_THCOND,
  };
  for (int32_t c : columns) EXPECT_EQ(word(c + 1), np * nt) << "column at slot " << c;
  // Gas at 50 bar and 30 C (point 3, 2): P M / (Z R T) with M 19, Z 0.9.
  EXPECT_NEAR(real(slot::PROPERTY_ENTRY_GAS_DENSITY, 2 * nt + 1), 5e6 * 19.0 / (0.9 * 8314.46 * 303.15), 1e-4);
}

}  // namespace
}  // namespace vtd::keyword::test
