// MODEL_SETTINGS: the byte layout of the host-side settings object of a unit-operation
// model, as the host library and the engine both read it.
//
// The host creates and owns every settings object; the engine reaches one through a host
// reference (refsolver with REF_CALLBACK) and then touches it only through the accessors
// of coupling/model_settings.h. The object is an exchange format with the host library,
// so its layout is fixed and pinned below; the host includes this header for the layout
// alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vtd::coupling {

/// The host's mark of a value that is not set (component number, current time step).
inline constexpr int32_t NOT_SET = -32767;

/// A one-dimensional view of a host array: base address, element size, extent,
/// stride of one element, lower bound 1. The engine allocates and frees views; the
/// host arrays behind them stay the host's.
struct ARRAY_VIEW_T {
  void* base = nullptr;
  int64_t elem_len = 0;      ///< 4 identifiers, 8 molar masses
  int32_t rank = 1;
  int64_t extent = 0;        ///< max(0, n)
  int64_t stride = 0;        ///< bytes, one element
  int64_t lower_bound = 1;
  uint32_t flags = 0;        ///< bit 0: bound to a host array
  static constexpr uint32_t BOUND = 1u;
};

struct MODEL_SETTINGS {
  int32_t NADINT;              ///< crash-dump interval in steps
  int32_t MAXAUTO;             ///< automatic restarts
  double ARFRCT;               ///< time-step reduction of a restart
  double RECOV_FACTOR;         ///< growth factor during recovery
  double CONV_CRIT;            ///< outer-iteration convergence limit
  int32_t MAX_ITS;             ///< outer iterations per step attempt
  int32_t pad36_;
  double FIFG;                 ///< momentum-closure setting
  double RXTRPH;               ///< relaxation weight
  double MAXVOL;               ///< volume-change setting
  double START_TIME;           ///< start of the host's window [s]
  int32_t NPHASE;              ///< 2 or 3
  int32_t IENERGY;             ///< energy-equation option
  int32_t DISSIPATION;         ///< 1: energy equation with dissipation
  int32_t SIM_MODE;            ///< simulation mode
  int32_t CHOKED_FLOW;         ///< choked-flow model
  int32_t PHASE_CHANGE;        ///< phase-change option
  int32_t OPTION_96;           ///< read by nothing in the engine
  int32_t OPTION_100;          ///< read by nothing in the engine
  int32_t FRICTION_FLAG;       ///< wall-friction option, -3..3
  int32_t COMPONENT_NUMBER;    ///< engine component associated with the object; NOT_SET none
  int32_t ASSOCIATION_STATUS;  ///< 1 all well, 2 a second association was refused
  int32_t pad116_;
  double MIN_DT;               ///< smallest time step [s]
  double MAX_DT;               ///< largest time step [s]
  double CURRENT_DT;           ///< step handed back by the engine [s]; NOT_SET none
  double END_TIME;             ///< end of the host's window [s]
  double OUTPUT_INTERVAL;      ///< interval of the step line [s]
  double RECOVERY_INTERVAL;    ///< first recovery interval after a restart [s]
  int32_t PROP_OPT1;           ///< continuous-phase option of the water record
  int32_t pad172_;
  double PROP_OPT2;            ///< inversion water fraction
  int32_t PROP_OPT3;
  int32_t PROP_OPT4;
  double PROP_OPT5;
  int32_t PROP_OPT6;
  int32_t PROP_OPT7;
  double PROP_OPT8;
  int32_t VEL_INLET_UOP;       ///< zero-based unit operation with the velocity inlet
  int32_t NC;                  ///< chemical components
  intptr_t ID_ARRAY_ADDRESS;   ///< host array of NC INTEGER(4) identifiers, 0 if none
  ARRAY_VIEW_T* ID_ARRAY_VIEW; ///< engine-owned view; the host leaves it null
  intptr_t MW_ARRAY_ADDRESS;   ///< host array of NC REAL(8) molar masses, 0 if none
  ARRAY_VIEW_T* MW_ARRAY_VIEW; ///< engine-owned view; the host leaves it null
  int32_t NSTREAM;             ///< >= 1 selects the property-model handler library
  int32_t pad260_;
  int64_t TEMPERATURE_CRITERION;  ///< handed unchanged to the handler library
  int64_t PRESSURE_CRITERION;
  int64_t COMPOSITION_CRITERION;
};

static_assert(sizeof(MODEL_SETTINGS) == 288);
static_assert(offsetof(MODEL_SETTINGS, MAXAUTO) == 4);
static_assert(offsetof(MODEL_SETTINGS, ARFRCT) == 8);
static_assert(offsetof(MODEL_SETTINGS, RECOV_FACTOR) == 16);
static_assert(offsetof(MODEL_SETTINGS, CONV_CRIT) == 24);
static_assert(offsetof(MODEL_SETTINGS, MAX_ITS) == 32);
static_assert(offsetof(MODEL_SETTINGS, FIFG) == 40);
static_assert(offsetof(MODEL_SETTINGS, RXTRPH) == 48);
static_assert(offsetof(MODEL_SETTINGS, MAXVOL) == 56);
static_assert(offsetof(MODEL_SETTINGS, START_TIME) == 64);
static_assert(offsetof(MODEL_SETTINGS, NPHASE) == 72);
static_assert(offsetof(MODEL_SETTINGS, IENERGY) == 76);
static_assert(offsetof(MODEL_SETTINGS, DISSIPATION) == 80);
static_assert(offsetof(MODEL_SETTINGS, SIM_MODE) == 84);
static_assert(offsetof(MODEL_SETTINGS, CHOKED_FLOW) == 88);
static_assert(offsetof(MODEL_SETTINGS, PHASE_CHANGE) == 92);
static_assert(offsetof(MODEL_SETTINGS, OPTION_96) == 96);
static_assert(offsetof(MODEL_SETTINGS, OPTION_100) == 100);
static_assert(offsetof(MODEL_SETTINGS, FRICTION_FLAG) == 104);
static_assert(offsetof(MODEL_SETTINGS, COMPONENT_NUMBER) == 108);
static_assert(offsetof(MODEL_SETTINGS, ASSOCIATION_STATUS) == 112);
static_assert(offsetof(MODEL_SETTINGS, MIN_DT) == 120);
static_assert(offsetof(MODEL_SETTINGS, MAX_DT) == 128);
static_assert(offsetof(MODEL_SETTINGS, CURRENT_DT) == 136);
static_assert(offsetof(MODEL_SETTINGS, END_TIME) == 144);
static_assert(offsetof(MODEL_SETTINGS, OUTPUT_INTERVAL) == 152);
static_assert(offsetof(MODEL_SETTINGS, RECOVERY_INTERVAL) == 160);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT1) == 168);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT2) == 176);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT3) == 184);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT4) == 188);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT5) == 192);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT6) == 200);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT7) == 204);
static_assert(offsetof(MODEL_SETTINGS, PROP_OPT8) == 208);
static_assert(offsetof(MODEL_SETTINGS, VEL_INLET_UOP) == 216);
static_assert(offsetof(MODEL_SETTINGS, NC) == 220);
static_assert(offsetof(MODEL_SETTINGS, ID_ARRAY_ADDRESS) == 224);
static_assert(offsetof(MODEL_SETTINGS, ID_ARRAY_VIEW) == 232);
static_assert(offsetof(MODEL_SETTINGS, MW_ARRAY_ADDRESS) == 240);
static_assert(offsetof(MODEL_SETTINGS, MW_ARRAY_VIEW) == 248);
static_assert(offsetof(MODEL_SETTINGS, NSTREAM) == 256);
static_assert(offsetof(MODEL_SETTINGS, TEMPERATURE_CRITERION) == 264);
static_assert(offsetof(MODEL_SETTINGS, PRESSURE_CRITERION) == 272);
static_assert(offsetof(MODEL_SETTINGS, COMPOSITION_CRITERION) == 280);

}  // namespace vtd::coupling
