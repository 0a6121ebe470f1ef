// The property source as the network builder sets it up: the property tables read into
// TAB, or the property-model handler library loaded and configured.
//
// The builder reaches the fluid-properties routines through this one seam, so that tests
// can script their outcomes and the real routines plug in without touching the builder.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "tab.h"

namespace vtd::coupling {

/// What the table reader works on: the blocks of the instance, the host's message log and
/// the list of table files ("NAME.TAB" or "NAME.TAB,NAME.TWB", blank-padded to 60).
struct PropertyTableArgs {
  GLB_T& glb;
  GEN_T& gen;
  TAB_T& tab;
  CPT_T& cpt;
  intptr_t host_log;
  std::string_view TABNAME;
};

class PropertySetup {
 public:
  virtual ~PropertySetup() = default;

  /// PVT_TABLE_READ: fills TAB from the files of TABNAME in GLB.TEMPDIR. Returns 0, or a
  /// non-zero status when a table could not be read (the builder then fails with 63).
  virtual int32_t read_tables(PropertyTableArgs& args) = 0;
  /// TABLE_HOLES_ALL: fills the exact zeros of the table read last.
  virtual void fill_holes(PropertyTableArgs& args) = 0;

  /// LOADGXR: 0 when the handler library and its companions are loaded and its
  /// procedures resolved; 105..110 otherwise.
  virtual int32_t load_handler() = 0;
  /// The handler calls of the set-up (their statuses are not examined). Called only
  /// after load_handler returned 0, except GXR_RESETERRORMESSAGE (every call of a run
  /// with property streams).
  virtual void GXR_CONSTRUCTOR(int32_t network_id) = 0;
  virtual void GXR_SETNUMBEROFCOMPONENTS(int32_t nc) = 0;
  virtual void GXR_SETTEMPERATURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) = 0;
  virtual void GXR_SETPRESSURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) = 0;
  virtual void GXR_SETCOMPOSITIONCONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) = 0;
  virtual void GXR_SETCALCULATEDPHASES(int32_t nphase) = 0;
  virtual void GXR_RESETERRORMESSAGE() = 0;
};

/// The property routines of this build: the table reader of properties/ and the handler
/// library through LOADGXR and its resolved procedure slots.
class ProductionPropertySetup final : public PropertySetup {
 public:
  int32_t read_tables(PropertyTableArgs& args) override;
  void fill_holes(PropertyTableArgs& args) override;
  int32_t load_handler() override;
  void GXR_CONSTRUCTOR(int32_t network_id) override;
  void GXR_SETNUMBEROFCOMPONENTS(int32_t nc) override;
  void GXR_SETTEMPERATURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) override;
  void GXR_SETPRESSURECONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) override;
  void GXR_SETCOMPOSITIONCONTROLCRITERIA(int64_t setting, double tolerance, int32_t mode) override;
  void GXR_SETCALCULATEDPHASES(int32_t nphase) override;
  void GXR_RESETERRORMESSAGE() override;
};

}  // namespace vtd::coupling
