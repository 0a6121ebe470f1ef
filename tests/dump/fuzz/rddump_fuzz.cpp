// The dump reader under libFuzzer: the first byte of an input picks one of four small
// networks, the rest is a dump file of it (records with their length markers). Whatever
// the file holds, the reader must not touch memory outside its arrays, and a dump it
// refuses must leave the instance exactly as it was.
//
// Seeds are dumps the writer made of the same networks: run the program with
// VTD_WRITE_SEEDS=<folder> to write them there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dump_support.h"
#include "support/analytic_properties.h"
#include "support/network_fixture.h"

namespace {

using namespace vtd;

constexpr int32_t NETWORKS = 4;

/// Network `which`: a 1-cell PIPE (two- or three-phase), a BREAK with three tables, or a
/// FILL of type -9 with one table row; distinct values in every dumped field.
void build(int32_t which, INSTANCE_RECORD& rec) {
  test::NetworkFixture f(which == 1 ? 3 : 2);
  if (which <= 1) {
    f.pipe(1);
  } else if (which == 2) {
    f.brk();
    f.override(1, [](CPTEL_T& c) {
      c.ITABOP = 3;
      c.NBTAB = 2;
    });
  } else {
    f.fill(-9);
    f.override(1, [](CPTEL_T& c) { c.NFTAB = 1; });
  }
  f.build(rec);
  rec.GEN.VSI.allocate(1);
  rec.GEN.VSI(1) = 1.0;
  rec.GEN.BD.allocate(END_STATE_ROWS, 1);
  rec.GEN.JUN.allocate(4, 2);
  CPTEL_T& c = rec.CPT.CPTEL(1);
  c.JUNL = c.JUNR = c.JCOL(1) = c.JCOL(2) = 1;
  test::DistinctFiller(100.0 * which + 1.0).fill(rec);
  rec.GLB.NSTEP = 21;
  rec.GLB.DELT = 0.5;
  rec.GEN.CNTL(1) = 9.0;
}

test::DumpFile& scratch() {
  static test::DumpFile* file = new test::DumpFile(26);  // one file for the whole run
  return *file;
}

void write_seeds(const std::string& folder) {
  for (int32_t which = 0; which < NETWORKS; ++which) {
    INSTANCE_RECORD rec;
    build(which, rec);
    dump::DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
    dump::DATASET_T ds = scratch().dataset(dump::DIRECTION_OUTPUT);
    scratch().reopen(platform::OpenStatus::REPLACE);
    if (!dump::DUMP(cx, ds)) std::abort();
    platform::units().close(scratch().unit());
    std::ifstream in(scratch().path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(folder + "/network-" + std::to_string(which), std::ios::binary);
    out.put(static_cast<char>(which));
    out << bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VTD_WRITE_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  test::DumpFile& file = scratch();
  platform::units().close(file.unit());
  {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  file.reopen();

  INSTANCE_RECORD rec;
  build(data[0] % NETWORKS, rec);
  rec.HOST_OPTIONS.NJUNROW = 1;
  const test::Snapshot before(rec);
  test::AnalyticProperties props;
  dump::ReadContext cx{rec.HOST_OPTIONS.NJUNROW, rec.ALPCHG, rec.GLB, rec.GEN, rec.TAB,
                       rec.CPT, rec.HOST_OPTIONS, props};
  dump::DATASET_T ds = file.dataset(dump::DIRECTION_INPUT);
  bool failed = false;
  int32_t step = 0;
  double time = 0.0;
  dump::RDDUMP(cx, ds, dump::DUMP_FORMAT_LEVEL, failed, step, time);
  if (failed && !(test::Snapshot(rec) == before)) {
    std::fprintf(stderr, "a refused dump changed the instance\n");
    std::abort();
  }
  return 0;
}
