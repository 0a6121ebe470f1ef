#include <gtest/gtest.h>

#include "keyword_fixture.h"

namespace vtd::keyword::test {
namespace {

using ReaderTest = KeywordRead;

constexpr int32_t FLUID_SLOT = 19;  // FLUID (10) under PIPELINE, INFLOW and OUTFLOW
constexpr int32_t FLUID_POS = 76;

// A property table as the generator writes it: one item per record, each value on its
// own record, "$" comments, CRLF line ends.
TEST_F(ReaderTest, PropertyTableFileReadAndFetched) {
  const std::string file =
      "$ property table\r\n"
      "FLUID(\r\n"
      "  NAME(\r\n\"GASOIL\"\r\n)\r\n"
      "  PROPERTY_ENTRY(\r\n"
      "    NAME(\r\n\"TABLE 1\"\r\n)\r\n"
      "    PRESSURE(\r\n1.0E+05\r\n2.0E+05\r\n)\r\n"
      "    TEMPERATURE(\r\n273.15\r\n$ a comment inside a list\r\n300.0\r\n)\r\n"
      "    GAS_DENSITY(\r\n1.5, 2.5 *2\r\n3.5\r\n)\r\n"
      "    GAS_PHASE_DSC(\r\n1 2\r\n)\r\n"
      "  )\r\n"
      ")\r\n"
      ") rest of the record\r\n";
  const ReadResult r = read(file);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(capture.trimmed());
  EXPECT_EQ(r.position, pos::PIPELINE);
  EXPECT_EQ(r.line, " rest of the record");
  EXPECT_TRUE(capture.lines.empty());

  EXPECT_EQ(word(FLUID_SLOT), 1);
  EXPECT_EQ(word(FLUID_SLOT + 1), pos::PIPELINE);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 1);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY + 1), FLUID_POS);

  const int32_t np = word(slot::PROPERTY_ENTRY_PRESSURE + 1);
  ASSERT_EQ(np, 2);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE, 0), 1.0e5);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE, 1), 2.0e5);
  ASSERT_EQ(word(slot::PROPERTY_ENTRY_TEMPERATURE + 1), 2);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_TEMPERATURE, 0), 273.15);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_TEMPERATURE, 1), 300.0);
  ASSERT_EQ(word(slot::PROPERTY_ENTRY_GAS_DENSITY + 1), 4);
  const double density[] = {1.5, 2.5, 2.5, 3.5};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(real(slot::PROPERTY_ENTRY_GAS_DENSITY, i), density[i]);
  const int32_t dsc_slot = slot_of(99);  // GAS_PHASE_DSC, INTEGER, any number
  ASSERT_EQ(word(dsc_slot + 1), 2);
  EXPECT_EQ(integer(dsc_slot, 1), 2);
  EXPECT_EQ(text(slot_of(11), 0), "GASOIL");   // NAME of FLUID
  EXPECT_EQ(text(slot_of(29), 0), "TABLE 1");  // NAME of PROPERTY_ENTRY
}

// A slug catcher file: the SLUGCATCHER entity with its sensor, and two pipes whose names
// and cell descriptions the sensor is looked up in.
TEST_F(ReaderTest, SlugCatcherFileReadAndFetched) {
  const std::string file =
      "PIPE(\nNAME(\n\"riser\"\n)\nDESCRIPTION(\n\"c1\" \"c2\"\n)\n)\n"
      "PIPE(\nNAME(\n\"flowline\"\n)\nDESCRIPTION(\n\"f1\"\n\"f2\"\n\"f3\"\n)\nFRICFLAG(\n\"Smooth pipe\"\n)\n)\n"
      "SLUGCATCHER(\n"
      "TYPE(\n\"VERTICAL\"\n)\nDESCRIPTION(\n\"SENSOR\"\n)\n"
      "DIAMETER(\n2.0\n)\nLENGTH(\n10\n)\nSC_MODE(\n\"SPECIFIED FLOW\"\n)\n"
      "SIGNAL_VARIABLE(\nTYPE(\n\"Pressure (Pa)\"\n)\nCOMPONENT(\n\"flowline\"\n)\nLOCATION1(\n\"f2\"\n)\n)\n"
      ")\n"
      ")\n";
  const ReadResult r = read(file);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(capture.trimmed());

  EXPECT_EQ(word(slot::SLUGCATCHER), 1);
  EXPECT_EQ(text(slot::SLUGCATCHER_TYPE, 0), "VERTICAL");
  EXPECT_TRUE(STR_EQUAL_NOCASE(EKM_GET_STRING(slot::SLUGCATCHER_SC_MODE, "Slug Catcher Mode", 0).view(),
                               "Specified Flow"));
  EXPECT_EQ(real(slot::SLUGCATCHER_DIAMETER, 0), 2.0);
  EXPECT_EQ(real(slot::SLUGCATCHER_LENGTH, 0), 10.0);
  EXPECT_EQ(word(slot::SLUGCATCHER_GAS_MAX_FLOW), 0);  // not given: its pair stays zero

  // The sensor: one SIGNAL_VARIABLE occurrence inside SLUGCATCHER.
  ASSERT_EQ(word(slot::SIGNAL_VARIABLE), 1);
  EXPECT_EQ(word(slot::SIGNAL_VARIABLE + 1), pos::SLUGCATCHER);
  EXPECT_EQ(text(slot::SIGNAL_VARIABLE_TYPE, 0), "Pressure (Pa)");
  EXPECT_EQ(text(slot::SIGNAL_VARIABLE_COMPONENT, 0), "flowline");

  // Pipes: occurrence k of a list attribute at slot + 2 (k - 1).
  ASSERT_EQ(word(slot::PIPE), 2);
  EXPECT_EQ(word(slot::PIPE + 1), pos::PIPELINE);
  EXPECT_EQ(word(slot::PIPE + 2), pos::PIPELINE);
  EXPECT_EQ(text(slot::PIPE_NAME, 0), "riser");
  EXPECT_EQ(text(slot::PIPE_NAME + 2, 0), "flowline");
  EXPECT_EQ(word(slot::PIPE_DESCRIPTION + 1), 2);
  EXPECT_EQ(word(slot::PIPE_DESCRIPTION + 3), 3);
  EXPECT_EQ(text(slot::PIPE_DESCRIPTION + 2, 1), "f2");
  EXPECT_EQ(word(slot::PIPE_FRICFLAG), 0);  // the first pipe gave none
  EXPECT_EQ(text(slot::PIPE_FRICFLAG + 2, 0), "Smooth pipe");
}

// List occurrences advance their attributes' pairs; a "#" item inside an occurrence
// keeps it from advancing while the occurrence is still counted; child entities of a
// list do not advance.
TEST_F(ReaderTest, RepeatedListEntitiesAdvanceTheirSlots) {
  const std::string file =
      "FLUID(\n"
      "PROPERTY_ENTRY(\nPRESSURE(\n1\n)\n)\n"
      "PROPERTY_ENTRY(\nPRESSURE(\n2 3\n)\n)\n"
      "PROPERTY_ENTRY(\nPRESSURE(\n4\n)\n#TEMPERATURE(\n5\n)\n)\n"
      "PROPERTY_ENTRY(\nPRESSURE(\n6\n)\n)\n"
      ")\n)\n";
  ASSERT_EQ(read(file).status, 0) << ::testing::PrintToString(capture.trimmed());
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 4);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(word(slot::PROPERTY_ENTRY + k), FLUID_POS) << k;
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE, 0), 1.0);  // pair 4929
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE + 2, 1), 3.0);  // pair 4931
  // The third occurrence filed 4 at pair 4933 but did not advance; the fourth overwrote it.
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE + 4, 0), 6.0);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE + 6), 0);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_TEMPERATURE), 0);  // "#": nothing filed
  const int32_t pressure_node = schema_pos_of(entry::PROPERTY_ENTRY_PRESSURE);
  EXPECT_EQ(dictionary().EKM_SCHEMA(pressure_node + 3), slot::PROPERTY_ENTRY_PRESSURE + 6);
}

// "#" before an entity inside PIPELINE: read and validated, nothing of it nor of the
// items after it in PIPELINE is filed, but entity occurrences are counted.
TEST_F(ReaderTest, HashSwitchesFilingOffForTheRestOfTheOccurrence) {
  const std::string file =
      "NAME(\n\"first\"\n)\n"
      "#FLUID(\nNAME(\n\"hidden\"\n)\nPROPERTY_ENTRY(\nPRESSURE(\n1\n)\n)\n)\n"
      "DESCRIPTION(\n\"after\"\n)\n"
      "PIPE(\nNAME(\n\"p\"\n)\n)\n"
      ")\n";
  ASSERT_EQ(read(file).status, 0);
  EXPECT_EQ(text(slot_of(6), 0), "first");
  EXPECT_EQ(word(slot_of(7)), 0);  // DESCRIPTION of PIPELINE
  EXPECT_EQ(word(slot_of(11)), 0);  // NAME of FLUID
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE), 0);
  EXPECT_EQ(word(slot::PIPE_NAME), 0);
  EXPECT_EQ(word(FLUID_SLOT), 1);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 1);
  EXPECT_EQ(word(slot::PIPE), 1);
  EXPECT_EQ(stores().EKM_NEXT_STR, 2);
  EXPECT_EQ(stores().EKM_NEXT_REAL, 1);
}

// FLUID is one single entity under PIPELINE and under every INFLOW: one set of pairs,
// so the last FLUID read is what is fetched, while every FLUID opened is counted.
TEST_F(ReaderTest, SharedSingleEntityKeepsTheLastValues) {
  const std::string file =
      "FLUID(\nNAME(\n\"main\"\n)\n)\n"
      "INFLOW(\nFLUID(\nNAME(\n\"in 1\"\n)\n)\n)\n"
      "INFLOW(\nNAME(\n\"second\"\n)\nFLUID(\nNAME(\n\"in 2\"\n)\n)\n)\n"
      ")\n";
  ASSERT_EQ(read(file).status, 0);
  EXPECT_EQ(word(FLUID_SLOT), 3);
  EXPECT_EQ(word(FLUID_SLOT + 1), schema_pos_of(entry::INFLOW));  // the latest enclosing entity
  EXPECT_EQ(text(slot_of(11), 0), "in 2");
  EXPECT_EQ(word(slot::INFLOW), 2);
  EXPECT_EQ(word(slot::INFLOW_NAME), 0);  // the first INFLOW had no name
  EXPECT_EQ(text(slot::INFLOW_NAME + 2, 0), "second");
}

TEST_F(ReaderTest, ValidateModeFilesNothing) {
  const ReadResult r = read("NAME(\n\"x\"\n)\nPIPE(\nLENGTH(\n1 2\n)\n)\n)\n", read_mode::VALIDATE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(word(slot_of(6)), 0);
  EXPECT_EQ(word(slot::PIPE), 1);
  EXPECT_EQ(stores().EKM_NEXT_STR, 1);
  EXPECT_EQ(stores().EKM_NEXT_REAL, 1);
}

TEST_F(ReaderTest, ValueForms) {
  const std::string file =
      "TRANSIENT(\n"
      "END_TIME(\n1.0 *3\n)\n"           // a repeat: three values 1.0
      "START_TIME(\n2\n)\n"              // an integer text for a REAL: 2.0
      "MAX_ITS(\n2.7\n)\n"               // a real text for an INTEGER: 2
      "GRAPH_STEPS(\n-2.7E0\n)\n"        // truncated toward zero: -2
      "DESCRIPTION(\n\"\" \"a$b\", \"x\" *2\n)\n"  // "" is one blank; "$" inside a record is text
      "TIMESTEP_LIMITS(\n0.1,,0.2)\n"    // commas separate; ")" may follow a value directly
      ")\n)\n";
  ASSERT_EQ(read(file).status, 0) << ::testing::PrintToString(capture.trimmed());
  ASSERT_EQ(word(slot::TRANSIENT_END_TIME + 1), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(real(slot::TRANSIENT_END_TIME, i), 1.0);
  EXPECT_EQ(real(slot::TRANSIENT_START_TIME, 0), 2.0);
  EXPECT_EQ(integer(slot::TRANSIENT_MAX_ITS, 0), 2);
  EXPECT_EQ(integer(slot_of(364), 0), -2);
  const int32_t desc = slot::TRANSIENT_DESCRIPTION;
  ASSERT_EQ(word(desc + 1), 4);
  EXPECT_EQ(EKM_GET_STRING(desc, "D", 0).view(), std::string(100, ' '));
  EXPECT_EQ(text(desc, 1), "a$b");
  EXPECT_EQ(text(desc, 2), "x");
  EXPECT_EQ(text(desc, 3), "x");
  EXPECT_EQ(real(slot_of(366), 1), 0.2);
}

TEST_F(ReaderTest, DuplicateNamesTakeTheFirstChild) {
  ASSERT_EQ(read("JUNCTION(\nNAME(\n\"j\"\n)\n)\n)\n").status, 0);
  EXPECT_EQ(word(slot_of(435)), 1);  // the list JUNCTION
  EXPECT_EQ(word(slot_of(638)), 0);  // the single entity is never reached
}

TEST_F(ReaderTest, LongStringsAreCutAtOneHundredCharacters) {
  const std::string long_name(150, 'N');
  ASSERT_EQ(read("DESCRIPTION(\n\"" + long_name + "\"\n)\n)\n").status, 0);
  EXPECT_EQ(text(slot_of(7), 0), long_name.substr(0, 100));
}

// The line window: a record holds its first token and then at most 80 characters; what
// lies beyond is lost, whole tokens silently.
TEST_F(ReaderTest, RecordTextPastTheLineWindowIsLost) {
  std::string values;
  for (int i = 0; i < 20; ++i) values += " 2.0";  // exactly the 80-character window
  values += " 3.0 3.0";                            // beyond it
  ASSERT_EQ(read("TRANSIENT(\nEND_TIME(" + values + "\n)\n)\n)\n").status, 0);
  ASSERT_EQ(word(slot::TRANSIENT_END_TIME + 1), 20);
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, 19), 2.0);
}

// ---------------------------------------------------------------------------------
// Every error report, each from a minimal bad file: status, position, the lines and
// their classes.

struct ErrorCase {
  const char* what;
  std::string file;
  int32_t status;
  std::vector<std::string> lines;
  std::vector<int32_t> classes;
};

TEST_F(ReaderTest, ErrorReports) {
  const std::string T = "*** INSIDE DATA ENTITY TRANSIENT";
  const std::string P = "*** INSIDE DATA ENTITY PIPELINE";
  const std::string E = "*** ERROR READING DATA ENTITY ";
  const ErrorCase cases[] = {
      {"too few integers", "TRANSIENT(\nEND_STEP(\n)\n)\n)\n", 1,
       {E + "READING INTEGER VALUE", "    END_STEP", "    TOO FEW VALUES READ IN", T, P},
       {0, 0, 1, 0, 0}},
      {"unreadable real", "TRANSIENT(\nSTART_TIME(\nabc\n)\n)\n)\n", 2,
       {E + "READING REAL VALUE", "    START_TIME", "    COULD NOT READ VALUE", T, P},
       {0, 0, 1, 0, 0}},
      {"too many reals", "TRANSIENT(\nTIMESTEP_LIMITS(\n1 2 3\n)\n)\n)\n", 2,
       {E + "READING REAL VALUE", "    TIMESTEP_LIMITS", "    TOO MANY VALUES READ IN", T, P},
       {0, 0, 1, 0, 0}},
      {"repeat past the count", "TRANSIENT(\nTIMESTEP_LIMITS(\n1 *3\n)\n)\n)\n", 2,
       {E + "READING REAL VALUE", "    TIMESTEP_LIMITS", "    TOO MANY VALUES READ IN", T, P},
       {0, 0, 1, 0, 0}},
      {"end of file in a list", "TRANSIENT(\nEND_TIME(\n1\n", 2,
       {E + "READING REAL VALUE", "    END_TIME", "    END OF FILE REACHED", T, P},
       {0, 0, 1, 0, 0}},
      {"empty string list of count 1", "NAME(\n)\n)\n", 3,
       {E + "READING STRING VALUE", "    NAME", "    TOO FEW VALUES READ IN", P}, {0, 0, 1, 0}},
      {"two strings for count 1", "NAME(\n\"A\" \"B\"\n)\n)\n", 3,
       {E + "READING STRING VALUE", "    NAME", "    TOO MANY VALUES READ IN", P}, {0, 0, 1, 0}},
      {"closing quote not on the record", "NAME(\n\"A\n\"\n)\n)\n", 3,
       {E + "READING STRING VALUE", "    NAME", "    COULD NOT READ VALUE", P}, {0, 0, 1, 0}},
      {"unquoted string", "DESCRIPTION(\nabc\n)\n)\n", 3,
       {E + "READING STRING VALUE", "    DESCRIPTION", "    COULD NOT READ VALUE", P}, {0, 0, 1, 0}},
      {"outermost ) missing", "NAME(\n\"A\"\n)\n", 4,
       {E + "READING ENTITY NAME", "    NAME", "    END OF FILE REACHED"}, {0, 0, 1}},
      {"blank before (", "TRANSIENT(\nNAME (\n\"x\"\n)\n)\n)\n", 4,
       {E + "READING ENTITY NAME", "    TRANSIENT", "    EXPECTED A NAME FOLLOWED BY ( OR A )", P},
       {0, 0, 1, 0}},
      {"file opens PIPELINE itself", "PIPELINE(\n)\n", 5,
       {"*** ERROR READING DATA MODEL ***", "    NAME WAS NOT PART OF ENTITY : PIPELINE", P}, {1, 1, 0}},
      {"names are case-sensitive", "TRANSIENT(\nstart_time(\n1\n)\n)\n)\n", 5,
       {"*** ERROR READING DATA MODEL ***", "    NAME WAS NOT PART OF ENTITY : start_time", T, P},
       {1, 1, 0, 0}},
  };
  for (const ErrorCase& c : cases) {
    capture.lines.clear();
    const ReadResult r = read(c.file);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(capture.trimmed(), c.lines) << c.what;
    std::vector<int32_t> classes;
    for (const auto& l : capture.lines) classes.push_back(l.msg_class);
    EXPECT_EQ(classes, c.classes) << c.what;

    // Silent mode: the same status, no lines.
    capture.lines.clear();
    EXPECT_EQ(read(c.file, read_mode::SILENT).status, c.status) << c.what;
    EXPECT_TRUE(capture.lines.empty()) << c.what;
  }
}

TEST_F(ReaderTest, FailedReadKeepsWhatWasFiledAndStopsAtTheNode) {
  const ReadResult r = read("NAME(\n\"kept\"\n)\nTRANSIENT(\nMAX_ITS(\nx\n)\n)\n)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.position, schema_pos_of(entry::TRANSIENT_MAX_ITS));
  EXPECT_EQ(text(slot_of(6), 0), "kept");
}

// A ")" glued to the next name ends the current list or entity; the name is lost.
TEST_F(ReaderTest, CloseGluedToANameLosesTheName) {
  // ")START_TIME(" closes END_TIME; "2.0" is then met where TRANSIENT expects a name.
  ASSERT_EQ(read("TRANSIENT(\nEND_TIME(\n1.0)START_TIME(\n2.0\n)\n)\n)\n").status, 4);
  EXPECT_EQ(word(slot::TRANSIENT_END_TIME + 1), 1);
  EXPECT_EQ(word(slot::TRANSIENT_START_TIME), 0);
  // Inside an entity the same: ")PIPE(" closes FLUID and PIPE is lost.
  ASSERT_EQ(read("FLUID(\nNAME(\n\"f\"\n)\n)PIPE(\n)\n").status, 0);
  EXPECT_EQ(word(FLUID_SLOT), 1);
  EXPECT_EQ(word(slot::PIPE), 0);
}

// ---------------------------------------------------------------------------------
// Input that must never index memory unchecked, and numbers that must not be cut.

TEST_F(ReaderTest, CutNumberTokensAreReadErrors) {
  struct Case {
    const char* what;
    std::string file;
    int32_t status;
  };
  const std::string pad(75, ' ');  // puts the number across the 80-character window
  const Case cases[] = {
      {"real token over 25 characters", "TRANSIENT(\nSTART_TIME(\n1.00000000000000000000E+05\n)\n)\n)\n", 2},
      {"integer token over 20 characters", "TRANSIENT(\nMAX_ITS(\n000000000000000000001\n)\n)\n)\n", 1},
      {"real across the line window", "TRANSIENT(\nSTART_TIME(" + pad + "1.2345E+05\n)\n)\n)\n", 2},
      {"repeat count across the line window", "TRANSIENT(\nEND_TIME(" + pad + " 1 *1000\n)\n)\n)\n", 2},
      {"real across the record end", "TRANSIENT(\nSTART_TIME(\n" + std::string(396, ' ') + "1.2345\n)\n)\n)\n", 2},
      {"integer outside 32 bits", "TRANSIENT(\nMAX_ITS(\n3e9\n)\n)\n)\n", 1},
      {"integer NaN", "TRANSIENT(\nMAX_ITS(\nNaN\n)\n)\n)\n", 1},
  };
  for (const Case& c : cases) {
    capture.lines.clear();
    EXPECT_EQ(read(c.file).status, c.status) << c.what;
    EXPECT_EQ(capture.count_containing("    COULD NOT READ VALUE"), 1) << c.what;
  }
  // Tokens that fit are read in full, also the last one before the window's edge.
  const std::string fits = "TRANSIENT(\nSTART_TIME(" + std::string(66, ' ') + "1.2345E+05 \n)\n)\n)\n";
  ASSERT_EQ(read(fits).status, 0);
  EXPECT_EQ(real(slot::TRANSIENT_START_TIME, 0), 1.2345e5);
}

TEST_F(ReaderTest, BadRepeatsAreReadErrors) {
  struct Case {
    const char* what;
    std::string file;
    int32_t status;
  };
  const Case cases[] = {
      {"repeat first in a list", "TRANSIENT(\nEND_TIME(\n*3\n)\n)\n)\n", 2},
      {"repeat count zero", "TRANSIENT(\nEND_TIME(\n1 *0\n)\n)\n)\n", 2},
      {"negative repeat count", "TRANSIENT(\nEND_TIME(\n1 *-3\n)\n)\n)\n", 2},
      {"repeat without a count", "TRANSIENT(\nEND_TIME(\n1 *\n)\n)\n)\n", 2},
      {"repeat count past 32 bits", "TRANSIENT(\nEND_TIME(\n1 *1e10\n)\n)\n)\n", 2},
      {"string repeat first", "DESCRIPTION(\n*2\n)\n)\n", 3},
      {"string repeat count zero", "DESCRIPTION(\n\"a\" *0\n)\n)\n", 3},
      {"@ where a string may start", "DESCRIPTION(\n@{x}\n)\n)\n", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.file).status, c.status) << c.what;
  // A count of 1 changes nothing.
  ASSERT_EQ(read("TRANSIENT(\nEND_TIME(\n4 *1 5\n)\n)\n)\n").status, 0);
  EXPECT_EQ(word(slot::TRANSIENT_END_TIME + 1), 2);
}

TEST_F(ReaderTest, NumberWithBracesIsReportedAsAString) {
  EXPECT_EQ(read("TRANSIENT(\nSTART_TIME(\n@{x}\n)\n)\n)\n").status, 2);
  EXPECT_EQ(capture.count_containing("Error in reading string"), 1);
}

// More occurrences of a list than the dictionary reserves would file into the next
// entries' slots: the read ends with status 6 instead, the reserved ones intact.
TEST_F(ReaderTest, ListOccurrencesBeyondTheReservationEndTheRead) {
  std::string file = "FLUID(\n";
  for (int k = 1; k <= 6; ++k) file += "PROPERTY_ENTRY(\nPRESSURE(\n" + std::to_string(k) + "\n)\n)\n";
  file += ")\n)\n";
  const ReadResult r = read(file, read_mode::SILENT);  // reported whatever the mode
  EXPECT_EQ(r.status, read_status::OUT_OF_STORAGE);
  EXPECT_EQ(capture.trimmed().at(0), "*** OUT OF EKM STORAGE SPACE IN PROPERTY_ENTRY");
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 5);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE + 8, 0), 5.0);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE + 10), 0);  // SOURCE (30) untouched: no spill
  EXPECT_EQ(word(slot_of(30)), 0);
}

TEST_F(ReaderTest, UnconnectedUnitIsAReadError) {
  prepare();
  std::string line(80, ' ');
  int32_t position = pos::PIPELINE;
  int32_t status = read_mode::REPORT;
  EKM_READ(interface::FREE_UNIT(29), " ", line, position, status, capture.address());
  EXPECT_EQ(status, read_status::ENTITY_NAME);
  EXPECT_EQ(capture.count_containing("COULD NOT READ RECORD"), 1);
}

TEST_F(ReaderTest, StartPositionMustBeANode) {
  prepare();
  std::string line(80, ' ');
  for (int32_t bad : {0, 22, -5, SCHEMA_WORDS + 1}) {
    int32_t position = bad;
    int32_t status = read_mode::SILENT;
    EKM_READ(interface::FREE_UNIT(29), " ", line, position, status, capture.address());
    EXPECT_EQ(status, read_status::ENTITY_NAME) << bad;
  }
}

}  // namespace
}  // namespace vtd::keyword::test
