// The exchange of end states between neighbouring components through the end-state
// columns of GEN.BD: a component takes its neighbours' junction-face velocities from the
// columns they own (END_STATE_APPLY) and packs its own end cells and faces into the
// columns it does not own yet (END_STATE_REFRESH, END_STATE_FILL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "cpt.h"
#include "end_state.h"
#include "gen.h"
#include "glb.h"

namespace vtd::components {

namespace detail {
template <std::size_t S, class Face, class Fn>
void flag_slot(Face& f, Fn& fn) noexcept {
  constexpr FlagSlot s = END_STATE_FLAG_SLOTS[S];
  if constexpr (s.old_word != 0) fn(static_cast<int32_t>(S) + 1, f.FFLAG(s.old_word), f.FFLAG(s.new_word));
}
template <class Face, class Fn, std::size_t... S>
void flag_slots(Face& f, Fn& fn, std::index_sequence<S...>) noexcept {
  (flag_slot<S>(f, fn), ...);
}
}  // namespace detail

/// Calls fn(slot, old word, new word) for every end-state flag slot that carries a flag,
/// slot numbered from 1, the words those of face f (references into it when f may be
/// written). Each call has its slot as a constant: the words then resolve to their members
/// when compiled, where word numbers known only at run time would go through the table of
/// flag pairs twice per slot, at every end of every sweep that packs or shifts the flags.
template <class Face, class Fn>
void for_each_flag_slot(Face& f, Fn&& fn) noexcept {
  detail::flag_slots(f, fn, std::make_index_sequence<std::size(END_STATE_FLAG_SLOTS)>{});
}

/// Packs one end of the current component into es: end cell ic + 1, junction face if1 + 1,
/// velocity face if2 + 1 (positions zero-based, as the callers count them); s the
/// junction's orientation sign, ityp the writer's type code. Rows 38, 53, 70, 73, 85 and,
/// unless three_phase, the water rows 86..107 keep what they held.
void END_STATE_FILL(END_STATE es, int32_t ic, int32_t if1, int32_t if2, double s, int32_t ityp, CPT_T& cpt,
                    bool three_phase) noexcept;

/// Takes into the current component's junction faces (face ilo, face ihi + 1 and, for a
/// TEE or SEPAR, its side face) the velocities and velocity derivatives of every end
/// record it does not own. In the first preparation of a step attempt that does not
/// repeat a failed one, it then saves the step-start fractions and moves the component to
/// the next step (the new level becomes the old); in the update that takes a failed
/// attempt back (and in the first preparation of its repeat) it puts the step's start
/// back (the old level becomes the new).
void END_STATE_APPLY(END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, GEN_T& gen, const GLB_T& glb,
                     CPT_T& cpt) noexcept;

/// Packs the current component's end states into those of its end records (left, right
/// and, for a TEE or SEPAR, the side column) that it does not own; sl, sr, ss the
/// orientation signs of the three junctions.
void END_STATE_REFRESH(END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, double sl, double sr, double ss,
                       GEN_T& gen, CPT_T& cpt, bool three_phase) noexcept;

}  // namespace vtd::components
