// The restart trace of a pipe-like component and the reset of a component record.
//
// After a restart has put a component's cells and faces back, the trace hands copies of
// its arrays, labelled and with temperatures in degrees Celsius, to the two array trace
// hooks. The hooks do nothing in this engine; the restored state is only read.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "glb.h"
#include "instance.h"

namespace vtd::dump {

/// The array trace hooks: a labelled real array, and its integer counterpart. Both are
/// empty; `restart` is the RESTART_REQUESTED word of GLB.
void ARRAY_TRACE_HOOK(std::string_view label, const double* values, int32_t count, int32_t restart_requested) noexcept;
void ARRAY_TRACE_HOOK2(std::string_view label, const int32_t* values, int32_t count,
                       int32_t restart_requested) noexcept;

/// Where the trace hands its arrays: by default the hooks above. Called once per array,
/// never per cell.
class TraceHooks {
 public:
  virtual ~TraceHooks() = default;
  virtual void real(std::string_view label, const double* values, int32_t length, int32_t restart) {
    ARRAY_TRACE_HOOK(label, values, length, restart);
  }
  virtual void integer(std::string_view label, const int32_t* values, int32_t length, int32_t restart) {
    ARRAY_TRACE_HOOK2(label, values, length, restart);
  }
};

/// Offset between kelvin and degrees Celsius.
inline constexpr double KELVIN_AT_0C = 273.15;

/// Traces cells b + 1 .. b + n of the current component of cpt and their faces
/// b + 1 .. b + n + 1, with nwall wall nodes: each array is copied, its temperatures
/// converted to degrees Celsius in the copy, and handed to the hooks; the state is not
/// touched. A range or wall count the component's arrays cannot hold is not traced.
void TRACE_1D(int32_t b, int32_t n, int32_t nwall, const GLB_T& glb, const CPT_T& cpt, const HOST_OPTIONS_T& options);
void TRACE_1D(int32_t b, int32_t n, int32_t nwall, const GLB_T& glb, const CPT_T& cpt, const HOST_OPTIONS_T& options,
              TraceHooks& hooks);

/// Resets the current component of cpt to an empty component: its identity, header
/// words, state scalars and tables, and the state of every cell and face, keeping the
/// allocations and sizes of its arrays, the wall-node list, the BREAK void fraction and
/// the cells' node numbers, compositions and stream ids. A restart never reaches it:
/// the reader marks every component it restores.
void CLEAR_COMPONENT(CPT_T& cpt, const GLB_T& glb);

}  // namespace vtd::dump
