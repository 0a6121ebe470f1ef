// Layouts of warnings, fatal messages and the banner, line by line as the host log
// receives them, and the end of the run that a fatal message triggers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "attempt_report.h"
#include "base/messages.h"
#include "engine.h"
#include "platform/units.h"
#include "support/message_capture.h"

namespace vtd::interface {
namespace {

const std::string PLEXIT_ERROR = "PLEXIT - simulation has finished with an error!";
const std::string PLEXIT_OK = "PLEXIT - simulation has finished successfully";

struct Messages : ::testing::Test {
  void SetUp() override {
    cap.bind(glb);
    glb.DELT = DELT_UNSET;
  }
  /// A GLB as it stands during a step.
  void in_step() {
    glb.DELT = 0.01;
    glb.TIMET = 12.5;
    glb.TIMET_LAST = 12.5;
    glb.NSTEP = 7;
    glb.OITNO = 3;
  }
  test::MessageCapture cap;
  GLB_T glb;
};

TEST_F(Messages, WarningFrameGrowsInGroupsOfEight) {
  struct Case {
    int32_t width;
    std::size_t stars;
  };
  const Case cases[] = {{2, 24}, {3, 32}, {4, 40}, {5, 56}, {6, 64}, {1, 16}, {0, 8}};
  for (const Case& c : cases) {
    cap.lines.clear();
    WRITE_MESSAGE(SEVERITY_WARNING, "CHECK", c.width, glb, "PIPE ", 1);
    const auto t = cap.trimmed();
    ASSERT_EQ(t.size(), 3u) << "width " << c.width;
    EXPECT_EQ(t[0], std::string(c.stars, '*')) << "width " << c.width;
    EXPECT_EQ(t[1], " CHECK");
    EXPECT_EQ(t[2], t[0]);
  }
}

TEST_F(Messages, WarningBeforeTheFirstStepHasNoTimeLine) {
  WRITE_MESSAGE(SEVERITY_WARNING, "deallocation error", 3, glb, "GEN%JSEQ", 0);
  ASSERT_EQ(cap.lines.size(), 3u);
  for (const test::CapturedLine& l : cap.lines) {
    EXPECT_EQ(l.text.size(), MESSAGE_LINE);
    EXPECT_EQ(l.msg_class, CLASS_MESSAGE);
  }
  EXPECT_EQ(cap.count_containing("PLEXIT"), 0) << "a warning never ends the run";
}

TEST_F(Messages, WarningDuringAStepCarriesTimeStepAndComponent) {
  in_step();
  glb.TIMET_LAST = 12.5;
  glb.TIMET = 99.0;  // the warning shows TIMET_LAST
  WRITE_MESSAGE(SEVERITY_WARNING, "FILLX: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL", 4, glb, "FILL ", 12);
  const auto t = cap.trimmed();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], std::string(40, '*'));
  EXPECT_EQ(t[1], " FILLX: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL");
  EXPECT_EQ(t[3],
            "     TIMET= 1.25000E+01   DELT=1.000000E-02   NSTEP=     7     OITNO=     3   NUM=    12"
            "        FILL");
  // The type stands right-aligned in ten characters: five blanks before a five-character type.
  EXPECT_EQ(cap.lines[3].text.substr(91, 10), "     FILL ");
}

TEST_F(Messages, FatalMessageLayoutAndOneEndOfRun) {
  in_step();
  WRITE_MESSAGE(SEVERITY_FATAL, "*HOUT*  OUTER ITERATION DID NOT CONVERGE", 4, glb, "PIPE ", 3);
  const auto t = cap.trimmed();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "          ** Fatal Error **");
  EXPECT_EQ(t[1], "          **   Warning   ***HOUT*  OUTER ITERATION DID NOT CONVERGE");
  EXPECT_EQ(t[2], "     TIMET= 1.25000E+01   DELT=1.000000E-02   NSTEP=     7");
  EXPECT_EQ(t[3], PLEXIT_ERROR);
  EXPECT_EQ(cap.lines[3].text.size(), 47u);
  EXPECT_EQ(cap.lines[3].msg_class, CLASS_ERROR_END);
}

/// The instance being integrated, as a call binds it: a pipe and a tee named by the
/// host, the inlet at the pipe's end under the pipe's name, and a pipe without a name.
struct NamedUnits : Messages {
  void SetUp() override {
    Messages::SetUp();
    in_step();
    ASSERT_EQ(cpt.CPTEL.allocate(4), 0);
    const struct {
      const char* type;
      const char* name;
    } comps[] = {{"PIPE ", "FlowLine"}, {"TEE  ", "Manifold"}, {"FILL ", "FlowLine"}, {"PIPE ", ""}};
    for (int32_t n = 1; n <= 4; ++n) {
      cpt.CPTEL(n).CTYPE.assign(comps[n - 1].type);
      cpt.CPTEL(n).NUMCMP = n;
      if (*comps[n - 1].name != '\0') cpt.CPTEL(n).CDESC.assign(comps[n - 1].name);
    }
    glb.NCOMP = 4;
    engine().MODULE_POINTERS.GLB = &glb;
    engine().MODULE_POINTERS.CPT = &cpt;
  }
  void TearDown() override { engine().MODULE_POINTERS.clear(); }
  /// The unit line of what was captured, empty when there is none.
  std::string unit_line_seen() {
    for (const std::string& l : cap.trimmed())
      if (l.rfind("     UNIT=", 0) == 0) return l;
    return {};
  }
  CPT_T cpt;
};

TEST_F(NamedUnits, WarningsAndFatalMessagesNameTheUnitOfTheirComponent) {
  struct Case {
    const char* type;
    int32_t number;
    const char* line;  ///< the unit line, "" none
  };
  const Case cases[] = {
      {"PIPE ", 1, "     UNIT=FlowLine"},
      {"TEE  ", 2, "     UNIT=Manifold"},
      {"FILL ", 3, "     UNIT=FlowLine"},  // a boundary: the unit at whose end it sits
      {"PIPE ", 4, ""},                     // the host gave no name
      {"PIPE ", 2, ""},                     // component 2 is no pipe
      {"PREP1D", 1, ""},                    // a routine and a system number, no component
      {"PIPE ", 0, ""},
      {"PIPE ", 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
    cap.lines.clear();
    WRITE_MESSAGE(SEVERITY_WARNING, "CHECK", 3, glb, c.type, c.number);
    EXPECT_EQ(unit_line_seen(), c.line);
    // After the time line, which keeps its layout.
    EXPECT_EQ(cap.trimmed().size(), *c.line != '\0' ? 5u : 4u);
    if (*c.line != '\0') {
      EXPECT_EQ(cap.trimmed()[4], c.line);
    }

    cap.lines.clear();
    WRITE_MESSAGE(SEVERITY_FATAL, "CHECK", 3, glb, c.type, c.number);
    const auto t = cap.trimmed();
    EXPECT_EQ(unit_line_seen(), c.line);
    ASSERT_EQ(t.size(), *c.line != '\0' ? 5u : 4u);
    EXPECT_EQ(t.back(), PLEXIT_ERROR) << "the unit is named before the end of the run";
  }
}

TEST_F(NamedUnits, OnlyTheBoundInstanceIsSearchedAndACallerMayNameTheUnit) {
  GLB_T other;
  cap.bind(other);
  WRITE_MESSAGE(SEVERITY_WARNING, "CHECK", 3, other, "PIPE ", 1);
  EXPECT_EQ(unit_line_seen(), "") << "another instance's component 1 is not this one's";

  // A valve has no component of its own: its writer names it.
  cap.lines.clear();
  WRITE_MESSAGE(SEVERITY_FATAL, "VALVE DEFINITION ERROR", 4, glb, "PIPE ", 1, "V1");
  EXPECT_EQ(unit_line_seen(), "     UNIT=V1");
  cap.lines.clear();
  WRITE_MESSAGE(SEVERITY_FATAL, "PIPELINE DEFINITION ERROR", 4, glb, "PIPE ", 1, "");
  EXPECT_EQ(unit_line_seen(), "") << "an empty name names no unit";
}

TEST_F(NamedUnits, AFailedAttemptNamesTheUnitBesideItsComponent) {
  attempt::clear();
  attempt::note("FINAL PASS", "NEW PRESSURE NOT POSITIVE AND FINITE", "TEE  ", 2, 1, 0, "", -3.0);
  EXPECT_EQ(attempt::describe(attempt::report()),
            "FINAL PASS: NEW PRESSURE NOT POSITIVE AND FINITE in TEE 2 CELL 1 (UNIT Manifold) VALUE -3");
  attempt::clear();
  attempt::note("HOUT", "NOT CONVERGED", "PIPE ", 4, 0, 2, "GAS", 0.5);
  EXPECT_EQ(attempt::describe(attempt::report()), "HOUT: NOT CONVERGED in PIPE 4 FACE 2 GAS VALUE 0.5");
  attempt::clear();
}

// A step attempt that fails while a cell lies beyond the property table says so after its
// own reason: the cell, its unit, the value and the axis' range, so that a run that ends
// there does not read as a numerical failure alone. The next attempt starts without it.
TEST_F(NamedUnits, AFailedAttemptInACellBeyondTheTableSaysSo) {
  attempt::new_window();
  attempt::clear();
  TABLE_EXCURSION_T e;
  e.comp_type = "TEE  ";
  e.component = 2;
  e.cell = 1;
  e.quantity = "PRESSURE";
  e.value = 9.5e6;
  e.low = 2.4e6;
  e.high = 7.5e6;
  attempt::left_table(e, glb);
  e.cell = 7;  // a later cell of the same attempt: the first one stays
  attempt::left_table(e, glb);
  const std::string beyond =
      "; CELL BEYOND THE PROPERTY TABLE: TEE 2 CELL 1 (UNIT Manifold) PRESSURE 9.5e+06 PA BEYOND THE TABLE'S "
      "2.4e+06 TO 7.5e+06 PA";
  EXPECT_EQ(attempt::describe(attempt::report()), "no reason recorded" + beyond);
  attempt::note("HOUT", "NOT CONVERGED", "PIPE ", 4, 0, 2, "GAS", 0.5);
  EXPECT_EQ(attempt::describe(attempt::report()), "HOUT: NOT CONVERGED in PIPE 4 FACE 2 GAS VALUE 0.5" + beyond);
  cap.lines.clear();
  WARN_FAILED_ATTEMPT(glb, 1);
  ASSERT_EQ(cap.trimmed().size(), 1u);
  EXPECT_NE(cap.trimmed().front().find("VALUE 0.5" + beyond), std::string::npos) << cap.trimmed().front();
  attempt::clear();
  EXPECT_EQ(attempt::describe(attempt::report()), "no reason recorded");
  e.quantity = "GAS TEMPERATURE";
  e.value = 200.0;
  e.low = 250.0;
  e.high = 330.0;
  attempt::left_table(e, glb);
  EXPECT_NE(attempt::describe(attempt::report()).find("GAS TEMPERATURE 200 K BEYOND THE TABLE'S 250 TO 330 K"),
            std::string::npos);
  attempt::clear();
  attempt::new_window();
}

TEST_F(Messages, EndsOfRunPerSeverity) {
  in_step();
  struct Case {
    int32_t severity;
    int plexits;
    const char* header;  // nullptr for a warning
    bool plexit_first;
  };
  const Case cases[] = {
      {0, 1, "          ** Fatal Error **", false}, {1, 1, "          ** Fatal Error **", false},
      {3, 1, "          ** Fatal Error **", false}, {2, 0, nullptr, false},
      {4, 2, "          ** Fatal Error **", true},  {-1, 2, "          **   Warning   **", true},
  };
  for (const Case& c : cases) {
    cap.lines.clear();
    WRITE_MESSAGE(c.severity, "TEXT", 3, glb, "PIPE ", 1);
    EXPECT_EQ(cap.count_containing("PLEXIT -"), c.plexits) << "severity " << c.severity;
    const auto t = cap.trimmed();
    ASSERT_FALSE(t.empty());
    if (c.header == nullptr) continue;
    const std::size_t head = c.plexit_first ? 1 : 0;
    if (c.plexit_first) {
      EXPECT_EQ(t[0], PLEXIT_ERROR) << "severity " << c.severity;
    }
    EXPECT_EQ(t[head], c.header) << "severity " << c.severity;
    EXPECT_EQ(t[head + 1], "          **   Warning   **TEXT");
  }
}

TEST_F(Messages, NothingHappensWhileThePipelineArrayIsUnbound) {
  GLB_T unbound;
  char dir[] = "/tmp/vtd-msg-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string dump = std::string(dir) + "/VENET001.ar1";
  auto& units = platform::units();
  ASSERT_EQ(units.open(DUMP_UNIT_1, dump, platform::Form::UNFORMATTED, platform::OpenStatus::UNKNOWN), 0);
  WRITE_MESSAGE(SEVERITY_FATAL, "TEXT", 3, unbound, "PIPE ", 1);
  EXPECT_TRUE(cap.lines.empty());
  EXPECT_TRUE(units.connected(DUMP_UNIT_1)) << "the run must not be ended";
  units.close(DUMP_UNIT_1, true);
  rmdir(dir);
}

TEST_F(Messages, EndOfRunClosesAndDeletesBothDumpFiles) {
  char dir[] = "/tmp/vtd-plexit-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string a1 = std::string(dir) + "/VENET001.ar1", a2 = std::string(dir) + "/VENET001.ar2";
  auto& units = platform::units();
  ASSERT_EQ(units.open(DUMP_UNIT_1, a1, platform::Form::UNFORMATTED, platform::OpenStatus::UNKNOWN), 0);
  ASSERT_EQ(units.open(DUMP_UNIT_2, a2, platform::Form::UNFORMATTED, platform::OpenStatus::UNKNOWN), 0);
  PLEXIT(0, cap.address());
  struct stat st {};
  EXPECT_NE(stat(a1.c_str(), &st), 0);
  EXPECT_NE(stat(a2.c_str(), &st), 0);
  EXPECT_FALSE(units.connected(DUMP_UNIT_1));
  EXPECT_FALSE(units.connected(DUMP_UNIT_2));
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].text, PLEXIT_OK);
  EXPECT_EQ(cap.lines[0].msg_class, CLASS_NOTE);
  PLEXIT(0, cap.address());  // closing units that are not open does nothing
  EXPECT_EQ(cap.lines.size(), 2u);
  rmdir(dir);
}

TEST_F(Messages, Banner) {
  WRITE_BANNER("  21.0.3  ", cap.address());
  const std::string edge(54, '+');
  const std::string hashes = '+' + std::string(52, '#') + '+';
  const std::string empty = "+#" + std::string(50, ' ') + "#+";
  const std::vector<std::string> expected = {
      edge,
      hashes,
      empty,
      "+#              Vantrel Dynamic Solver              #+",
      empty,
      empty,
      "+#                Version:   21.0.3                 #+      ",
      empty,
      hashes,
      edge,
  };
  ASSERT_EQ(cap.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cap.lines[i].text, expected[i]) << "line " << i + 1;
    EXPECT_EQ(cap.lines[i].msg_class, CLASS_NOTE);
  }
  EXPECT_EQ(cap.lines[6].text.size(), 60u);
}

TEST_F(Messages, SinkWritesOnlyToALogWithAWriter) {
  // No log, or a log record without a writer: the line goes nowhere, and nothing else
  // receives it instead.
  VTD_MSGLOG no_writer{nullptr, &cap};
  MSGLOG_SINK("line", CLASS_NOTE, 0, 4);
  MSGLOG_SINK("line", CLASS_NOTE, reinterpret_cast<intptr_t>(&no_writer), 4);
  EXPECT_TRUE(cap.lines.empty());
  MSGLOG_SINK("line", CLASS_MESSAGE, cap.address(), 6);
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].text, "line  ") << "blank-padded to the length handed over";
  EXPECT_EQ(cap.lines[0].msg_class, CLASS_MESSAGE);
}

TEST(MessageFields, ScientificFieldsAsTheLogShowsThem) {
  struct Case {
    double v;
    int width, digits;
    const char* text;
  };
  const Case cases[] = {
      {12.5, 12, 5, " 1.25000E+01"},   {0.01, 12, 6, "1.000000E-02"},  {0.0, 12, 5, " 0.00000E+00"},
      {-12.5, 12, 5, "-1.25000E+01"},  {-0.01, 12, 6, "************"}, {1e-100, 12, 5, " 1.00000-100"},
      {9.999996, 12, 5, " 1.00000E+01"}, {NAN, 12, 5, "         NaN"},  {INFINITY, 12, 6, "    Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::format_es(c.v, c.width, c.digits), c.text) << c.v;
  EXPECT_EQ(detail::format_int(7, 6), "     7");
  EXPECT_EQ(detail::format_int(-12345, 6), "-12345");
  EXPECT_EQ(detail::format_int(1234567, 6), "******");
  EXPECT_EQ(detail::format_text_right("PIPE ", 10), "     PIPE ");
  EXPECT_EQ(detail::format_text_right("TAB%ELEMENT%PHASE3", 10), "TAB%ELEMEN");
}

}  // namespace
}  // namespace vtd::interface
