#include "dump/writer.h"

#include <algorithm>
#include <vector>

#include "base/control_storage.h"
#include "base/messages.h"
#include "dump/pack.h"

namespace vtd::dump {

namespace {

/// The header records of every component block: CMHEAD, CMFTAB and CMVTAB.
bool write_head(DumpContext& cx, const RecordContext& rx, CPTEL_T& comp, DATASET_T& ds, PACK_BUFFER_T& buffer) {
  const std::string head = comp.CTYPE.str() + comp.CDESC.str();
  if (!BFOUTC(rx, head, static_cast<int32_t>(head.size()), ds, "CMHEAD")) return false;
  PACK_CMFTAB(comp, buffer, PackDirection::DUMP);
  if (!BFOUT(rx, buffer.data(), CMFTAB_WORDS, ds, "CMFTAB")) return false;
  PACK_CMVTAB(comp, buffer, PackDirection::DUMP, cx.GLB.THREE_PHASE != 0);
  return BFOUT(rx, buffer.data(), CMVTAB_WORDS, ds, "CMVTAB");
}

/// The head of a FILL or BREAK block and its BOUNDARY_STATE record.
bool write_boundary_head(DumpContext& cx, const RecordContext& rx, CPTEL_T& comp, DATASET_T& ds) {
  PACK_BUFFER_T buffer;
  if (!write_head(cx, rx, comp, ds, buffer)) return false;
  const bool three = cx.GLB.THREE_PHASE != 0;
  PACK_BOUNDARY(comp, buffer, PackDirection::DUMP, three);
  return BFOUT(rx, buffer.data(), boundary_words(three), ds, "BOUNDARY");
}

bool write_table(const RecordContext& rx, CPTEL_T& comp, const TableRecord& t, int32_t rows, DATASET_T& ds) {
  return BFOUT(rx, t.table(comp).XY.data(), table_words(rows), ds, t.label);
}

/// One cell-and-face record of the nc cells of comp (nw wall nodes).
bool write_pipe_record(const RecordContext& rx, CPTEL_T& comp, const PipeRecord& r, int32_t nc, int32_t nw,
                       DATASET_T& ds) {
  const int32_t nf = nc + 1;
  const int32_t rows = extent_rows(r.extent, nw);
  const int32_t cols = per_face(r.extent) ? nf : nc;
  if (r.special == Special::NFF) return BFOUT_INT(rx, comp.NFF.data(), nf, ds, r.label);
  if (r.special == Special::IBITS) {
    Fvec<int32_t> ibits(nf);
    DUMP_HOOK(ibits);
    return BFOUT_INT(rx, ibits.data(), nf, ds, r.label);
  }
  if (r.layix != nullptr) {
    Fmat<int32_t> work(rows, cols);
    for (int32_t i = 1; i <= cols; ++i)
      for (int32_t k = 1; k <= rows; ++k) work(k, i) = r.layix(comp.CELLS(i), k);
    return BFOUT_INT2(rx, work.data(), rows, cols, ds, r.label);
  }
  Fmat<double> work(rows, cols);
  for (int32_t i = 1; i <= cols; ++i)
    for (int32_t k = 1; k <= rows; ++k) work(k, i) = r.cell != nullptr ? r.cell(comp.CELLS(i), k) : r.face(comp.FACES(i), k);
  if (r.extent == Extent::CELLS || r.extent == Extent::FACES) return BFOUT(rx, work.data(), cols, ds, r.label);
  return BFOUT2(rx, work.data(), rows, cols, ds, r.label);
}

}  // namespace

bool has_dump_form(const CPTEL_T& comp) noexcept {
  const std::string_view t = comp.CTYPE.view();
  return t == "PIPE " || t == "TEE  " || t == "VALVE" || t == "FILL " || t == "BREAK";
}

void DUMP_HOOK(Fvec<int32_t>&) noexcept {}

bool DUMP_1D(DumpContext& cx, DATASET_T& ds) {
  const RecordContext rx{cx.GLB, cx.CPT};
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  PACK_BUFFER_T buffer;
  if (!write_head(cx, rx, comp, ds, buffer)) return false;
  // The record lengths follow the arrays the component really has.
  const int32_t nc = std::clamp(comp.NCELLA, 0, std::max(0, std::min({comp.CELLS.size(), comp.FACES.size() - 1, comp.NFF.size() - 1})));
  const int32_t nw = std::clamp(comp.NWALL, 0, WALL_NODES);
  const bool three = cx.GLB.THREE_PHASE != 0;
  for (const PipeRecord& r : pipe_records()) {
    if (r.water && !three) continue;
    if (!write_pipe_record(rx, comp, r, nc, nw, ds)) return false;
  }
  return true;
}

bool DUMP_VALVE(DumpContext& cx, DATASET_T& ds) {
  if (!DUMP_1D(cx, ds)) return false;
  const RecordContext rx{cx.GLB, cx.CPT};
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  for (const TableRecord& t : valve_tables()) {
    const int32_t rows = integer_word(comp, t.option);
    if (rows >= 1 && !write_table(rx, comp, t, rows, ds)) return false;
  }
  return true;
}

bool DUMP_BREAK(DumpContext& cx, DATASET_T& ds) {
  const RecordContext rx{cx.GLB, cx.CPT};
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  if (!write_boundary_head(cx, rx, comp, ds)) return false;
  const bool three = cx.GLB.THREE_PHASE != 0;
  for (const TableRecord& t : break_tables()) {
    if (comp.ITABOP < t.option || (t.water && !three)) continue;
    if (!write_table(rx, comp, t, comp.NBTAB, ds)) return false;
  }
  return true;
}

bool DUMP_FILL(DumpContext& cx, DATASET_T& ds) {
  const RecordContext rx{cx.GLB, cx.CPT};
  CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  if (!write_boundary_head(cx, rx, comp, ds)) return false;
  if (!fill_has_tables(comp.IFTYPE, comp.NFTAB)) return true;
  const bool three = cx.GLB.THREE_PHASE != 0;
  const bool full = fill_has_full_set(comp.IFTYPE);
  for (const TableRecord& t : fill_tables()) {
    if ((t.option == 1 && !full) || (t.water && !three)) continue;
    if (!write_table(rx, comp, t, comp.NFTAB, ds)) return false;
  }
  return true;
}

bool DUMP(DumpContext& cx, DATASET_T& ds) {
  GLB_T& glb = cx.GLB;
  const int32_t n = std::min(glb.NCOMP, cx.CPT.CPTEL.size());
  // A dump is complete or not taken: a network with a component the restart could not
  // read back gets no records at all.
  for (int32_t k = 1; k <= n; ++k) {
    const CPTEL_T& comp = cx.CPT.CPTEL(k);
    if (has_dump_form(comp)) continue;
    interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, TYPE_NOT_DUMPED, 3, glb, comp.CTYPE.view(), comp.NUMCMP);
    return false;
  }

  const RecordContext rx{glb, cx.CPT};
  if (!BFOUTC(rx, FILE_HEADER, static_cast<int32_t>(FILE_HEADER.size()), ds, "HEADER")) return false;
  Farr<double, EKMP_WORDS> ekmp;  // words 8 to 10 and 17 stay zero
  ekmp(1) = glb.TIMET_LAST;
  ekmp(2) = glb.NSTEP;
  ekmp(3) = glb.DELT;
  ekmp(4) = glb.OITNO;
  ekmp(5) = glb.COURANT_RATE;
  ekmp(6) = glb.COURANT_RATE_OLD;
  // The length of the step that ended at the dump: the end flows the dump holds passed over
  // it, and the next step's preparation books them over it into each component's inventory
  // of what entered it (FLOWDT). A restart that booked them over the last step accepted
  // before the failure instead would leave the inventory off the cells' masses by the end
  // flows times the difference, and the forced mass conservation would then push that
  // difference into the cells.
  ekmp(7) = glb.DELT_ACCEPTED;
  ekmp(11) = cx.ALPCHG(2);
  ekmp(12) = cx.ALPCHG(1);
  ekmp(13) = cx.ALPCHG(4);
  ekmp(14) = cx.ALPCHG(3);
  ekmp(15) = glb.DPREL_ITER;
  ekmp(16) = glb.ITER_STAT;
  if (!BFOUT(rx, ekmp.data(), EKMP_WORDS, ds, "EKMP")) return false;
  if (!BFOUT(rx, cx.CNTL.data(), 1, ds, "LLCNTL")) return false;
  const int32_t used = std::clamp(interface::cntl::whole(cx.CNTL(1)), 1, CNTL_WORDS);
  if (!BFOUT(rx, cx.CNTL.data() + 1, used - 1, ds, "LCNTL")) return false;
  std::vector<int32_t> walls(static_cast<std::size_t>(n));
  for (int32_t k = 1; k <= n; ++k) walls[static_cast<std::size_t>(k - 1)] = cx.CPT.CPTEL(k).NWALL2;
  if (!BFOUT_INT(rx, walls.data(), n, ds, "NWALL")) return false;

  for (int32_t k = 1; k <= n; ++k) {
    cx.CPT.CURRENT = k;
    const std::string_view t = cx.CPT.CPTEL(k).CTYPE.view();
    bool ok = false;
    if (t == "PIPE ")
      ok = DUMP_PIPE(cx, ds);
    else if (t == "TEE  ")
      ok = DUMP_TEE(cx, ds);
    else if (t == "VALVE")
      ok = DUMP_VALVE(cx, ds);
    else if (t == "FILL ")
      ok = DUMP_FILL(cx, ds);
    else
      ok = DUMP_BREAK(cx, ds);
    if (!ok) return false;
  }
  return true;
}

}  // namespace vtd::dump
