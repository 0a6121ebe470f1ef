// The property source as the network builder sets it up: the property tables read into
// TAB, or the property-model handler library loaded and configured.
//
// The builder reaches the fluid-properties routines through this one seam, so that tests
// can script their outcomes and the real routines plug in without touching the builder.
// The production form reports code 1 with a message naming each routine that is not part
// of this build, so that a build never goes on as if properties had been set up.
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

/// The property routines of this build. The table reader, the hole filling and the handler
/// loading are not part of it yet: each reports code 1 with a line naming the routine
/// ("NOT AVAILABLE IN THIS BUILD: ..."), so a build never goes on without properties.
/// glb: the instance whose messages name the routines.
class ProductionPropertySetup final : public PropertySetup {
 public:
  explicit ProductionPropertySetup(const GLB_T& glb) : glb_(glb) {}
  int32_t read_tables(PropertyTableArgs& args) override;
  void fill_holes(PropertyTableArgs& args) override;
  int32_t load_handler() override;
  void GXR_CONSTRUCTOR(int32_t) override {}
  void GXR_SETNUMBEROFCOMPONENTS(int32_t) override {}
  void GXR_SETTEMPERATURECONTROLCRITERIA(int64_t, double, int32_t) override {}
  void GXR_SETPRESSURECONTROLCRITERIA(int64_t, double, int32_t) override {}
  void GXR_SETCOMPOSITIONCONTROLCRITERIA(int64_t, double, int32_t) override {}
  void GXR_SETCALCULATEDPHASES(int32_t) override {}
  void GXR_RESETERRORMESSAGE() override;

 private:
  int32_t missing(std::string_view what) const;
  const GLB_T& glb_;
};

}  // namespace vtd::coupling
