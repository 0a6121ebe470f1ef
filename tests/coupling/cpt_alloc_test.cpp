// Equipping a component with its cells, faces and face flags.
#include <gtest/gtest.h>

#include "cpt.h"

namespace vtd {
namespace {

// The cases trace the count rule: n gives max(n, 0) cells and n + 1 faces, but a negative n gives
// no faces at all. So n = 3 gives 3 cells and 4 faces, n = 0 gives no cell and 1 face, and n = -2
// gives neither. NFF always has one entry per face.
TEST(CellAllocation, CellsFacesAndFlagsFromTheirTemplates) {
  struct Case {
    int32_t n, nphase, cells, faces;
  };
  const Case cases[] = {{3, 2, 3, 4}, {1, 2, 1, 2}, {0, 2, 0, 1}, {-2, 2, 0, 0}, {2, 3, 2, 3}};
  for (const Case& c : cases) {
    CPTEL_T comp;
    ASSERT_EQ(CPT_CELL_ALLOC(c.n, comp, c.nphase), 0) << c.n;
    EXPECT_EQ(comp.CELLS.size(), c.cells) << c.n;
    EXPECT_EQ(comp.FACES.size(), c.faces) << c.n;
    EXPECT_EQ(comp.NFF.size(), c.faces) << c.n;
    for (CPTCELL_T& cell : comp.CELLS) {
      ASSERT_EQ(cell.PROP.size(), PROP_ENTRIES);
      for (double v : cell.PROP) EXPECT_EQ(v, 0.0);
      EXPECT_FALSE(cell.STRCONC.allocated()) << "compositions only in property-handler runs";
      EXPECT_FALSE(cell.CONCWORK.allocated());
      // The three-phase part exists only when nphase is 3, on cells and faces alike.
      EXPECT_EQ(cell.PHASE3.allocated(), c.nphase == 3);
      EXPECT_EQ(cell.TWN(15), 0.0);
    }
    for (CPTFACE_T& face : comp.FACES) {
      EXPECT_EQ(face.PHASE3.allocated(), c.nphase == 3);
      if (face.PHASE3.allocated()) {
        EXPECT_EQ(face.PHASE3->VW(2), 0.0);
      }
    }
  }
}

// Equipping again with CPT_BOUNDARY_ALLOC replaces every record. Values set earlier, the STRCONC
// composition and the three-phase parts are gone. The counts follow the new call (1 cell, 2
// faces), not the earlier 2 cells and 3 faces.
TEST(CellAllocation, EquippingAgainGivesFreshZeroedRecords) {
  CPTEL_T comp;
  ASSERT_EQ(CPT_CELL_ALLOC(2, comp, 3), 0);
  comp.CELLS(1).P(2) = 5e6;
  comp.CELLS(2).PROP(6) = 1.0;
  ASSERT_EQ(comp.CELLS(2).STRCONC.allocate(3, 2), 0);
  comp.FACES(3).VV(1) = 4.0;
  comp.NFF(1) = -2;
  ASSERT_EQ(CPT_BOUNDARY_ALLOC(1, comp, 2), 0);
  ASSERT_EQ(comp.CELLS.size(), 1);
  EXPECT_EQ(comp.CELLS(1).P(2), 0.0);
  EXPECT_EQ(comp.CELLS(1).PROP(6), 0.0);
  EXPECT_FALSE(comp.CELLS(1).PHASE3.allocated());
  EXPECT_EQ(comp.FACES.size(), 2);
  EXPECT_EQ(comp.FACES(2).VV(1), 0.0);
}

// A default component's CTYPE is five zero bytes, not blanks, while CDESC trims to empty and CFLUX
// already reaches index 116.
TEST(ComponentTemplate, AllZeroWithZeroByteTexts) {
  const CPTEL_T comp;
  EXPECT_EQ(comp.CTYPE.view(), std::string_view("\0\0\0\0\0", 5));
  EXPECT_EQ(comp.CDESC.trimmed(), "");
  EXPECT_EQ(comp.NUMCMP, 0);
  EXPECT_EQ(comp.CFLUX(116), 0.0);
  EXPECT_FALSE(comp.CELLS.allocated());
  EXPECT_FALSE(comp.PHASE3.allocated());
}

}  // namespace
}  // namespace vtd
