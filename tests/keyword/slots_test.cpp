/*
 * Checks that the named entry and slot constants agree with the dictionary that EKM_DICTIONARY
 * builds. runtime_child reads a parent's child list straight from the schema array. The test first
 * checks each field row, then each entity row, then the child links and the fixed schema positions
 * that callers rely on. EKM_DICTIONARY must run before dictionary() is read. Otherwise every
 * lookup below sees tables that were never built.
 */
#include <gtest/gtest.h>

#include "keyword/dictionary.h"
#include "keyword/slots.h"

namespace vtd::keyword {
namespace {

// Reads the schema record at the parent's position: EKM_SCHEMA(p + 1) holds the child count and
// the children follow from p + 2. For example, a count of 3 checks p + 2, p + 3 and p + 4. It
// returns true on the first match and false when the count is zero or nothing matches.
bool runtime_child(int32_t parent, int32_t child) {
  const Dictionary& d = dictionary();
  // Every later index is relative to this position, so a wrong parent gives a wrong child list,
  // not an error.
  const int32_t p = d.EKM_SCHEMA_POS(parent);
  for (int32_t i = 0; i < d.EKM_SCHEMA(p + 1); ++i)
    if (d.EKM_SCHEMA(p + 2 + i) == child) return true;
  return false;
}

// Every named slot is the slot the numbering rules give its entry in the built
// dictionary, the entry carries the name the callers mean and belongs to the entity they
// mean; where the value is stated elsewhere (property-table columns, listing names) the
// literal is checked too.
TEST(SlotConstants, MatchTheDictionary) {
  // Builds the dictionary before the first lookup; the reference below sees the built tables.
  EKM_DICTIONARY();
  const Dictionary& d = dictionary();
  // One row per field: the entry id, the entity it must belong to, its expected trimmed keyword,
  // the slot constant under test and the literal that other tables state for it.
  struct Named {
    int32_t entry;
    int32_t parent;
    const char* name;
    int32_t slot;
    int32_t stated;  // 0: not stated elsewhere
  };
  // Bare keywords such as "NAME" or "DESCRIPTION" repeat across entities, so only the parent
  // column tells PIPE_NAME from INFLOW_NAME.
  const Named named[] = {
      {entry::PROPERTY_ENTRY_PRESSURE, entry::PROPERTY_ENTRY, "PRESSURE", slot::PROPERTY_ENTRY_PRESSURE, 4929},
      {entry::PROPERTY_ENTRY_TEMPERATURE, entry::PROPERTY_ENTRY, "TEMPERATURE", slot::PROPERTY_ENTRY_TEMPERATURE, 4939},
      {entry::PROPERTY_ENTRY_GAS_MOLE_FRACTION, entry::PROPERTY_ENTRY, "GAS_MOLE_FRACTION", slot::PROPERTY_ENTRY_GAS_MOLE_FRACTION, 4959},
      {entry::PROPERTY_ENTRY_GAS_DENSITY, entry::PROPERTY_ENTRY, "GAS_DENSITY", slot::PROPERTY_ENTRY_GAS_DENSITY, 4989},
      {entry::PROPERTY_ENTRY_OIL_DENSITY, entry::PROPERTY_ENTRY, "OIL_DENSITY", slot::PROPERTY_ENTRY_OIL_DENSITY, 5139},
      {entry::PROPERTY_ENTRY_GAS_VISCOSITY, entry::PROPERTY_ENTRY, "GAS_VISCOSITY", slot::PROPERTY_ENTRY_GAS_VISCOSITY, 4999},
      {entry::PROPERTY_ENTRY_OIL_VISCOSITY, entry::PROPERTY_ENTRY, "OIL_VISCOSITY", slot::PROPERTY_ENTRY_OIL_VISCOSITY, 5149},
      {entry::PROPERTY_ENTRY_GAS_INT_ENERGY, entry::PROPERTY_ENTRY, "GAS_INT_ENERGY", slot::PROPERTY_ENTRY_GAS_INT_ENERGY, 5029},
      {entry::PROPERTY_ENTRY_OIL_INT_ENERGY, entry::PROPERTY_ENTRY, "OIL_INT_ENERGY", slot::PROPERTY_ENTRY_OIL_INT_ENERGY, 5179},
      {entry::PROPERTY_ENTRY_GAS_DR_DP, entry::PROPERTY_ENTRY, "GAS_DR_DP", slot::PROPERTY_ENTRY_GAS_DR_DP, 5449},
      {entry::PROPERTY_ENTRY_OIL_DR_DP, entry::PROPERTY_ENTRY, "OIL_DR_DP", slot::PROPERTY_ENTRY_OIL_DR_DP, 5489},
      {entry::PROPERTY_ENTRY_GAS_DR_DT, entry::PROPERTY_ENTRY, "GAS_DR_DT", slot::PROPERTY_ENTRY_GAS_DR_DT, 5439},
      {entry::PROPERTY_ENTRY_OIL_DR_DT, entry::PROPERTY_ENTRY, "OIL_DR_DT", slot::PROPERTY_ENTRY_OIL_DR_DT, 5479},
      {entry::PROPERTY_ENTRY_GAS_DU_DP, entry::PROPERTY_ENTRY, "GAS_DU_DP", slot::PROPERTY_ENTRY_GAS_DU_DP, 5079},
      {entry::PROPERTY_ENTRY_OIL_DU_DP, entry::PROPERTY_ENTRY, "OIL_DU_DP", slot::PROPERTY_ENTRY_OIL_DU_DP, 5229},
      {entry::PROPERTY_ENTRY_GAS_DU_DT, entry::PROPERTY_ENTRY, "GAS_DU_DT", slot::PROPERTY_ENTRY_GAS_DU_DT, 5049},
      {entry::PROPERTY_ENTRY_OIL_DU_DT, entry::PROPERTY_ENTRY, "OIL_DU_DT", slot::PROPERTY_ENTRY_OIL_DU_DT, 5199},
      {entry::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, entry::PROPERTY_ENTRY, "GAS_OIL_IF_TENSION", slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, 5409},
      {entry::PROPERTY_ENTRY_GAS_DH_DT, entry::PROPERTY_ENTRY, "GAS_DH_DT", slot::PROPERTY_ENTRY_GAS_DH_DT, 5039},
      {entry::PROPERTY_ENTRY_OIL_DH_DT, entry::PROPERTY_ENTRY, "OIL_DH_DT", slot::PROPERTY_ENTRY_OIL_DH_DT, 5189},
      {entry::PROPERTY_ENTRY_GAS_MW, entry::PROPERTY_ENTRY, "GAS_MW", slot::PROPERTY_ENTRY_GAS_MW, 5099},
      {entry::PROPERTY_ENTRY_OIL_MW, entry::PROPERTY_ENTRY, "OIL_MW", slot::PROPERTY_ENTRY_OIL_MW, 5249},
      {entry::PROPERTY_ENTRY_GAS_THCOND, entry::PROPERTY_ENTRY, "GAS_THCOND", slot::PROPERTY_ENTRY_GAS_THCOND, 5649},
      {entry::PROPERTY_ENTRY_OIL_THCOND, entry::PROPERTY_ENTRY, "OIL_THCOND", slot::PROPERTY_ENTRY_OIL_THCOND, 5659},
      {entry::SLUGCATCHER_NAME, entry::SLUGCATCHER, "NAME", slot::SLUGCATCHER_NAME, 35697},
      {entry::SLUGCATCHER_TYPE, entry::SLUGCATCHER, "TYPE", slot::SLUGCATCHER_TYPE, 0},
      {entry::SLUGCATCHER_DESCRIPTION, entry::SLUGCATCHER, "DESCRIPTION", slot::SLUGCATCHER_DESCRIPTION, 0},
      {entry::SLUGCATCHER_DIAMETER, entry::SLUGCATCHER, "DIAMETER", slot::SLUGCATCHER_DIAMETER, 0},
      {entry::SLUGCATCHER_LENGTH, entry::SLUGCATCHER, "LENGTH", slot::SLUGCATCHER_LENGTH, 0},
      {entry::SLUGCATCHER_GAS_MAX_FLOW, entry::SLUGCATCHER, "GAS_MAX_FLOW", slot::SLUGCATCHER_GAS_MAX_FLOW, 0},
      {entry::SLUGCATCHER_OIL_MAX_FLOW, entry::SLUGCATCHER, "OIL_MAX_FLOW", slot::SLUGCATCHER_OIL_MAX_FLOW, 0},
      {entry::SLUGCATCHER_GAS_MIN_FLOW, entry::SLUGCATCHER, "GAS_MIN_FLOW", slot::SLUGCATCHER_GAS_MIN_FLOW, 0},
      {entry::SLUGCATCHER_OIL_MIN_FLOW, entry::SLUGCATCHER, "OIL_MIN_FLOW", slot::SLUGCATCHER_OIL_MIN_FLOW, 0},
      {entry::SLUGCATCHER_REQ_LIQ_LEVEL, entry::SLUGCATCHER, "REQ_LIQ_LEVEL", slot::SLUGCATCHER_REQ_LIQ_LEVEL, 0},
      {entry::SLUGCATCHER_REQ_GAS_PRESS, entry::SLUGCATCHER, "REQ_GAS_PRESS", slot::SLUGCATCHER_REQ_GAS_PRESS, 0},
      {entry::SLUGCATCHER_LEVEL_PROP_GAIN, entry::SLUGCATCHER, "LEVEL_PROP_GAIN", slot::SLUGCATCHER_LEVEL_PROP_GAIN, 0},
      {entry::SLUGCATCHER_LEVEL_INTEG_TIM, entry::SLUGCATCHER, "LEVEL_INTEG_TIM", slot::SLUGCATCHER_LEVEL_INTEG_TIM, 0},
      {entry::SLUGCATCHER_LEVEL_DERIV_TIM, entry::SLUGCATCHER, "LEVEL_DERIV_TIM", slot::SLUGCATCHER_LEVEL_DERIV_TIM, 0},
      {entry::SLUGCATCHER_PRESS_PROP_GAIN, entry::SLUGCATCHER, "PRESS_PROP_GAIN", slot::SLUGCATCHER_PRESS_PROP_GAIN, 0},
      {entry::SLUGCATCHER_PRESS_INTEG_TIM, entry::SLUGCATCHER, "PRESS_INTEG_TIM", slot::SLUGCATCHER_PRESS_INTEG_TIM, 0},
      {entry::SLUGCATCHER_PRESS_DERIV_TIM, entry::SLUGCATCHER, "PRESS_DERIV_TIM", slot::SLUGCATCHER_PRESS_DERIV_TIM, 0},
      {entry::SLUGCATCHER_INITIAL_LIQ_LEVEL, entry::SLUGCATCHER, "INITIAL_LIQ_LEVEL", slot::SLUGCATCHER_INITIAL_LIQ_LEVEL, 0},
      {entry::SLUGCATCHER_INITIAL_GAS_PRESS, entry::SLUGCATCHER, "INITIAL_GAS_PRESS", slot::SLUGCATCHER_INITIAL_GAS_PRESS, 0},
      {entry::SLUGCATCHER_GVALVE_PRESSURE, entry::SLUGCATCHER, "GVALVE_PRESSURE", slot::SLUGCATCHER_GVALVE_PRESSURE, 0},
      {entry::SLUGCATCHER_GVALVE_CV, entry::SLUGCATCHER, "GVALVE_CV", slot::SLUGCATCHER_GVALVE_CV, 0},
      {entry::SLUGCATCHER_LVALVE_PRESSURE, entry::SLUGCATCHER, "LVALVE_PRESSURE", slot::SLUGCATCHER_LVALVE_PRESSURE, 0},
      {entry::SLUGCATCHER_LVALVE_CV, entry::SLUGCATCHER, "LVALVE_CV", slot::SLUGCATCHER_LVALVE_CV, 0},
      {entry::SLUGCATCHER_SC_MODE, entry::SLUGCATCHER, "SC_MODE", slot::SLUGCATCHER_SC_MODE, 35743},
      {entry::SIGNAL_VARIABLE_NAME, entry::SIGNAL_VARIABLE, "NAME", slot::SIGNAL_VARIABLE_NAME, 0},
      {entry::SIGNAL_VARIABLE_DESCRIPTION, entry::SIGNAL_VARIABLE, "DESCRIPTION", slot::SIGNAL_VARIABLE_DESCRIPTION, 0},
      {entry::SIGNAL_VARIABLE_TYPE, entry::SIGNAL_VARIABLE, "TYPE", slot::SIGNAL_VARIABLE_TYPE, 0},
      {entry::SIGNAL_VARIABLE_COMPONENT, entry::SIGNAL_VARIABLE, "COMPONENT", slot::SIGNAL_VARIABLE_COMPONENT, 0},
      {entry::SIGNAL_VARIABLE_LOCATION1, entry::SIGNAL_VARIABLE, "LOCATION1", slot::SIGNAL_VARIABLE_LOCATION1, 0},
      {entry::SIGNAL_VARIABLE_LOCATION2, entry::SIGNAL_VARIABLE, "LOCATION2", slot::SIGNAL_VARIABLE_LOCATION2, 0},
      {entry::SIGNAL_VARIABLE_FORM, entry::SIGNAL_VARIABLE, "FORM", slot::SIGNAL_VARIABLE_FORM, 0},
      {entry::SIGNAL_VARIABLE_VALUES, entry::SIGNAL_VARIABLE, "VALUES", slot::SIGNAL_VARIABLE_VALUES, 0},
      {entry::PIPE_NAME, entry::PIPE, "NAME", slot::PIPE_NAME, 0},
      {entry::PIPE_DESCRIPTION, entry::PIPE, "DESCRIPTION", slot::PIPE_DESCRIPTION, 0},
      {entry::PIPE_FRICFLAG, entry::PIPE, "FRICFLAG", slot::PIPE_FRICFLAG, 0},
      {entry::TRANSIENT_DESCRIPTION, entry::TRANSIENT, "DESCRIPTION", slot::TRANSIENT_DESCRIPTION, 0},
      {entry::TRANSIENT_START_TIME, entry::TRANSIENT, "START_TIME", slot::TRANSIENT_START_TIME, 0},
      {entry::TRANSIENT_END_TIME, entry::TRANSIENT, "END_TIME", slot::TRANSIENT_END_TIME, 0},
      {entry::TRANSIENT_TIMESTEP_MIN, entry::TRANSIENT, "TIMESTEP_MIN", slot::TRANSIENT_TIMESTEP_MIN, 0},
      {entry::TRANSIENT_TIMESTEP_MAX, entry::TRANSIENT, "TIMESTEP_MAX", slot::TRANSIENT_TIMESTEP_MAX, 0},
      {entry::TRANSIENT_RECOV_FACTOR, entry::TRANSIENT, "RECOV_FACTOR", slot::TRANSIENT_RECOV_FACTOR, 0},
      {entry::TRANSIENT_RECOV_INTERVAL, entry::TRANSIENT, "RECOV_INTERVAL", slot::TRANSIENT_RECOV_INTERVAL, 0},
      {entry::TRANSIENT_OUTPUT_INTERVAL, entry::TRANSIENT, "OUTPUT_INTERVAL", slot::TRANSIENT_OUTPUT_INTERVAL, 0},
      {entry::TRANSIENT_MAX_ITS, entry::TRANSIENT, "MAX_ITS", slot::TRANSIENT_MAX_ITS, 0},
      {entry::TRANSIENT_CONV_CRIT, entry::TRANSIENT, "CONV_CRIT", slot::TRANSIENT_CONV_CRIT, 0},
      {entry::TRANSIENT_MAXAUTO, entry::TRANSIENT, "MAXAUTO", slot::TRANSIENT_MAXAUTO, 0},
      {entry::TRANSIENT_MAXVOL, entry::TRANSIENT, "MAXVOL", slot::TRANSIENT_MAXVOL, 0},
      {entry::TRANSIENT_I_ENERGY, entry::TRANSIENT, "I_ENERGY", slot::TRANSIENT_I_ENERGY, 0},
      {entry::TRANSIENT_N_ADINT, entry::TRANSIENT, "N_ADINT", slot::TRANSIENT_N_ADINT, 0},
      {entry::TRANSIENT_AR_FRCT, entry::TRANSIENT, "AR_FRCT", slot::TRANSIENT_AR_FRCT, 0},
      {entry::TRANSIENT_F_IFG, entry::TRANSIENT, "F_IFG", slot::TRANSIENT_F_IFG, 0},
      {entry::TRANSIENT_RX_TRPH, entry::TRANSIENT, "RX_TRPH", slot::TRANSIENT_RX_TRPH, 0},
      {entry::THERMODYNAMIC_MODEL_PHASE_CHANGE, entry::THERMODYNAMIC_MODEL, "PHASE_CHANGE", slot::THERMODYNAMIC_MODEL_PHASE_CHANGE, 0},
      {entry::THERMODYNAMIC_MODEL_CHOKED_FLOW, entry::THERMODYNAMIC_MODEL, "CHOKED_FLOW", slot::THERMODYNAMIC_MODEL_CHOKED_FLOW, 0},
      {entry::INFLOW_NAME, entry::INFLOW, "NAME", slot::INFLOW_NAME, 5749},
      {entry::OUTFLOW_NAME, entry::OUTFLOW, "NAME", slot::OUTFLOW_NAME, 6649},
      {entry::VALVE_NAME, entry::VALVE, "NAME", slot::VALVE_NAME, 24509},
  };
  // Each row makes up to four checks, and each failure message carries the entry id or the name so
  // the bad row can be found.
  for (const Named& n : named) {
    // Compared after trimmed(), so any padding around the stored name does not count.
    EXPECT_EQ(d.EKM_NAME(n.entry).trimmed(), n.name) << n.entry;
    // Membership in the parent's schema list catches an entry that has the right name but sits
    // under another entity.
    EXPECT_TRUE(runtime_child(n.parent, n.entry)) << n.name << " in " << d.EKM_NAME(n.parent).trimmed();
    // The constant must equal the slot the dictionary assigns, so renumbering the dictionary
    // without updating the constants fails here.
    EXPECT_EQ(n.slot, d.EKM_SLOT(n.entry)) << n.name;
    // A stated value of 0 skips this check. Otherwise the constant must also match the literal
    // used elsewhere, for example 4929 for PRESSURE, so a change has to reach both places.
    if (n.stated != 0) {
      EXPECT_EQ(n.slot, n.stated) << n.name;
    }
  }

  // Entity rows have no parent column; their links are checked one by one further down.
  struct Entity {
    int32_t entry;
    const char* name;
    int32_t slot;
    int32_t stated;
  };
  const Entity entities[] = {
      {entry::PROPERTY_ENTRY, "PROPERTY_ENTRY", slot::PROPERTY_ENTRY, 4859},
      {entry::SLUGCATCHER, "SLUGCATCHER", slot::SLUGCATCHER, 35695},
      {entry::SIGNAL_VARIABLE, "SIGNAL_VARIABLE", slot::SIGNAL_VARIABLE, 24769},
      {entry::PIPE, "PIPE", slot::PIPE, 7309},
      {entry::TRANSIENT, "TRANSIENT", slot::TRANSIENT, 18829},
      {entry::THERMODYNAMIC_MODEL, "THERMODYNAMIC_MODEL", slot::THERMODYNAMIC_MODEL, 0},
      {entry::INFLOW, "INFLOW", slot::INFLOW, 5689},
      {entry::OUTFLOW, "OUTFLOW", slot::OUTFLOW, 0},
      {entry::VALVE, "VALVE", slot::VALVE, 24489},
  };
  // Same name, slot and literal checks as for the fields, without the child-list test.
  for (const Entity& e : entities) {
    EXPECT_EQ(d.EKM_NAME(e.entry).trimmed(), e.name);
    EXPECT_EQ(e.slot, d.EKM_SLOT(e.entry)) << e.name;
    if (e.stated != 0) {
      EXPECT_EQ(e.slot, e.stated) << e.name;
    }
  }
  // The parent and child links of the entities themselves, read from the runtime schema: PIPE,
  // TRANSIENT and SLUGCATCHER under PIPELINE, and SIGNAL_VARIABLE under SLUGCATCHER.
  EXPECT_TRUE(runtime_child(entry::PIPELINE, entry::PIPE));
  EXPECT_TRUE(runtime_child(entry::PIPELINE, entry::TRANSIENT));
  EXPECT_TRUE(runtime_child(entry::PIPELINE, entry::SLUGCATCHER));
  EXPECT_TRUE(runtime_child(entry::SLUGCATCHER, entry::SIGNAL_VARIABLE));

  // Schema positions callers start at or compare with.
  EXPECT_EQ(pos::PIPELINE, 21);
  // Fixed literals that callers use to start a search or to compare against.
  EXPECT_EQ(pos::SIGNAL_VARIABLE, 3749);
  EXPECT_EQ(pos::SLUGCATCHER, 5015);
  // Only the SLUGCATCHER position is also tied to the built dictionary, so a shift in the schema
  // shows up here as well as in the literal above.
  EXPECT_EQ(pos::SLUGCATCHER, d.EKM_SCHEMA_POS(entry::SLUGCATCHER));
}

}  // namespace
}  // namespace vtd::keyword
