// Entries and slot numbers that other subsystems address directly.
//
// A caller fetches the k-th occurrence of an attribute at slot + 2 (k - 1) (only the
// attributes of a list advance from one occurrence to the next), reads its number of
// values at slot + 1, and an entity's number of occurrences at its own slot. Entry numbers
// are the catalogue's own; slots and positions are computed from the catalogue, never
// written by hand (tests hold each name to its entry and parent, and the stated numbers).
#pragma once

#include <cstdint>

#include "keyword/catalogue.h"

namespace vtd::keyword {

/// Entry numbers (1..895) of the catalogue.
namespace entry {
// Each value here must equal the catalogue's entry number for that name, because every slot:: and
// pos:: constant below is derived from it; a wrong number here silently points readers at another
// entry's slots.
inline constexpr int32_t PIPELINE = 5;  // the root of every file

// property table reader: the first PROPERTY_ENTRY block of each table file
inline constexpr int32_t PROPERTY_ENTRY = 28;
// The PROPERTY_ENTRY attributes named here lie between 35 and 108, well after the entity itself at
// 28, so their slots cannot be found by counting forward from slot::PROPERTY_ENTRY.
inline constexpr int32_t PROPERTY_ENTRY_PRESSURE = 35;
inline constexpr int32_t PROPERTY_ENTRY_TEMPERATURE = 36;
inline constexpr int32_t PROPERTY_ENTRY_GAS_MOLE_FRACTION = 38;
inline constexpr int32_t PROPERTY_ENTRY_GAS_DENSITY = 41;
// Most oil entries sit 15 above their gas counterpart (41 and 56, 42 and 57, 45 and 60), but the
// pairs 86 and 90, 87 and 91, and 107 and 108 do not, so never compute an oil entry from its gas
// one.
inline constexpr int32_t PROPERTY_ENTRY_OIL_DENSITY = 56;
inline constexpr int32_t PROPERTY_ENTRY_GAS_VISCOSITY = 42;
inline constexpr int32_t PROPERTY_ENTRY_OIL_VISCOSITY = 57;
inline constexpr int32_t PROPERTY_ENTRY_GAS_INT_ENERGY = 45;
inline constexpr int32_t PROPERTY_ENTRY_OIL_INT_ENERGY = 60;
// The list is grouped by quantity, not sorted by number (GAS_DR_DP is 87, yet GAS_DR_DT below is
// 86); add new names to their group and take the number from the catalogue.
inline constexpr int32_t PROPERTY_ENTRY_GAS_DR_DP = 87;
inline constexpr int32_t PROPERTY_ENTRY_OIL_DR_DP = 91;
inline constexpr int32_t PROPERTY_ENTRY_GAS_DR_DT = 86;
inline constexpr int32_t PROPERTY_ENTRY_OIL_DR_DT = 90;
inline constexpr int32_t PROPERTY_ENTRY_GAS_DU_DP = 50;
inline constexpr int32_t PROPERTY_ENTRY_OIL_DU_DP = 65;
inline constexpr int32_t PROPERTY_ENTRY_GAS_DU_DT = 47;
inline constexpr int32_t PROPERTY_ENTRY_OIL_DU_DT = 62;
inline constexpr int32_t PROPERTY_ENTRY_GAS_OIL_IF_TENSION = 83;
inline constexpr int32_t PROPERTY_ENTRY_GAS_DH_DT = 46;
inline constexpr int32_t PROPERTY_ENTRY_OIL_DH_DT = 61;
inline constexpr int32_t PROPERTY_ENTRY_GAS_MW = 52;
inline constexpr int32_t PROPERTY_ENTRY_OIL_MW = 67;
inline constexpr int32_t PROPERTY_ENTRY_GAS_THCOND = 107;
inline constexpr int32_t PROPERTY_ENTRY_OIL_THCOND = 108;

// slug catcher: the vessel and its controllers
inline constexpr int32_t SLUGCATCHER = 871;
// The vessel's attributes fill every entry from 872 to 895 in turn, so SLUGCATCHER_SC_MODE is the
// highest entry in the stated 1..895 range.
inline constexpr int32_t SLUGCATCHER_NAME = 872;
inline constexpr int32_t SLUGCATCHER_TYPE = 873;
inline constexpr int32_t SLUGCATCHER_DESCRIPTION = 874;
inline constexpr int32_t SLUGCATCHER_DIAMETER = 875;
inline constexpr int32_t SLUGCATCHER_LENGTH = 876;
inline constexpr int32_t SLUGCATCHER_GAS_MAX_FLOW = 877;
inline constexpr int32_t SLUGCATCHER_OIL_MAX_FLOW = 878;
inline constexpr int32_t SLUGCATCHER_GAS_MIN_FLOW = 879;
inline constexpr int32_t SLUGCATCHER_OIL_MIN_FLOW = 880;
inline constexpr int32_t SLUGCATCHER_REQ_LIQ_LEVEL = 881;
inline constexpr int32_t SLUGCATCHER_REQ_GAS_PRESS = 882;
inline constexpr int32_t SLUGCATCHER_LEVEL_PROP_GAIN = 883;
inline constexpr int32_t SLUGCATCHER_LEVEL_INTEG_TIM = 884;
inline constexpr int32_t SLUGCATCHER_LEVEL_DERIV_TIM = 885;
inline constexpr int32_t SLUGCATCHER_PRESS_PROP_GAIN = 886;
inline constexpr int32_t SLUGCATCHER_PRESS_INTEG_TIM = 887;
inline constexpr int32_t SLUGCATCHER_PRESS_DERIV_TIM = 888;
inline constexpr int32_t SLUGCATCHER_INITIAL_LIQ_LEVEL = 889;
inline constexpr int32_t SLUGCATCHER_INITIAL_GAS_PRESS = 890;
inline constexpr int32_t SLUGCATCHER_GVALVE_PRESSURE = 891;
inline constexpr int32_t SLUGCATCHER_GVALVE_CV = 892;
inline constexpr int32_t SLUGCATCHER_LVALVE_PRESSURE = 893;
inline constexpr int32_t SLUGCATCHER_LVALVE_CV = 894;
inline constexpr int32_t SLUGCATCHER_SC_MODE = 895;

// slug catcher: the pressure sensor, a SIGNAL_VARIABLE inside SLUGCATCHER
inline constexpr int32_t SIGNAL_VARIABLE = 641;
// The sensor's attributes take 642 to 649 in a row, directly after the entity at 641.
inline constexpr int32_t SIGNAL_VARIABLE_NAME = 642;
inline constexpr int32_t SIGNAL_VARIABLE_DESCRIPTION = 643;
inline constexpr int32_t SIGNAL_VARIABLE_TYPE = 644;
inline constexpr int32_t SIGNAL_VARIABLE_COMPONENT = 645;
inline constexpr int32_t SIGNAL_VARIABLE_LOCATION1 = 646;
inline constexpr int32_t SIGNAL_VARIABLE_LOCATION2 = 647;
inline constexpr int32_t SIGNAL_VARIABLE_FORM = 648;
inline constexpr int32_t SIGNAL_VARIABLE_VALUES = 649;

// pipes: names and cell descriptions (slug catcher sensor), friction option (settings)
inline constexpr int32_t PIPE = 165;
// PIPE_NAME and PIPE_DESCRIPTION follow PIPE directly at 166 and 167, but PIPE_FRICFLAG lies at
// 193, so a pipe's entries are not one contiguous run.
inline constexpr int32_t PIPE_NAME = 166;
inline constexpr int32_t PIPE_DESCRIPTION = 167;
inline constexpr int32_t PIPE_FRICFLAG = 193;

// settings loader
inline constexpr int32_t TRANSIENT = 354;
// TRANSIENT_DESCRIPTION is 356, not 355; entry 355 is not named here, and the later settings (357,
// 359, 377 onward) skip further entries as well.
inline constexpr int32_t TRANSIENT_DESCRIPTION = 356;
inline constexpr int32_t TRANSIENT_START_TIME = 357;
inline constexpr int32_t TRANSIENT_END_TIME = 359;
inline constexpr int32_t TRANSIENT_TIMESTEP_MIN = 377;
inline constexpr int32_t TRANSIENT_TIMESTEP_MAX = 378;
inline constexpr int32_t TRANSIENT_RECOV_FACTOR = 379;
inline constexpr int32_t TRANSIENT_RECOV_INTERVAL = 380;
inline constexpr int32_t TRANSIENT_OUTPUT_INTERVAL = 381;
inline constexpr int32_t TRANSIENT_MAX_ITS = 382;
inline constexpr int32_t TRANSIENT_CONV_CRIT = 384;
inline constexpr int32_t TRANSIENT_MAXAUTO = 386;
inline constexpr int32_t TRANSIENT_MAXVOL = 387;
inline constexpr int32_t TRANSIENT_I_ENERGY = 391;
inline constexpr int32_t TRANSIENT_N_ADINT = 392;
inline constexpr int32_t TRANSIENT_AR_FRCT = 393;
inline constexpr int32_t TRANSIENT_F_IFG = 394;
inline constexpr int32_t TRANSIENT_RX_TRPH = 395;
// THERMODYNAMIC_MODEL is 311, but its two named options are 339 and 340, with 27 catalogue entries
// between that are not named here.
inline constexpr int32_t THERMODYNAMIC_MODEL = 311;
inline constexpr int32_t THERMODYNAMIC_MODEL_PHASE_CHANGE = 339;
inline constexpr int32_t THERMODYNAMIC_MODEL_CHOKED_FLOW = 340;

// state listing: names of inflows, outflows and valves
inline constexpr int32_t INFLOW = 111;
// INFLOW_NAME and OUTFLOW_NAME each sit two above their entity (113 over 111, 143 over 141), while
// VALVE_NAME sits one above VALVE (619 over 618), so this is no pattern to rely on.
inline constexpr int32_t INFLOW_NAME = 113;
inline constexpr int32_t OUTFLOW = 141;
inline constexpr int32_t OUTFLOW_NAME = 143;
inline constexpr int32_t VALVE = 618;
inline constexpr int32_t VALVE_NAME = 619;
}  // namespace entry

/// Schema positions a reader is started at or that appear as enclosing entities.
namespace pos {
// This is the value to store in EKM_READ's position before each file. The call writes that
// argument back with the node where reading stopped, so a caller that reads several files must
// reset it to this value every time.
inline constexpr int32_t PIPELINE = schema_pos_of(entry::PIPELINE);  // where every read starts
// Like every pos constant, this is computed by schema_pos_of from an entry above, so it follows
// any change to that entry number without editing here.
inline constexpr int32_t SIGNAL_VARIABLE = schema_pos_of(entry::SIGNAL_VARIABLE);
inline constexpr int32_t SLUGCATCHER = schema_pos_of(entry::SLUGCATCHER);
}  // namespace pos

/// First slot of each named entry: for an attribute its first (first store index, number
/// of values) pair, for an entity its occurrence count.
namespace slot {
// property table reader: the first PROPERTY_ENTRY block of each table file
inline constexpr int32_t PROPERTY_ENTRY = slot_of(entry::PROPERTY_ENTRY);  // occurrence count
// For the first PROPERTY_ENTRY block, the pressure values start at the store index held in this
// slot, and slot + 1 holds how many there are. A second occurrence, where the attribute advances,
// would use slot + 2 and slot + 3.
inline constexpr int32_t PROPERTY_ENTRY_PRESSURE = slot_of(entry::PROPERTY_ENTRY_PRESSURE);
inline constexpr int32_t PROPERTY_ENTRY_TEMPERATURE = slot_of(entry::PROPERTY_ENTRY_TEMPERATURE);
inline constexpr int32_t PROPERTY_ENTRY_GAS_MOLE_FRACTION = slot_of(entry::PROPERTY_ENTRY_GAS_MOLE_FRACTION);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DENSITY = slot_of(entry::PROPERTY_ENTRY_GAS_DENSITY);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DENSITY = slot_of(entry::PROPERTY_ENTRY_OIL_DENSITY);
inline constexpr int32_t PROPERTY_ENTRY_GAS_VISCOSITY = slot_of(entry::PROPERTY_ENTRY_GAS_VISCOSITY);
inline constexpr int32_t PROPERTY_ENTRY_OIL_VISCOSITY = slot_of(entry::PROPERTY_ENTRY_OIL_VISCOSITY);
inline constexpr int32_t PROPERTY_ENTRY_GAS_INT_ENERGY = slot_of(entry::PROPERTY_ENTRY_GAS_INT_ENERGY);
inline constexpr int32_t PROPERTY_ENTRY_OIL_INT_ENERGY = slot_of(entry::PROPERTY_ENTRY_OIL_INT_ENERGY);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DR_DP = slot_of(entry::PROPERTY_ENTRY_GAS_DR_DP);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DR_DP = slot_of(entry::PROPERTY_ENTRY_OIL_DR_DP);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DR_DT = slot_of(entry::PROPERTY_ENTRY_GAS_DR_DT);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DR_DT = slot_of(entry::PROPERTY_ENTRY_OIL_DR_DT);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DU_DP = slot_of(entry::PROPERTY_ENTRY_GAS_DU_DP);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DU_DP = slot_of(entry::PROPERTY_ENTRY_OIL_DU_DP);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DU_DT = slot_of(entry::PROPERTY_ENTRY_GAS_DU_DT);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DU_DT = slot_of(entry::PROPERTY_ENTRY_OIL_DU_DT);
inline constexpr int32_t PROPERTY_ENTRY_GAS_OIL_IF_TENSION = slot_of(entry::PROPERTY_ENTRY_GAS_OIL_IF_TENSION);
inline constexpr int32_t PROPERTY_ENTRY_GAS_DH_DT = slot_of(entry::PROPERTY_ENTRY_GAS_DH_DT);
inline constexpr int32_t PROPERTY_ENTRY_OIL_DH_DT = slot_of(entry::PROPERTY_ENTRY_OIL_DH_DT);
inline constexpr int32_t PROPERTY_ENTRY_GAS_MW = slot_of(entry::PROPERTY_ENTRY_GAS_MW);
inline constexpr int32_t PROPERTY_ENTRY_OIL_MW = slot_of(entry::PROPERTY_ENTRY_OIL_MW);
inline constexpr int32_t PROPERTY_ENTRY_GAS_THCOND = slot_of(entry::PROPERTY_ENTRY_GAS_THCOND);
inline constexpr int32_t PROPERTY_ENTRY_OIL_THCOND = slot_of(entry::PROPERTY_ENTRY_OIL_THCOND);

// slug catcher: the vessel and its controllers
inline constexpr int32_t SLUGCATCHER = slot_of(entry::SLUGCATCHER);  // occurrence count
// Every slot here is a constant expression of slot_of, so a catalogue change that shifts slots is
// picked up at compile time. A slot number written by hand would not follow such a change.
inline constexpr int32_t SLUGCATCHER_NAME = slot_of(entry::SLUGCATCHER_NAME);
inline constexpr int32_t SLUGCATCHER_TYPE = slot_of(entry::SLUGCATCHER_TYPE);
inline constexpr int32_t SLUGCATCHER_DESCRIPTION = slot_of(entry::SLUGCATCHER_DESCRIPTION);
inline constexpr int32_t SLUGCATCHER_DIAMETER = slot_of(entry::SLUGCATCHER_DIAMETER);
inline constexpr int32_t SLUGCATCHER_LENGTH = slot_of(entry::SLUGCATCHER_LENGTH);
inline constexpr int32_t SLUGCATCHER_GAS_MAX_FLOW = slot_of(entry::SLUGCATCHER_GAS_MAX_FLOW);
inline constexpr int32_t SLUGCATCHER_OIL_MAX_FLOW = slot_of(entry::SLUGCATCHER_OIL_MAX_FLOW);
inline constexpr int32_t SLUGCATCHER_GAS_MIN_FLOW = slot_of(entry::SLUGCATCHER_GAS_MIN_FLOW);
inline constexpr int32_t SLUGCATCHER_OIL_MIN_FLOW = slot_of(entry::SLUGCATCHER_OIL_MIN_FLOW);
inline constexpr int32_t SLUGCATCHER_REQ_LIQ_LEVEL = slot_of(entry::SLUGCATCHER_REQ_LIQ_LEVEL);
// Read the occurrence count at slot::SLUGCATCHER before using this pair. With k = 2, the second
// occurrence's store index is at SLUGCATCHER_REQ_GAS_PRESS + 2 and its value count at + 3.
inline constexpr int32_t SLUGCATCHER_REQ_GAS_PRESS = slot_of(entry::SLUGCATCHER_REQ_GAS_PRESS);
inline constexpr int32_t SLUGCATCHER_LEVEL_PROP_GAIN = slot_of(entry::SLUGCATCHER_LEVEL_PROP_GAIN);
inline constexpr int32_t SLUGCATCHER_LEVEL_INTEG_TIM = slot_of(entry::SLUGCATCHER_LEVEL_INTEG_TIM);
inline constexpr int32_t SLUGCATCHER_LEVEL_DERIV_TIM = slot_of(entry::SLUGCATCHER_LEVEL_DERIV_TIM);
inline constexpr int32_t SLUGCATCHER_PRESS_PROP_GAIN = slot_of(entry::SLUGCATCHER_PRESS_PROP_GAIN);
inline constexpr int32_t SLUGCATCHER_PRESS_INTEG_TIM = slot_of(entry::SLUGCATCHER_PRESS_INTEG_TIM);
inline constexpr int32_t SLUGCATCHER_PRESS_DERIV_TIM = slot_of(entry::SLUGCATCHER_PRESS_DERIV_TIM);
inline constexpr int32_t SLUGCATCHER_INITIAL_LIQ_LEVEL = slot_of(entry::SLUGCATCHER_INITIAL_LIQ_LEVEL);
inline constexpr int32_t SLUGCATCHER_INITIAL_GAS_PRESS = slot_of(entry::SLUGCATCHER_INITIAL_GAS_PRESS);
inline constexpr int32_t SLUGCATCHER_GVALVE_PRESSURE = slot_of(entry::SLUGCATCHER_GVALVE_PRESSURE);
inline constexpr int32_t SLUGCATCHER_GVALVE_CV = slot_of(entry::SLUGCATCHER_GVALVE_CV);
inline constexpr int32_t SLUGCATCHER_LVALVE_PRESSURE = slot_of(entry::SLUGCATCHER_LVALVE_PRESSURE);
inline constexpr int32_t SLUGCATCHER_LVALVE_CV = slot_of(entry::SLUGCATCHER_LVALVE_CV);
inline constexpr int32_t SLUGCATCHER_SC_MODE = slot_of(entry::SLUGCATCHER_SC_MODE);

// slug catcher: the pressure sensor, a SIGNAL_VARIABLE inside SLUGCATCHER
inline constexpr int32_t SIGNAL_VARIABLE = slot_of(entry::SIGNAL_VARIABLE);  // occurrence count
// The sensor's attributes are read through these slots under the SIGNAL_VARIABLE entry. The count
// at slot::SIGNAL_VARIABLE bounds k in slot + 2 (k - 1).
inline constexpr int32_t SIGNAL_VARIABLE_NAME = slot_of(entry::SIGNAL_VARIABLE_NAME);
inline constexpr int32_t SIGNAL_VARIABLE_DESCRIPTION = slot_of(entry::SIGNAL_VARIABLE_DESCRIPTION);
inline constexpr int32_t SIGNAL_VARIABLE_TYPE = slot_of(entry::SIGNAL_VARIABLE_TYPE);
inline constexpr int32_t SIGNAL_VARIABLE_COMPONENT = slot_of(entry::SIGNAL_VARIABLE_COMPONENT);
inline constexpr int32_t SIGNAL_VARIABLE_LOCATION1 = slot_of(entry::SIGNAL_VARIABLE_LOCATION1);
inline constexpr int32_t SIGNAL_VARIABLE_LOCATION2 = slot_of(entry::SIGNAL_VARIABLE_LOCATION2);
inline constexpr int32_t SIGNAL_VARIABLE_FORM = slot_of(entry::SIGNAL_VARIABLE_FORM);
inline constexpr int32_t SIGNAL_VARIABLE_VALUES = slot_of(entry::SIGNAL_VARIABLE_VALUES);

// pipes: names and cell descriptions (slug catcher sensor), friction option (settings)
inline constexpr int32_t PIPE = slot_of(entry::PIPE);  // occurrence count
// To find the third pipe's name, use 2 (3 - 1) = 4: its first store index is at PIPE_NAME + 4 and
// its value count at PIPE_NAME + 5. Check first that the count at slot::PIPE is at least 3.
inline constexpr int32_t PIPE_NAME = slot_of(entry::PIPE_NAME);
inline constexpr int32_t PIPE_DESCRIPTION = slot_of(entry::PIPE_DESCRIPTION);
// The settings loader reads this through the same per-occurrence rule as the pipe's names, so the
// k-th pipe's flag pair starts at PIPE_FRICFLAG + 2 (k - 1).
inline constexpr int32_t PIPE_FRICFLAG = slot_of(entry::PIPE_FRICFLAG);

// settings loader
inline constexpr int32_t TRANSIENT = slot_of(entry::TRANSIENT);  // occurrence count
// A zero count at slot::TRANSIENT means no TRANSIENT was filed, and then none of these attribute
// slots describes an occurrence. A read in VALIDATE mode files nothing at all.
inline constexpr int32_t TRANSIENT_DESCRIPTION = slot_of(entry::TRANSIENT_DESCRIPTION);
inline constexpr int32_t TRANSIENT_START_TIME = slot_of(entry::TRANSIENT_START_TIME);
inline constexpr int32_t TRANSIENT_END_TIME = slot_of(entry::TRANSIENT_END_TIME);
inline constexpr int32_t TRANSIENT_TIMESTEP_MIN = slot_of(entry::TRANSIENT_TIMESTEP_MIN);
inline constexpr int32_t TRANSIENT_TIMESTEP_MAX = slot_of(entry::TRANSIENT_TIMESTEP_MAX);
inline constexpr int32_t TRANSIENT_RECOV_FACTOR = slot_of(entry::TRANSIENT_RECOV_FACTOR);
inline constexpr int32_t TRANSIENT_RECOV_INTERVAL = slot_of(entry::TRANSIENT_RECOV_INTERVAL);
inline constexpr int32_t TRANSIENT_OUTPUT_INTERVAL = slot_of(entry::TRANSIENT_OUTPUT_INTERVAL);
// Each pair gives only where the values went and how many there are. Whether a MAX_ITS value is an
// integer is fixed by the list type the reader accepted for it, reported as INTEGER_LIST or
// REAL_LIST on failure.
inline constexpr int32_t TRANSIENT_MAX_ITS = slot_of(entry::TRANSIENT_MAX_ITS);
inline constexpr int32_t TRANSIENT_CONV_CRIT = slot_of(entry::TRANSIENT_CONV_CRIT);
inline constexpr int32_t TRANSIENT_MAXAUTO = slot_of(entry::TRANSIENT_MAXAUTO);
inline constexpr int32_t TRANSIENT_MAXVOL = slot_of(entry::TRANSIENT_MAXVOL);
inline constexpr int32_t TRANSIENT_I_ENERGY = slot_of(entry::TRANSIENT_I_ENERGY);
inline constexpr int32_t TRANSIENT_N_ADINT = slot_of(entry::TRANSIENT_N_ADINT);
inline constexpr int32_t TRANSIENT_AR_FRCT = slot_of(entry::TRANSIENT_AR_FRCT);
inline constexpr int32_t TRANSIENT_F_IFG = slot_of(entry::TRANSIENT_F_IFG);
inline constexpr int32_t TRANSIENT_RX_TRPH = slot_of(entry::TRANSIENT_RX_TRPH);
// THERMODYNAMIC_MODEL has its own occurrence count, separate from TRANSIENT. The settings loader
// must check each count on its own before reading that entity's pairs.
inline constexpr int32_t THERMODYNAMIC_MODEL = slot_of(entry::THERMODYNAMIC_MODEL);  // occurrence count
inline constexpr int32_t THERMODYNAMIC_MODEL_PHASE_CHANGE = slot_of(entry::THERMODYNAMIC_MODEL_PHASE_CHANGE);
inline constexpr int32_t THERMODYNAMIC_MODEL_CHOKED_FLOW = slot_of(entry::THERMODYNAMIC_MODEL_CHOKED_FLOW);

// state listing: names of inflows, outflows and valves
inline constexpr int32_t INFLOW = slot_of(entry::INFLOW);  // occurrence count
// The state listing walks k from 1 to the count at slot::INFLOW, reading each name's store index
// at INFLOW_NAME + 2 (k - 1) and its length in values one slot further on.
inline constexpr int32_t INFLOW_NAME = slot_of(entry::INFLOW_NAME);
inline constexpr int32_t OUTFLOW = slot_of(entry::OUTFLOW);  // occurrence count
inline constexpr int32_t OUTFLOW_NAME = slot_of(entry::OUTFLOW_NAME);
// OUT_OF_STORAGE is returned once an entry's slot range is full. This means an entity's count, and
// so the largest usable k, is bounded by the slots the catalogue gives that entry.
inline constexpr int32_t VALVE = slot_of(entry::VALVE);  // occurrence count
inline constexpr int32_t VALVE_NAME = slot_of(entry::VALVE_NAME);
}  // namespace slot

}  // namespace vtd::keyword
