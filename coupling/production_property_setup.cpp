#include <string>

#include "coupling/property_setup.h"
#include "interface/messages.h"
#include "status.h"

namespace vtd::coupling {

int32_t ProductionPropertySetup::missing(std::string_view what) const {
  status::raise(status::GENERAL);
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, "NOT AVAILABLE IN THIS BUILD: " + std::string(what), 6, glb_,
                           "     ", 0);
  return status::GENERAL;
}

int32_t ProductionPropertySetup::read_tables(PropertyTableArgs&) {
  return missing("PVT_TABLE_READ (property tables)");
}
void ProductionPropertySetup::fill_holes(PropertyTableArgs&) {}
int32_t ProductionPropertySetup::load_handler() { return missing("LOADGXR (property handler library)"); }
// Reached in every call of a run with property streams, also after a load that failed.
void ProductionPropertySetup::GXR_RESETERRORMESSAGE() {}

}  // namespace vtd::coupling
