/*
 * Reads a crash dump back into a running instance in two phases. First, read_dump reads every
 * record into a ReadStaging copy and checks it against the live network: the file header, the run
 * scalars, the control storage with its layout checked, the wall-node counts, and one block per
 * component through read_component and the per-type readers. Next, evaluate_properties and
 * refresh_end_states work on the staged cells and end-state columns. commit runs only if all three
 * steps succeeded. st.CPT.CURRENT selects the component that staged, live_of and the record
 * context address, so it must be set before they run.
 */
#include "dump/reader.h"

#include <algorithm>
#include <cmath>

#include "base/control_storage.h"
#include "base/utilities.h"
#include "components/end_state_exchange.h"
#include "dump/control_merge.h"
#include "dump/pack.h"
#include "dump/trace.h"
#include "dump/writer.h"
#include "status.h"

namespace vtd::dump {

namespace {

namespace cntl = interface::cntl;

// True for an empty span; a single NaN or infinity makes it false.
bool all_finite(std::span<const double> values) noexcept {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

/// Whether the record just read held exactly the expected items and its reals are finite.
bool expect(ReadStaging& st, int64_t got, int64_t expected, std::string_view label) {
  // refuse keeps only the first reason and returns false, so callers chain these checks with ||
  // and stop at the first failed record.
  if (got != expected) return st.refuse(std::string(label) + ": record missing, of another kind or of another length");
  return true;
}
bool expect_finite(ReadStaging& st, std::span<const double> values, std::string_view label) {
  if (!all_finite(values)) return st.refuse(std::string(label) + ": value not finite");
  return true;
}

// ---- The dumped control storage ---------------------------------------------------------

/// Checks the dumped storage of used length L the way the merge walks it: header counts
/// whole and not negative, every section within L, and the counts of the entries in use
/// within their slots.
std::string check_control_storage(const Farr<double, CNTL_WORDS>& c, int32_t L) {
  // Header word 1 is the used length and is checked by the caller, so only words 2 on are bounded
  // here, each between 0 and the storage size.
  for (int32_t w = 2; w <= cntl::HEADER_WORDS; ++w)
    if (c(w) < 0.0 || c(w) > CNTL_WORDS || cntl::whole(c(w)) < 0) return "control storage: header word invalid";
  auto dim = [&](int32_t w) { return static_cast<int64_t>(cntl::whole(c(w))); };
  struct Section {
    int64_t slots;
    int32_t words;
  };
  // The slot count of each section comes from its own header word. Each slot is a fixed number of
  // words for its kind.
  const Section sv{dim(2), cntl::SIGNAL_VAR_WORDS}, trips{dim(3), cntl::TRIP_WORDS},
      exprs{dim(5), cntl::SIGNAL_EXPR_WORDS}, tts{dim(6), cntl::TRIP_OF_TRIPS_WORDS},
      fts{dim(7), cntl::FACTOR_TABLE_WORDS}, tss{dim(9), cntl::TIME_STEP_SET_WORDS};
  // The stop-trip list is a count word followed by dim(8) entries, or takes no words at all when
  // dim(8) is below 1.
  const int64_t stop_words = dim(8) >= 1 ? 1 + dim(8) : 0;
  int64_t first = cntl::HEADER_WORDS + 1;
  // The sections follow the header back to back in this order: signal variables, trips,
  // expressions, trips of trips, factor tables, stop list, time-step sets. Each first_* records
  // where its section starts.
  first += sv.slots * sv.words + trips.slots * trips.words;
  const int64_t first_expr = first;
  first += exprs.slots * exprs.words;
  const int64_t first_tt = first;
  first += tts.slots * tts.words;
  const int64_t first_ft = first;
  first += fts.slots * fts.words;
  const int64_t first_stop = first;
  first += stop_words;
  const int64_t first_ts = first;
  first += tss.slots * tss.words;
  // first now points one word past the last section, so first - 1 is the last word the layout
  // needs; it must not pass the dumped length.
  if (first - 1 > L) return "control storage: sections beyond the used length";

  // Word w of entry s of a section starting at `start`.
  auto word = [&](int64_t start, const Section& sec, int64_t s, int32_t w) {
    // 1-based: with a section starting at word 20 and 10 words per slot, word 1 of slot 2 is c(20
    // + 10 + 1 - 1) = c(30).
    return c(static_cast<int32_t>(start + (s - 1) * sec.words + w - 1));
  };
  // Accepts reals whose whole part lies in lo..hi. With hi = 5, 5.9 passes and 6.0 fails.
  auto count_ok = [](double v, int32_t lo, int32_t hi) { return v >= lo && v < hi + 1.0; };
  // Slots are treated as filled from slot 1 up to the first one whose word 1 is zero; slots after
  // that are not checked.
  for (int64_t s = 1; s <= exprs.slots && word(first_expr, exprs, s, 1) != 0.0; ++s)
    if (!count_ok(word(first_expr, exprs, s, cntl::expr_word::NTERMS), 0, cntl::expr_word::MAX_TERMS) ||
        !count_ok(word(first_expr, exprs, s, 3), 0, cntl::SIGNAL_EXPR_WORDS - cntl::expr_word::FIRST_CONSTANT + 1))
      return "control storage: signal expression counts beyond their slot";
  for (int64_t s = 1; s <= tts.slots && word(first_tt, tts, s, 1) != 0.0; ++s)
    if (!count_ok(word(first_tt, tts, s, cntl::tt_word::NTRIPS), 0, cntl::tt_word::MAX_TRIPS))
      return "control storage: trip-of-trips count beyond its slot";
  for (int64_t s = 1; s <= fts.slots && word(first_ft, fts, s, 1) != 0.0; ++s)
    if (!(word(first_ft, fts, s, cntl::ft_word::NPOINTS) < cntl::ft_word::MAX_POINTS + 1.0))
      return "control storage: factor-table points beyond their slot";
  for (int64_t s = 1; s <= tss.slots && word(first_ts, tss, s, 1) != 0.0; ++s)
    if (!count_ok(word(first_ts, tss, s, cntl::ts_word::NTRIPS), 0, cntl::ts_word::MAX_TRIPS))
      return "control storage: time-step set count beyond its slot";
  // The stop list's leading count may not exceed the list length given in header word 8.
  if (stop_words > 0 && !count_ok(c(static_cast<int32_t>(first_stop)), 0, static_cast<int32_t>(dim(8))))
    return "control storage: stop-trip count beyond its list";
  return {};
}

// ---- Component blocks -----------------------------------------------------------------------

CPTEL_T& staged(ReadStaging& st) { return st.CPT.CPTEL(st.CPT.CURRENT); }
// Indexes the live component array with the staged CURRENT, so both copies of component k are
// compared.
const CPTEL_T& live_of(ReadStaging& st) { return st.live.CPT.CPTEL(st.CPT.CURRENT); }

bool is_type_tee(const CPTEL_T& comp) noexcept { return components::is_type(comp, "TEE  "); }

// Type names are padded to five characters and compared exactly.
bool is_pipe_like(const CPTEL_T& comp) noexcept {
  const std::string_view t = comp.CTYPE.view();
  return t == "PIPE " || t == "TEE  " || t == "VALVE";
}

/// CMVTAB of the current component, unpacked and checked against the live component.
bool read_cmvtab(ReadStaging& st, DATASET_T& ds) {
  RecordContext rx = st.records();
  CPTEL_T& comp = staged(st);
  const CPTEL_T& live = live_of(st);
  PACK_BUFFER_T buffer;
  // BFIN's return value is the number of items read; the record must supply all CMVTAB_WORDS and
  // every one must be finite before it is unpacked.
  if (!expect(st, BFIN(rx, buffer, CMVTAB_WORDS, ds, "CMVTAB"), CMVTAB_WORDS, "CMVTAB") ||
      !expect_finite(st, std::span<const double>(buffer.data(), CMVTAB_WORDS), "CMVTAB"))
    return false;
  // Unpacking fails when a word that is meant to be an integer does not fit one.
  if (!PACK_CMVTAB(comp, buffer, PackDirection::RESTART, st.three_phase()))
    return st.refuse("CMVTAB: integer word out of range");
  // The dump may not change the network topology: the junctions and end-state columns must match
  // the live component.
  if (comp.JCOL(1) != live.JCOL(1) || comp.JCOL(2) != live.JCOL(2) || comp.JCOL(3) != live.JCOL(3) ||
      comp.JUNL != live.JUNL || comp.JUNR != live.JUNR || comp.JUNS != live.JUNS)
    return st.refuse("CMVTAB: junctions or end columns differ from the network");
  if (comp.NWALL < 0 || comp.NWALL > WALL_NODES) return st.refuse("CMVTAB: wall nodes out of range");
  // Only the upper bound is enforced on these table row counts.
  for (const int32_t rows : {comp.NBTAB, comp.NFTAB, comp.NVLCTB, comp.NVLOTB, comp.NVRFTB})
    if (rows > XY_TABLE_ROWS) return st.refuse("CMVTAB: table rows above 100");
  return true;
}

void junction_row(ReadStaging& st, int32_t junction, int32_t flag) {
  const CPTEL_T& comp = staged(st);
  // Staged as four integers: junction number, component number, type code and the flag. They are
  // written into GEN.JUN only at commit.
  st.JUN_ROWS.push_back({{junction, comp.NUMCMP, interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()), flag}});
}

/// One table record of `rows` rows into its table area (the table reads clear the first
/// PACKED_WORDS words of the area first).
bool read_table(ReadStaging& st, DATASET_T& ds, const TableRecord& t, int32_t rows) {
  RecordContext rx = st.records();
  XY_TABLE& table = t.table(staged(st));
  // The record length follows from the row count that the component record announced.
  const int32_t words = table_words(rows);
  return expect(st, BFIN(rx, table.XY, words, ds, t.label), words, t.label) &&
         expect_finite(st, std::span<const double>(table.XY.data(), static_cast<std::size_t>(words)), t.label);
}

void trace_table(ReadStaging& st, const TableRecord& t, int32_t rows) {
  ARRAY_TRACE_HOOK(t.label, t.table(staged(st)).XY.data(), table_words(rows), st.live.GLB.RESTART_REQUESTED);
}

/// The arrays of a pipe-like component have the shapes its records need.
bool arrays_fit(ReadStaging& st, const CPTEL_T& comp, int32_t nc) {
  const bool three = st.three_phase();
  // Each cell has one face on either side, so faces and NFF hold nc + 1 entries. Example: 3 cells
  // need 4 faces.
  if (nc < 1 || comp.CELLS.size() != nc || comp.FACES.size() != nc + 1 || comp.NFF.size() != nc + 1)
    return st.refuse("cell or face arrays differ from the dumped counts");
  if (three) {
    for (const CPTCELL_T& c : comp.CELLS)
      if (!c.PHASE3.allocated()) return st.refuse("cell without its water record");
    for (const CPTFACE_T& f : comp.FACES)
      if (!f.PHASE3.allocated()) return st.refuse("face without its water record");
  }
  return true;
}

/// BOUNDARY_STATE of a FILL or BREAK.
bool read_boundary_state(ReadStaging& st, DATASET_T& ds) {
  RecordContext rx = st.records();
  CPTEL_T& comp = staged(st);
  const bool three = st.three_phase();
  if (comp.CELLS.size() < 1 || comp.FACES.size() < 2 || comp.NFF.size() < 2 || comp.CELLS(1).PROP.size() < PROP_ENTRIES)
    return st.refuse("boundary cell or faces missing");
  if (three && (!comp.PHASE3.allocated() || !comp.CELLS(1).PHASE3.allocated() || !comp.FACES(1).PHASE3.allocated() ||
                !comp.FACES(2).PHASE3.allocated()))
    return st.refuse("boundary without its water records");
  // The record is longer in three-phase runs, since it also carries the water values.
  const int32_t words = boundary_words(three);
  PACK_BUFFER_T buffer;
  if (!expect(st, BFIN(rx, buffer, words, ds, "BOUNDARY"), words, "BOUNDARY") ||
      !expect_finite(st, std::span<const double>(buffer.data(), static_cast<std::size_t>(words)), "BOUNDARY"))
    return false;
  if (!PACK_BOUNDARY(comp, buffer, PackDirection::RESTART, three))
    return st.refuse("BOUNDARY: integer word out of range");
  return true;
}

/// The step-start velocities of cell k's face k from the new velocities of its faces.
double step_start(const CPTEL_T& comp, int32_t k, double vk, double vk1) {
  const CPTCELL_T& c = comp.CELLS(k);
  // Area-weighted mean of the two face velocities over the cell. Example: DX 1, FA 0.5 on both
  // faces, velocities 2 and 4, VOL 0.5 gives 0.5·1·(1+2)/0.5 = 3.
  return 0.5 * c.DX * (comp.FACES(k).FA * vk + comp.FACES(k + 1).FA * vk1) / c.VOL;
}

bool derive_step_start(ReadStaging& st, CPTEL_T& comp, int32_t nc) {
  const bool three = st.three_phase();
  for (int32_t k = 1; k <= nc; ++k) {
    CPTFACE_T& f = comp.FACES(k);
    const CPTFACE_T& g = comp.FACES(k + 1);
    // Index 2 of VL, VV and VW is used here and in the tee step below.
    f.VLST = step_start(comp, k, f.VL(2), g.VL(2));
    f.VVST = step_start(comp, k, f.VV(2), g.VV(2));
    if (three) f.PHASE3->VWST = step_start(comp, k, f.PHASE3->VW(2), g.PHASE3->VW(2));
  }
  // A tee's first side-branch face also feeds the cell ahead of its junction cell.
  if (is_type_tee(comp)) {
    const int32_t k = comp.NCMAIN();
    const int32_t j = comp.JCELL3();
    if (j != k) {
      // Checked before indexing: cell j + 1 and face k + 2 must lie inside the arrays.
      if (j < 0 || j + 1 > nc || k < 0 || k + 2 > nc + 1) return st.refuse("tee junction cell out of range");
      const CPTFACE_T& side = comp.FACES(k + 2);
      const CPTCELL_T& c = comp.CELLS(j + 1);
      CPTFACE_T& f = comp.FACES(j + 1);
      // Removes the side branch's share from the step-start velocity of face j + 1, using the same
      // 0.5·FA·v·DX/VOL form.
      f.VVST -= 0.5 * side.FA * side.VV(2) * c.DX / c.VOL;
      f.VLST -= 0.5 * side.FA * side.VL(2) * c.DX / c.VOL;
    }
  }
  // VOL was checked to be positive, but a division can still overflow, so each result is checked
  // for finiteness afterwards.
  for (int32_t k = 1; k <= nc; ++k) {
    const CPTFACE_T& f = comp.FACES(k);
    if (!std::isfinite(f.VLST) || !std::isfinite(f.VVST) || (three && !std::isfinite(f.PHASE3->VWST)))
      return st.refuse("step-start velocity not finite");
  }
  return true;
}

/// PIPE, VALVE and TEE after CMFTAB: CMVTAB, junction rows, cell counts, cells and faces,
/// trace.
bool read_pipe_like(ReadStaging& st, DATASET_T& ds, bool tee) {
  if (!read_cmvtab(st, ds)) return false;
  CPTEL_T& comp = staged(st);
  const CPTEL_T& live = live_of(st);
  // The rows are staged before the layout checks. A later refusal discards them along with the
  // rest of the staging.
  junction_row(st, comp.JUNL, 0);
  junction_row(st, comp.JUNR, 1);
  if (tee) junction_row(st, comp.JUNS, 1);
  if (tee) {
    if (comp.NCMAIN() != live.NCMAIN() || comp.NCSIDE() != live.NCSIDE() || comp.JCELL3() != live.JCELL3())
      return st.refuse("CMVTAB: tee layout differs from the network");
    // Summed in 64 bits so that large dumped counts cannot overflow before the comparison with the
    // live count.
    const int64_t cells = static_cast<int64_t>(comp.NCMAIN()) + comp.NCSIDE() + 1;
    if (comp.NCMAIN() < 0 || comp.NCSIDE() < 0 || cells != live.NCELLA)
      return st.refuse("CMVTAB: tee cell count differs from the network");
    if (comp.JCELL3() < 1 || comp.JCELL3() > cells) return st.refuse("CMVTAB: tee junction cell out of range");
    // A tee's cell count is main plus side plus one; both NCELL and NCELLA take that value.
    comp.NCELL = comp.NCELLA = static_cast<int32_t>(cells);
  } else {
    if (comp.NCELL != live.NCELL || comp.NCELL != live.NCELLA)
      return st.refuse("CMVTAB: cell count differs from the network");
    comp.NCELLA = comp.NCELL;
  }
  // NCELL is confirmed at this point, so READ_1D sizes its records from it.
  if (!READ_1D(st, ds, comp.NCELL, comp.NWALL)) return false;
  const GLB_T& glb = st.live.GLB;
  if (tee) {
    // A tee is traced as two runs: the main line from cell 0, then the side branch starting after
    // NCMAIN.
    TRACE_1D(0, comp.NCMAIN(), comp.NWALL, glb, st.CPT, st.live.HOST_OPTIONS);
    TRACE_1D(comp.NCMAIN() + 1, comp.NCSIDE(), comp.NWALL, glb, st.CPT, st.live.HOST_OPTIONS);
  } else {
    TRACE_1D(0, comp.NCELL, comp.NWALL, glb, st.CPT, st.live.HOST_OPTIONS);
  }
  return true;
}

/// Reads one whole component block into its staged copy.
bool read_component(ReadStaging& st, DATASET_T& ds, int32_t k) {
  // Set first, because staged, live_of and st.records() all address component k through it.
  st.CPT.CURRENT = k;
  RecordContext rx = st.records();
  CPTEL_T& comp = staged(st);
  const CPTEL_T& live = live_of(st);
  FString<85> head;
  // An 85-character header: the type in the first five characters, the description in the rest.
  if (!BFINC(rx, std::span<char>(head.c, head.size()), static_cast<int32_t>(head.size()), ds))
    return st.refuse("CMHEAD: record missing");
  comp.CTYPE.assign(head.view().substr(0, 5));
  comp.CDESC.assign(head.view().substr(5));
  if (comp.CTYPE.view() != live.CTYPE.view() || !has_dump_form(comp))
    return st.refuse("CMHEAD: type differs from the network or has no dump form");
  PACK_BUFFER_T buffer;
  if (!expect(st, BFIN(rx, buffer, CMFTAB_WORDS, ds, "CMFTAB"), CMFTAB_WORDS, "CMFTAB") ||
      !expect_finite(st, std::span<const double>(buffer.data(), CMFTAB_WORDS), "CMFTAB"))
    return false;
  if (!PACK_CMFTAB(comp, buffer, PackDirection::RESTART)) return st.refuse("CMFTAB: integer word out of range");
  // The component number and cell count must match the live network before the per-type reader
  // relies on them.
  if (comp.NUMCMP != live.NUMCMP || comp.NCELLA != live.NCELLA)
    return st.refuse("CMFTAB: component number or cell records differ from the network");
  const std::string_view t = comp.CTYPE.view();
  if (t == "PIPE ") return READ_PIPE(st, ds);
  if (t == "TEE  ") return READ_TEE(st, ds);
  if (t == "VALVE") return READ_VALVE(st, ds);
  if (t == "FILL ") return READ_FILL(st, ds);
  // Any type with a dump form other than the four named ones is read as a break.
  return REBRK(st, ds);
}

/// Header, run scalars, control storage, wall-node counts and every component block.
bool read_dump(ReadStaging& st, DATASET_T& ds, int32_t level) {
  RecordContext rx = st.records();
  const GLB_T& glb = st.live.GLB;
  char header[8];
  if (!BFINC(rx, header, 8, ds)) return st.refuse("file header: record missing");
  if (!expect(st, BFIN(rx, st.EKMP, EKMP_WORDS, ds, "EKMP"), EKMP_WORDS, "EKMP") ||
      !expect_finite(st, std::span<const double>(st.EKMP.data(), EKMP_WORDS), "EKMP"))
    return false;
  // Words 2, 4 and 16 are later taken as whole numbers in commit, so they must fit an integer.
  for (const int32_t w : {2, 4, 16})
    if (!fits_integer(st.EKMP(w))) return st.refuse("EKMP: integer word out of range");

  std::span<double> storage(st.CNTL.data(), CNTL_WORDS);
  if (!expect(st, BFIN(rx, storage, 1, ds, "LLCNTL"), 1, "LLCNTL") ||
      !expect_finite(st, storage.first(1), "LLCNTL"))
    return false;
  // The used length must have a whole part from HEADER_WORDS to CNTL_WORDS; reals just below
  // CNTL_WORDS + 1 still pass.
  if (!(st.CNTL(1) >= cntl::HEADER_WORDS && st.CNTL(1) < CNTL_WORDS + 1.0))
    return st.refuse("LLCNTL: used length outside 9 to 200");
  const int32_t used = cntl::whole(st.CNTL(1));
  // Word 1 is already in place, so the rest of the storage goes from word 2, and the finiteness
  // check covers all used words.
  if (!expect(st, BFIN(rx, storage.subspan(1), used - 1, ds, "LCNTL"), used - 1, "LCNTL") ||
      !expect_finite(st, storage.first(static_cast<std::size_t>(used)), "LCNTL"))
    return false;
  if (std::string e = check_control_storage(st.CNTL, used); !e.empty()) return st.refuse(e);
  // Marks where the messages stop that commit writes before the control-storage merge.
  st.messages_before_merge = st.messages.size();

  const int32_t n = glb.NCOMP;
  // The checks below index CPTEL(1..n), so n must fit the array.
  if (n < 0 || n > st.CPT.CPTEL.size()) return st.refuse("component count beyond the component array");
  if (level >= DUMP_FORMAT_LEVEL) {
    std::vector<int32_t> walls(static_cast<std::size_t>(n));
    // Format levels below DUMP_FORMAT_LEVEL carry no wall-node record, and NWALL2 stays as copied
    // from the live components.
    if (!expect(st, BFINI(rx, walls, n, ds, "NWALL"), n, "component-count record")) return false;
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t w = walls[static_cast<std::size_t>(k - 1)];
      if (w < 0 || w > WALL_NODES) return st.refuse("component-count record: wall nodes out of range");
      st.CPT.CPTEL(k).NWALL2 = w;
    }
  }
  for (int32_t k = 1; k <= n; ++k)
    if (!read_component(st, ds, k)) return false;

  // The staged rows take columns NJUNROW onward. Example: NJUNROW 10 with 3 rows reaches column
  // 12, so JUN needs at least 12 columns and 4 rows.
  const int64_t last_row = static_cast<int64_t>(st.live.NJUNROW) + static_cast<int64_t>(st.JUN_ROWS.size()) - 1;
  if (st.live.NJUNROW < 1 || st.live.GEN.JUN.rows() < 4 || last_row > st.live.GEN.JUN.cols())
    return st.refuse("junction rows beyond the junction table");
  return true;
}

/// New-level properties of every restored pipe-like cell: densities, energies, their
/// derivatives, XL and the transport values are not in the dump. Any stored error code
/// (the restart's own) is set aside meanwhile, as property routines do not run under one.
bool evaluate_properties(ReadStaging& st) {
  // The caller's status is saved and cleared, so that a failure can only come from these property
  // calls; it is restored afterwards in every case.
  const RUNTIME_STATUS_T kept = status::runtime();
  status::clear();
  const int32_t n = st.live.GLB.NCOMP;
  // Stops at the first component whose property evaluation set a failure.
  for (int32_t k = 1; k <= n && !status::failed(); ++k) {
    CPTEL_T& comp = st.CPT.CPTEL(k);
    if (!is_pipe_like(comp)) continue;
    st.CPT.CURRENT = k;
    // Works on the staged cells, new level 2, from cell 1 to NCELLA.
    st.live.PROPS.PROPS_CELLS(1, comp.NCELLA, st.live.GLB, st.live.TAB, comp.CELLS, 2, k, comp.CTYPE.view(),
                              comp.NUMCMP);
    if (status::failed()) break;
    st.live.PROPS.PROPS_CELL_EACH(1, comp.NCELLA, 2, st.live.GLB, st.live.TAB, st.CPT);
  }
  const bool ok = !status::failed();
  status::runtime() = kept;
  return ok || st.refuse("properties of the restored cells failed");
}

/// The end-state columns of every pipe-like component, in solution order, from its
/// restored end cells and faces.
bool refresh_end_states(ReadStaging& st) {
  const GEN_T& gen = st.live.GEN;
  const int32_t n = st.live.GLB.NCOMP;
  // gen.ORDER(1..n) is read below, so it must hold at least n entries.
  if (gen.ORDER.size() < n) return st.refuse("solution order shorter than the component count");
  const int32_t columns = st.GEN.BD.cols();
  // A column is usable only when it exists both in the staged BD and in VSI.
  auto column_ok = [&](int32_t j) { return j >= 1 && j <= columns && j <= gen.VSI.size(); };
  for (int32_t p = 1; p <= n; ++p) {
    const int32_t k = gen.ORDER(p);
    if (k < 1 || k > n) return st.refuse("solution order names no component");
    CPTEL_T& comp = st.CPT.CPTEL(k);
    if (!is_pipe_like(comp)) continue;
    const bool tee = is_type_tee(comp);
    if (!column_ok(comp.JCOL(1)) || !column_ok(comp.JCOL(2)) || (tee && !column_ok(comp.JCOL3())))
      return st.refuse("end-state column out of range");
    // The end cell is the last main-line cell for a tee, otherwise the last cell.
    const int32_t ihi = tee ? comp.NCMAIN() : comp.NCELL;
    if (ihi < 1 || ihi > comp.NCELLA) return st.refuse("end cell out of range");
    st.CPT.CURRENT = k;
    // Only a tee has a third column; other components pass 1.0 for its VSI factor.
    const double ss = tee ? gen.VSI(comp.JCOL3()) : 1.0;
    // Writes the refreshed end states into the staged BD, which commit moves into the instance.
    components::END_STATE_REFRESH(end_state_column(st.GEN, comp.JCOL(1)), end_state_column(st.GEN, comp.JCOL(2)), 1,
                                  ihi, gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)), ss, st.GEN, st.CPT,
                                  st.three_phase());
  }
  return true;
}

/// Puts a dump that passed every check into the instance, in the reader's order.
void commit(ReadStaging& st) {
  ReadContext& cx = st.live;
  GLB_T& glb = cx.GLB;
  const Farr<double, PACKED_WORDS>& e = st.EKMP;
  glb.DUMP_TIME = e(1);
  // TIMET takes the dump time only while it is still negative.
  if (glb.TIMET < 0.0) glb.TIMET = e(1);
  glb.DUMP_STEP = cntl::whole(e(2));
  glb.DELT = e(3);
  glb.OITNO = cntl::whole(e(4));
  glb.COURANT_RATE = e(5);
  glb.COURANT_RATE_OLD = e(6);
  glb.DELT_ACCEPTED = e(7);
  // The four ALPCHG entries are stored in the dump as swapped pairs: e(11) and e(12) go to entries
  // 2 and 1, e(13) and e(14) to 4 and 3.
  cx.ALPCHG(2) = e(11);
  cx.ALPCHG(1) = e(12);
  cx.ALPCHG(4) = e(13);
  cx.ALPCHG(3) = e(14);
  glb.DPREL_ITER = e(15);
  glb.ITER_STAT = cntl::whole(e(16));

  const auto split = st.messages.begin() + static_cast<std::ptrdiff_t>(st.messages_before_merge);
  write_held_messages(glb, {st.messages.begin(), split});
  // Messages from before the merge are written first, then the merge runs, then the messages from
  // the component reads, so the output order matches the order of reading.
  RECNTL(cx.GEN.CNTL, st.CNTL, glb, cx.CPT);
  write_held_messages(glb, {split, st.messages.end()});

  // Moves the staged components in; the staging is not used after commit.
  for (int32_t k = 1; k <= glb.NCOMP; ++k) cx.CPT.CPTEL(k) = std::move(st.CPT.CPTEL(k));
  cx.CPT.CURRENT = st.CPT.CURRENT;
  cx.GEN.BD = std::move(st.GEN.BD);
  for (const Farr<int32_t, 4>& row : st.JUN_ROWS) {
    // Each staged row fills the four words of column NJUNROW, and NJUNROW then advances to the
    // next free column.
    for (int32_t w = 1; w <= 4; ++w) cx.GEN.JUN(w, cx.NJUNROW) = row(w);
    ++cx.NJUNROW;
  }
}

}  // namespace

// The staging starts as copies of the live components and end-state columns, so a refused dump
// leaves the live data untouched.
ReadStaging::ReadStaging(ReadContext& live_) : live(live_), CPT(live_.CPT) { GEN.BD = live_.GEN.BD; }

bool ReadStaging::refuse(std::string_view why) {
  // An empty reason is replaced, because sound() tests for an empty refusal and would otherwise
  // still report the dump as sound.
  if (refusal.empty()) refusal = why.empty() ? "refused" : std::string(why);
  return false;
}

void RESTART_HOOK(std::span<const int32_t>, int32_t, int32_t) noexcept {}

bool READ_1D(ReadStaging& st, DATASET_T& ds, int32_t cells, int32_t wall_nodes) {
  RecordContext rx = st.records();
  CPTEL_T& comp = staged(st);
  const int32_t nc = cells;
  const int32_t nf = nc + 1;
  // Every record below indexes cells 1..nc and faces 1..nf, so the array shapes are checked first.
  if (!arrays_fit(st, comp, nc)) return false;
  const bool three = st.three_phase();
  for (const PipeRecord& r : pipe_records()) {
    // Water records are present only in three-phase dumps.
    if (r.water && !three) continue;
    const int32_t rows = extent_rows(r.extent, wall_nodes);
    const int32_t cols = per_face(r.extent) ? nf : nc;
    // Computed in 64 bits so that rows times columns cannot overflow.
    const int64_t items = static_cast<int64_t>(rows) * cols;
    if (r.special == Special::NFF) {
      if (!expect(st, BFINI(rx, std::span<int32_t>(comp.NFF.data(), nf), nf, ds, r.label), nf, r.label)) return false;
      continue;
    }
    if (r.special == Special::IBITS) {
      std::vector<int32_t> ibits(static_cast<std::size_t>(nf));
      if (!expect(st, BFINI(rx, ibits, nf, ds, r.label), nf, r.label)) return false;
      // The IBITS words are read into a scratch vector and handed to the hook; they are not stored
      // on the component.
      RESTART_HOOK(ibits, 1, nf);
      continue;
    }
    if (r.layix != nullptr) {
      std::vector<int32_t> work(static_cast<std::size_t>(items));
      if (!expect(st, BFINI2(rx, work, rows, cols, ds, r.label), items, "LAYIX")) return false;
      for (int32_t i = 1; i <= cols; ++i)
        for (int32_t k = 1; k <= rows; ++k) r.layix(comp.CELLS(i), k) = work[static_cast<std::size_t>((i - 1) * rows + k - 1)];
      continue;
    }
    if (r.extent == Extent::CELLS) {
      const auto at = [&r](CPTCELL_T& c) -> double& { return r.cell(c, 1); };
      // A one-value-per-cell record is read straight into each cell's field, then checked and
      // copied to its second field when that field exists.
      if (!expect(st, BFIN_SECTION(rx, comp.CELLS, at, nc, ds, r.label), nc, r.label)) return false;
      for (CPTCELL_T& c : comp.CELLS) {
        if (!std::isfinite(at(c))) return st.refuse(std::string(r.label) + ": value not finite");
        if (r.also != nullptr) r.also(c, 1) = at(c);
      }
      continue;
    }
    if (r.extent == Extent::FACES) {
      const auto at = [&r](CPTFACE_T& f) -> double& { return r.face(f, 1); };
      if (!expect(st, BFIN_SECTION(rx, comp.FACES, at, nf, ds, r.label), nf, r.label)) return false;
      for (CPTFACE_T& f : comp.FACES)
        if (!std::isfinite(at(f))) return st.refuse(std::string(r.label) + ": value not finite");
      continue;
    }
    std::vector<double> work(static_cast<std::size_t>(items));
    // General case: a rows by columns block of reals, stored column-major like the integer block
    // above and sent to cells or faces.
    if (!expect(st, BFIN2(rx, work, rows, cols, ds, r.label), items, r.label) || !expect_finite(st, work, r.label))
      return false;
    for (int32_t i = 1; i <= cols; ++i)
      for (int32_t k = 1; k <= rows; ++k) {
        const double v = work[static_cast<std::size_t>((i - 1) * rows + k - 1)];
        if (r.cell != nullptr)
          r.cell(comp.CELLS(i), k) = v;
        else
          r.face(comp.FACES(i), k) = v;
      }
  }
  // The test also rejects NaN, and derive_step_start divides by VOL.
  for (const CPTCELL_T& c : comp.CELLS)
    if (!(c.VOL > 0.0)) return st.refuse("VOL: cell volume not positive");
  return derive_step_start(st, comp, nc);
}

bool READ_PIPE(ReadStaging& st, DATASET_T& ds) { return read_pipe_like(st, ds, false); }
bool READ_TEE(ReadStaging& st, DATASET_T& ds) { return read_pipe_like(st, ds, true); }

bool READ_VALVE(ReadStaging& st, DATASET_T& ds) {
  if (!read_pipe_like(st, ds, false)) return false;
  for (const TableRecord& t : valve_tables()) {
    // The table's row count is read from the component word that its option names; a count below 1
    // means the table is not in the dump.
    const int32_t rows = integer_word(staged(st), t.option);
    if (rows < 1) continue;
    if (!read_table(st, ds, t, rows)) return false;
    trace_table(st, t, rows);
  }
  return true;
}

bool REBRK(ReadStaging& st, DATASET_T& ds) {
  if (!read_cmvtab(st, ds)) return false;
  CPTEL_T& comp = staged(st);
  junction_row(st, comp.JUNL, 0);
  // Only a message is issued here, with no refusal: the read continues, and the tables use NBTAB
  // as it stands.
  if (comp.ITABOP >= 1 && comp.NBTAB < 2) st.records().message(1, 4, BREAK_TABLE_ERROR);
  if (!read_boundary_state(st, ds)) return false;
  const bool three = st.three_phase();
  for (const TableRecord& t : break_tables()) {
    // A break table is present when the table option reaches the table's own option, and water
    // tables only in three-phase runs.
    if (comp.ITABOP < t.option || (t.water && !three)) continue;
    if (!read_table(st, ds, t, comp.NBTAB)) return false;
    trace_table(st, t, comp.NBTAB);
  }
  return true;
}

bool READ_FILL(ReadStaging& st, DATASET_T& ds) {
  if (!read_cmvtab(st, ds)) return false;
  CPTEL_T& comp = staged(st);
  junction_row(st, comp.JUNL, 1);
  if (!read_boundary_state(st, ds)) return false;
  if (!fill_has_tables(comp.IFTYPE, comp.NFTAB)) return true;
  const bool three = st.three_phase();
  const bool full = fill_has_full_set(comp.IFTYPE);
  // The tables that were read are kept so that the trace can visit them afterwards in its own
  // order.
  std::vector<const TableRecord*> read;
  for (const TableRecord& t : fill_tables()) {
    // Tables with option 1 belong to the full set and are read only for fill types that have it.
    if ((t.option == 1 && !full) || (t.water && !three)) continue;
    if (!read_table(st, ds, t, comp.NFTAB)) return false;
    read.push_back(&t);
  }
  // The trace takes the tables of the component record first, then the water tables.
  for (const bool water : {false, true})
    for (const TableRecord* t : read)
      if (t->water == water) trace_table(st, *t, comp.NFTAB);
  return true;
}

void RDDUMP(ReadContext& cx, DATASET_T& ds, int32_t level, bool& failed, int32_t& step, double& time,
            std::string* why) {
  // The && chain stops at the first failed phase, and st.refusal then holds the first reason. step
  // and time are left unchanged on failure.
  failed = false;
  ReadStaging st(cx);
  const bool sound = read_dump(st, ds, level) && evaluate_properties(st) && refresh_end_states(st);
  if (!sound) {
    failed = true;
    if (why != nullptr) *why = st.refusal;
    return;
  }
  commit(st);
  // Step and time are returned from the values that commit just placed in GLB.
  step = cx.GLB.DUMP_STEP;
  time = cx.GLB.DUMP_TIME;
}

}  // namespace vtd::dump
