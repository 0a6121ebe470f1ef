// The crash-dump reader: a dump read back into the live instance on an automatic restart.
//
// The network is not rebuilt. The whole dump is first read into staging (copies of the
// component records, the run scalars, the dumped control storage and the junction rows)
// and checked there: every record of its kind and length, the components as the live
// network has them, sizes and counts within their arrays, finite reals. The restored pipe
// cells then get their new-level properties and the end-state columns are refreshed from
// them, still in staging. Only a dump that passed everything is committed: run scalars,
// the control-storage merge, the messages, the components, the end states and the
// junction table. A dump that fails any check leaves the instance as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/init_context.h"
#include "dump/records.h"
#include "instance.h"

namespace vtd::dump {

/// What the reader reaches through the restart.
struct ReadContext {
  int32_t& NJUNROW;                    ///< next free row of GEN.JUN
  Farr<double, 4>& ALPCHG;
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  CPT_T& CPT;
  const HOST_OPTIONS_T& HOST_OPTIONS;
  components::CellProperties& PROPS;   ///< properties of the restored cells
};

/// The dump format level the restart hands the reader.
inline constexpr int32_t DUMP_FORMAT_LEVEL = 3;
/// Message of a BREAK whose table option asks for tables it has fewer than two rows for.
inline constexpr std::string_view BREAK_TABLE_ERROR = "*REBRK* ERROR IN TABLE SPECIFICATIONS   ";

/// A dump while it is read: the records land in copies of the live components and in
/// the held run scalars, control storage, end-state columns and junction rows.
struct ReadStaging {
  explicit ReadStaging(ReadContext& live_);

  ReadContext& live;
  CPT_T CPT;                                 ///< copies of the live components
  GEN_T GEN;                                 ///< only BD: a copy of the end-state columns
  Farr<double, PACKED_WORDS> EKMP;           ///< run scalars
  Farr<double, CNTL_WORDS> CNTL;             ///< the dumped control storage
  std::vector<Farr<int32_t, 4>> JUN_ROWS;    ///< junction rows to append
  std::vector<PendingMessage> messages;      ///< messages of the read, in order
  std::size_t messages_before_merge = 0;     ///< those written before the merge
  std::string refusal;                       ///< first failed check; empty while sound

  /// The record routines' context: current component of the copies, messages held.
  RecordContext records() noexcept { return {live.GLB, CPT, &messages}; }
  /// Notes the first reason to refuse the dump; returns false.
  bool refuse(std::string_view why);
  [[nodiscard]] bool sound() const noexcept { return refusal.empty(); }
  [[nodiscard]] bool three_phase() const noexcept { return live.GLB.THREE_PHASE != 0; }
};

/// Reads the dump of ds. failed is set, and nothing of the instance changed, when the
/// dump cannot be read or fails a check (why, when given, says which); otherwise step and
/// time return the dump's step and time. level is DUMP_FORMAT_LEVEL (the wall-node
/// counts are read from level 3 on).
void RDDUMP(ReadContext& cx, DATASET_T& ds, int32_t level, bool& failed, int32_t& step, double& time,
            std::string* why = nullptr);

// The per-type readers: the rest of the current component's block after its CMHEAD and
// CMFTAB, into the staged copy, with its junction rows. False once the dump is refused.
bool READ_PIPE(ReadStaging& st, DATASET_T& ds);
bool READ_TEE(ReadStaging& st, DATASET_T& ds);
bool READ_VALVE(ReadStaging& st, DATASET_T& ds);
bool READ_FILL(ReadStaging& st, DATASET_T& ds);
bool REBRK(ReadStaging& st, DATASET_T& ds);
/// The cell and face records of the current pipe-like component (cells, wall nodes),
/// then its step-start velocities.
bool READ_1D(ReadStaging& st, DATASET_T& ds, int32_t cells, int32_t wall_nodes);

/// Receives the IBITS words just read (first index, count); does nothing.
void RESTART_HOOK(std::span<const int32_t> ibits, int32_t first, int32_t count) noexcept;

}  // namespace vtd::dump
