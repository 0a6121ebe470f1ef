// The crash-dump writer: one complete dump of the instance's restartable state, taken at
// the start of a time step, into a data set set up for output.
//
// The record sequence: the file header, the run scalars of the step (EKMP), the control
// storage (its used length, then its words), the wall-node count of every component, and
// one block per component in component order, as its type prescribes (pack.h).
#pragma once

#include <cstdint>

#include "dump/records.h"
#include "fvec.h"
#include "gen.h"
#include "glb.h"

namespace vtd::dump {

/// What the writer reaches through its caller.
struct DumpContext {
  Farr<double, 4>& ALPCHG;           ///< void-fraction change extremes of the step
  GLB_T& GLB;
  Farr<double, CNTL_WORDS>& CNTL;    ///< the control storage
  CPT_T& CPT;                        ///< components; the writer moves the current index
};

/// Text at the head of every dump file.
inline constexpr std::string_view FILE_HEADER = "-*BFIO*-";
/// Words of the run-scalar record.
inline constexpr int32_t EKMP_WORDS = 17;
/// Warning for a component that has no dump form.
inline constexpr std::string_view TYPE_NOT_DUMPED = "DUMP : TYPE NOT RECOGNIZED   ";

/// Whether components of this type have a dump form (PIPE, TEE, VALVE, FILL, BREAK).
bool has_dump_form(const CPTEL_T& comp) noexcept;

/// Writes the whole dump. A network holding a component without a dump form (a
/// separator) gets the warning TYPE_NOT_DUMPED for it and no record at all. Returns true
/// only when every record of a complete dump reached the file; the writer stops at the
/// first record that did not.
bool DUMP(DumpContext& cx, DATASET_T& ds);

/// The block of the current component, by type. DUMP_PIPE and DUMP_TEE are DUMP_1D.
bool DUMP_1D(DumpContext& cx, DATASET_T& ds);
inline bool DUMP_PIPE(DumpContext& cx, DATASET_T& ds) { return DUMP_1D(cx, ds); }
inline bool DUMP_TEE(DumpContext& cx, DATASET_T& ds) { return DUMP_1D(cx, ds); }
bool DUMP_VALVE(DumpContext& cx, DATASET_T& ds);
bool DUMP_FILL(DumpContext& cx, DATASET_T& ds);
bool DUMP_BREAK(DumpContext& cx, DATASET_T& ds);

/// Receives the IBITS buffer (one word per face) just before it is written; does nothing.
void DUMP_HOOK(Fvec<int32_t>& ibits) noexcept;

}  // namespace vtd::dump
