// The property routines a build uses: the table reader and hole filling of properties/, the
// handler library loaded through LOADGXR and called through its resolved slots.
#include <bit>
#include <string_view>

#include "coupling/property_setup.h"
#include "properties/gxr.h"
#include "properties/pvt_tables.h"

namespace vtd::coupling {

namespace {

properties::GxrSlots& slots() noexcept { return properties::GXR_LIBRARIES().slots; }

}  // namespace

int32_t ProductionPropertySetup::read_tables(PropertyTableArgs& a) {
  // The reader's messages name the current component, when there is one.
  std::string_view type = "UNKNOWN";
  int32_t number = -1;
  if (a.cpt.CURRENT >= 1 && a.cpt.CURRENT <= a.cpt.CPTEL.size()) {
    const CPTEL_T& c = a.cpt.CPTEL(a.cpt.CURRENT);
    type = c.CTYPE.view();
    number = c.NUMCMP;
  }
  return properties::PVT_TABLE_READ({a.glb, a.gen.QUIET_LOAD != 0, a.tab, type, number, a.host_log, a.TABNAME});
}

void ProductionPropertySetup::fill_holes(PropertyTableArgs& a) { properties::TABLE_HOLES_ALL(a.tab); }

int32_t ProductionPropertySetup::load_handler() { return properties::LOADGXR(); }

void ProductionPropertySetup::GXR_CONSTRUCTOR(int32_t network_id) { slots().GATRIX_mp_GXR_CONSTRUCTOR(&network_id); }

void ProductionPropertySetup::GXR_SETNUMBEROFCOMPONENTS(int32_t nc) {
  int32_t status = 0;
  slots().GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&nc, &status);
}

// The host keeps each criterion as an 8-byte word that the handler takes by reference as
// a REAL(8): the same eight bytes, read as a double.
void ProductionPropertySetup::GXR_SETTEMPERATURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) {
  const double criterion = std::bit_cast<double>(setting);
  int32_t status = 0;
  slots().GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA(&criterion, &tolerance, &mode, &status);
}

void ProductionPropertySetup::GXR_SETPRESSURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) {
  const double criterion = std::bit_cast<double>(setting);
  int32_t status = 0;
  slots().GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA(&criterion, &tolerance, &mode, &status);
}

void ProductionPropertySetup::GXR_SETCOMPOSITIONCONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) {
  const double criterion = std::bit_cast<double>(setting);
  int32_t status = 0;
  slots().GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA(&criterion, &tolerance, &mode, &status);
}

void ProductionPropertySetup::GXR_SETCALCULATEDPHASES(int32_t nphase) {
  int32_t status = 0;
  slots().GATRIX_mp_GXR_SETCALCULATEDPHASES(&nphase, &status);
}

// Reached at every call of a run with property streams, also after a load that failed:
// only a resolved slot is called.
void ProductionPropertySetup::GXR_RESETERRORMESSAGE() {
  if (auto* reset = slots().GATRIX_mp_GXR_RESETERRORMESSAGE) reset();
}

}  // namespace vtd::coupling
