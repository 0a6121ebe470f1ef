// Composition files: what is accepted, and a clear error for every bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "properties/handler/fluid.h"
#include "scratch_dir.h"

namespace vtd::properties::handler {
namespace {

// The text mixes a comment line, a blank line, leading spaces, a comma after a name, a trailing
// comment, a lowercase name, an upper-case name and a tab. The raw fractions add up to 1.00002,
// which is within the 0.0001 tolerance, so the text is accepted.
TEST(Composition, NamesAliasesCommentsAndRescaling) {
  const Composition c = parse_composition("# a gas\nmethane 0.90000\n\n  c2, 0.05  # ethane\nPROPANE\t0.05002\n");
  ASSERT_EQ(c.components.size(), 3u);
  EXPECT_EQ(c.components[0]->id, comp_id::C1);
  EXPECT_EQ(c.components[1]->id, comp_id::C2);
  EXPECT_EQ(c.components[2]->id, comp_id::C3);
  EXPECT_NEAR(c.z[0] + c.z[1] + c.z[2], 1.0, 1e-15);  // rescaled to sum to exactly 1
  // The expected value is 0.9 divided by the raw sum 0.9 + 0.05 + 0.05002 = 1.00002, so each
  // fraction is divided by the sum as read.
  EXPECT_NEAR(c.z[0], 0.9 / 1.00002, 1e-15);
}

TEST(Composition, ByteOrderMarkIsSkipped) {
  // Editors that save UTF-8 with a byte-order mark put it before the first name.
  const Composition c = parse_composition("\xEF\xBB\xBF" "C1 0.9\nC2 0.1\n");
  ASSERT_EQ(c.components.size(), 2u);
  EXPECT_EQ(c.components[0]->id, comp_id::C1);
  // Only at the start: elsewhere it is part of a name.
  try {
    (void)parse_composition("C1 0.9\n\xEF\xBB\xBF" "C2 0.1\n");
    ADD_FAILURE();
  } catch (const CompositionError& e) {
    // The mark bytes stay inside the quoted name, so the message shows the name exactly as it was
    // read.
    EXPECT_STREQ(e.what(), "line 2: unknown component \"\xEF\xBB\xBF" "C2\"");
  }
}

TEST(Composition, ErrorsNameTheProblem) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text must throw CompositionError with exactly this message. Faults on one line name their
  // 1-based line; the sum and empty-input messages name no line, since they concern the whole
  // text.
  const Case kCases[] = {
      {"C1 0.9\nXENON 0.1\n", "line 2: unknown component \"XENON\""},
      {"C1 0.9\nc1 0.1\n", "line 2: component \"c1\" is listed twice"},
      {"C1\n", "line 1: missing mole fraction of \"C1\""},
      {"C1 0.5 0.5\n", "line 1: unexpected text \"0.5\" after the mole fraction of \"C1\""},
      {"C1 abc\n", "line 1: mole fraction of \"C1\" is not a number: \"abc\""},
      {"C1 0.5x\n", "line 1: mole fraction of \"C1\" is not a number: \"0.5x\""},
      {"C1 nan\nC2 1\n", "line 1: mole fraction of \"C1\" is not a finite number"},
      {"C1 inf\n", "line 1: mole fraction of \"C1\" is not a finite number"},
      {"C1 1e999\n", "line 1: mole fraction of \"C1\" is not a finite number"},
      {"C1 1.1\nC2 -0.1\n", "line 2: mole fraction of \"C2\" is negative"},
      {"C1 0.9\nC2 0.0998\n", "mole fractions add up to 0.9998, not 1 (within 0.0001)"},
      {"C1 0.6\nC2 0.6\n", "mole fractions add up to 1.2, not 1 (within 0.0001)"},
      // Just outside the tolerance: the sum shows every digit that tells it from 0.9999.
      {"C1 0.5\nC2 0.49989999\n", "mole fractions add up to 0.9998999900000001, not 1 (within 0.0001)"},
      {"# nothing\n\n", "no components given"},
  };
  for (const Case& c : kCases) {
    try {
      (void)parse_composition(c.text);
      // An accepted text is reported with its input; an exception of another type would escape the
      // catch and fail the test.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const CompositionError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  // A sum off by less than the tolerance is accepted.
  EXPECT_NO_THROW((void)parse_composition("C1 0.9\nC2 0.09995\n"));
}

TEST(Composition, FileErrorsNameTheFile) {
  // A missing path throws only the exception type; its message is not checked.
  EXPECT_THROW((void)read_composition_file("/nonexistent/fluid.txt"), CompositionError);
  const std::string dir = testing::scratch_file("fluid_dir");
  std::filesystem::create_directories(dir);
  try {
    (void)read_composition_file(dir);
    ADD_FAILURE() << "a directory read as a composition";
  } catch (const CompositionError& e) {
    EXPECT_EQ(std::string(e.what()), "composition file \"" + dir + "\" is a directory");
  }
  std::filesystem::remove(dir);
  const std::string bom = testing::scratch_file("bom_fluid.txt");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before it is read on the next line.
  std::ofstream(bom) << "\xEF\xBB\xBF# saved with a byte-order mark\nC1 1\n";
  EXPECT_EQ(read_composition_file(bom).components.size(), 1u);
  std::filesystem::remove(bom);
  const std::string path = testing::scratch_file("bad_fluid.txt");
  std::ofstream(path) << "C1 0.5\n";
  try {
    (void)read_composition_file(path);
    ADD_FAILURE();
  } catch (const CompositionError& e) {
    // Errors read from a file are prefixed with its path and a colon; a sum of 0.5 is far outside
    // the tolerance.
    EXPECT_EQ(std::string(e.what()), path + ": mole fractions add up to 0.5, not 1 (within 0.0001)");
  }
}

TEST(ComponentTable, IdsNamesAndInteractionSymmetry) {
  // Each lookup must return the table's own entry (pointer equality), not a copy, whether found by
  // id or by name.
  for (const Component& c : component_table()) {
    EXPECT_EQ(component_by_id(c.id), &c);
    EXPECT_EQ(component_by_name(c.name), &c);
    EXPECT_GT(c.Tc, 0);
    EXPECT_GT(c.Pc, 0);
    EXPECT_GT(c.parachor, 0);
    // Interaction must be the same in either order for every pair, and zero for a component with
    // itself.
    for (const Component& d : component_table()) EXPECT_EQ(binary_interaction(c.id, d.id), binary_interaction(d.id, c.id));
    EXPECT_EQ(binary_interaction(c.id, c.id), 0.0);
  }
  // The ids just outside the table, 0 and COUNT + 1, find no component.
  EXPECT_EQ(component_by_id(0), nullptr);
  EXPECT_EQ(component_by_id(comp_id::COUNT + 1), nullptr);
}

}  // namespace
}  // namespace vtd::properties::handler
