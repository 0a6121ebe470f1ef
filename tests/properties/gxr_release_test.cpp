// VTD_DEALLOCATE of instances that took their properties from the handler library: the
// last one releases the handler's streams and the libraries; another instance still
// using them keeps them; a release that fails gives the fatal "deallocation error".
#include <gtest/gtest.h>

#include "handler_fixture.h"
#include "interface/instance_store.h"
#include "properties/props_cells.h"
#include "support/message_capture.h"
#include "vtd.h"

namespace vtd::properties {
namespace {

namespace hd = vtd::properties::handler;
constexpr int32_t L = 2;

/// An instance with a one-pipe network of one cell, built on the handler.
INSTANCE_RECORD& handler_instance(int32_t number, vtd::test::MessageCapture& capture) {
  INSTANCE_RECORD* rec = nullptr;
  EXPECT_EQ(interface::store().get(number, rec), 0);
  capture.bind(rec->GLB);
  test::load_handler_with_fluid(test::CONDENSATE, rec->GLB);
  EXPECT_EQ(rec->CPT.CPTEL.allocate(1), 0);
  CPTEL_T& pipe = rec->CPT.CPTEL(1);
  pipe.CTYPE.assign("PIPE ");
  EXPECT_EQ(pipe.CELLS.allocate(1), 0);
  test::make_cell(pipe.CELLS(1), rec->GLB, hd::parse_composition(test::CONDENSATE).z, 280.0, 50e5);
  rec->GLB.INPUT_DONE = 1;
  return *rec;
}

void evaluate(INSTANCE_RECORD& rec) {
  PROPS_CELLS(1, 1, rec.GLB, rec.TAB, rec.CPT.CPTEL(1).CELLS, L, 1, "PIPE ", 1);
}

TEST(HandlerRelease, LastInstanceReleasesTheHandler) {
  int32_t status = 0, first = 0, second = 0;
  VTD_CONSTRUCTOR(&status);
  ASSERT_EQ(status, 0);
  VTD_NEW(&first, &status);
  VTD_NEW(&second, &status);
  vtd::test::MessageCapture capture;
  status::clear();
  INSTANCE_RECORD& a = handler_instance(first, capture);
  INSTANCE_RECORD& b = handler_instance(second, capture);
  evaluate(a);
  evaluate(b);
  ASSERT_EQ(status::code(), 0) << status::runtime().text.str();
  const GxrSlots& s = GXR_LIBRARIES().slots;
  EXPECT_EQ(s.GATRIX_mp_GXR_GETLISTLENGTH(), 2);

  // The first instance goes; the other still evaluates on its stream.
  VTD_DEALLOCATE(&first, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, -1);
  ASSERT_TRUE(GXR_LIBRARIES().resolved);
  EXPECT_EQ(s.GATRIX_mp_GXR_GETLISTLENGTH(), 2);
  b.CPT.CPTEL(1).CELLS(1).ROV(L) = 0.0;
  evaluate(b);
  EXPECT_EQ(status::code(), 0) << status::runtime().text.str();
  EXPECT_GT(b.CPT.CPTEL(1).CELLS(1).ROV(L), 20.0);

  // The last one releases the streams and the libraries, without a message.
  capture.lines.clear();
  VTD_DEALLOCATE(&second, &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(GXR_LIBRARIES().resolved);
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) EXPECT_EQ(GXR_LIBRARIES().handles(k), nullptr);
  EXPECT_TRUE(capture.lines.empty());
  VTD_DESTRUCTOR(&status);
  VTD_DESTRUCTOR(&status);
}

// The handler's destructor releasing the libraries itself leaves FREEGXR nothing to
// release: its 111 is reported as the fatal deallocation message.
TEST(HandlerRelease, FailedReleaseIsAFatalMessage) {
  int32_t status = 0, number = 0;
  VTD_CONSTRUCTOR(&status);
  ASSERT_EQ(status, 0);
  VTD_NEW(&number, &status);
  vtd::test::MessageCapture capture;
  handler_instance(number, capture);
  GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR = [] { (void)FREEGXR(); };
  capture.lines.clear();
  VTD_DEALLOCATE(&number, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture.count_containing("** Fatal Error **"), 1);
  EXPECT_EQ(capture.count_containing("deallocation error"), 1);
  EXPECT_EQ(capture.count_containing("PLEXIT - simulation has finished with an error!"), 1);
  VTD_DESTRUCTOR(&status);
}

TEST(HandlerRelease, InstanceWithoutHandlerLoadsNothing) {
  int32_t status = 0, number = 0;
  VTD_CONSTRUCTOR(&status);
  VTD_NEW(&number, &status);
  ASSERT_EQ(FREEGXR() > 0, true);  // whatever an earlier test left
  VTD_DEALLOCATE(&number, &status);
  EXPECT_EQ(status, 0);
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) EXPECT_EQ(GXR_LIBRARIES().handles(k), nullptr);
  VTD_DESTRUCTOR(&status);
}

}  // namespace
}  // namespace vtd::properties
