// Networks for the builder tests: a network file described in JSON, loaded into the
// stand-in host as vtd-run loads it, its arrays allocated as the set-up pass allocates
// them, and the network builder run on it with scripted property routines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "coupling/build_context.h"
#include "coupling/network_builder.h"
#include "host/loader.h"
#include "interface/run_driver.h"
#include "instance.h"
#include "status.h"
#include "support/message_capture.h"

namespace vtd::coupling::test {

using nlohmann::json;

/// The property routines with scripted outcomes; every call is logged.
class ScriptedProperties final : public PropertySetup {
 public:
  int32_t read_code = 0;   ///< result of read_tables
  int32_t load_code = 0;   ///< result of load_handler
  std::vector<std::string> log;
  std::string tabname;     ///< TABNAME of the last table read
  int32_t network_id = 0, nc = 0, nphase = 0;
  int64_t criteria[3] = {};

  int32_t read_tables(PropertyTableArgs& a) override {
    log.push_back("read_tables");
    tabname = std::string(a.TABNAME);
    return read_code;
  }
  void fill_holes(PropertyTableArgs&) override { log.push_back("fill_holes"); }
  int32_t load_handler() override {
    log.push_back("load_handler");
    return load_code;
  }
  void GXR_CONSTRUCTOR(int32_t id) override {
    log.push_back("constructor");
    network_id = id;
  }
  void GXR_SETNUMBEROFCOMPONENTS(int32_t n) override {
    log.push_back("components");
    nc = n;
  }
  void GXR_SETTEMPERATURECONTROLCRITERIA(int64_t s, double, int32_t) override { criteria[0] = s; }
  void GXR_SETPRESSURECONTROLCRITERIA(int64_t s, double, int32_t) override { criteria[1] = s; }
  void GXR_SETCOMPOSITIONCONTROLCRITERIA(int64_t s, double, int32_t) override { criteria[2] = s; }
  void GXR_SETCALCULATEDPHASES(int32_t p) override {
    log.push_back("phases");
    nphase = p;
  }
  void GXR_RESETERRORMESSAGE() override { log.push_back("reset"); }
};

/// A network file: units in host order, connections, boundaries; the rest defaulted.
using Links = std::vector<std::pair<std::string, std::string>>;
inline json network(json units, const Links& links, json boundaries, int phases = 2) {
  json connections = json::array();
  for (const auto& [a, b] : links) connections.push_back(json::array({a, b}));
  json d = {{"network_id", "TST_01"},
            {"phases", phases},
            {"fluid",
             {{"components",
               {{{"name", "methane"}, {"id", 1}, {"molar_mass", 16.0}, {"fraction", 0.5}},
                {{"name", "CO2"}, {"id", 2}, {"molar_mass", 44.0}, {"fraction", 0.5}}}}}},
            {"settings", {{"max_dt", 0.5}, {"min_dt", 0.001}, {"friction_flag", 2}}},
            {"windows", {10}},
            {"initial",
             {{"pressure", 5.0e6}, {"temperature", 300.0}, {"gas_holdup", 0.8}, {"gas_velocity", 3.0},
              {"oil_velocity", 1.0}, {"gas_density", 40.0}, {"oil_density", 700.0}}},
            {"units", units},
            {"connections", connections},
            {"boundaries", boundaries}};
  if (phases == 3) {
    d["initial"]["water_holdup"] = 0.1;
    d["initial"]["water_density"] = 1000.0;
    d["initial"]["water_velocity"] = 0.5;
  }
  return d;
}

inline json pipe(const std::string& name, int cells, double length = 20.0, double diameter = 0.1) {
  return {{"name", name}, {"type", "Pipe"}, {"cells", cells}, {"length", length}, {"diameter", diameter},
          {"roughness", 1e-4}};
}
inline json unit(const std::string& name, const std::string& type, double diameter = 0.1) {
  return {{"name", name}, {"type", type}, {"diameter", diameter}, {"roughness", 2e-4}};
}
inline json inlet(const std::string& at) {
  return {{"at", at}, {"kind", "inlet"}, {"schedule", {{{"pressure", 5.2e6}, {"mass_flow", 3.0}}}}};
}
inline json outlet(const std::string& at) {
  return {{"at", at}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.8e6}, {"temperature", 290.0}}}}};
}

/// One loaded network with an instance allocated for it.
class Net {
 public:
  explicit Net(const json& description) {
    loaded = host::load_network_text(description.dump(), "/fixture", host::Layouts::Any);
    host::apply_window(loaded, 0.0, 10.0);
    capture.attach(*loaded.network);
    rec = std::make_unique<INSTANCE_RECORD>();
  }
  host::Network& host() { return *loaded.network; }
  host::Unit& unit(const std::string& name) {
    for (host::Unit& u : host().units)
      if (u.name == name) return u;
    throw std::runtime_error("no unit " + name);
  }
  void* array() { return host().pipeline.data(); }
  GLB_T& glb() { return rec->GLB; }
  GEN_T& gen() { return rec->GEN; }
  CPTEL_T& comp(int32_t n) { return rec->CPT.CPTEL.at(n); }

  /// The set-up pass before the builder: phases, pipeline array, network arrays.
  void allocate() {
    GLB_T& g = glb();
    g.PPL_ARRAY.base = array();
    g.PPL_ARRAY.elem_len = g.PPL_ARRAY.stride = PPL_ARRAY_T::ELEMENT_BYTES;
    g.PPL_ARRAY.rank = 1;
    g.PPL_ARRAY.extent = static_cast<int64_t>(host().pipeline.size());
    g.PPL_ARRAY.lower_bound = 1;
    g.PPL_ARRAY.flags = PPL_ARRAY_T::DEFINED;
    g.NPHASE = host().run_settings.NPHASE;
    g.THREE_PHASE = g.NPHASE == 3 ? 1 : 0;
    int32_t c[8] = {};
    std::vector<int32_t> cells(host().pipeline.size() + 1);
    PPLCOUNTEACH(array(), &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], cells.data());
    interface::RunCall call(array(), *rec, interface::production_services(), interface::host_window_settings());
    // Valves and swages sit on junction faces: they add no component of their own.
    interface::ALLOCATE_NETWORK(call, {.pipes = c[1], .valves = 0, .swages = 0, .tees = c[4], .separators = c[5],
                                       .inlets = c[6], .outlets = c[7]});
    ASSERT_EQ(status::code(), 0);
  }
  /// One host call's network build.
  void build() {
    CDSINP(rec->HOST_OPTIONS, rec->GLB, rec->GEN, rec->TAB, rec->CPT, array(), props, hooks);
  }
  /// Allocation and a first build that must succeed.
  void build_ok() {
    allocate();
    build();
    ASSERT_EQ(status::code(), 0) << lines();
  }
  std::string lines() const {
    std::string s;
    for (const auto& l : capture.trimmed()) s += l + "\n";
    return s;
  }
  /// Rows of the junction table as written (1 .. NJUNROW - 1).
  std::vector<std::vector<int32_t>> rows() {
    std::vector<std::vector<int32_t>> out;
    for (int32_t r = 1; r < rec->HOST_OPTIONS.NJUNROW; ++r)
      out.push_back({gen().JUN(1, r), gen().JUN(2, r), gen().JUN(3, r), gen().JUN(4, r)});
    return out;
  }
  std::vector<int32_t> order() {
    std::vector<int32_t> out;
    for (int32_t i = 1; i < gen().SYSFIRST(2); ++i) out.push_back(gen().ORDER(i));
    return out;
  }

  host::LoadedNetwork loaded;
  vtd::test::MessageCapture capture;
  std::unique_ptr<INSTANCE_RECORD> rec;
  ScriptedProperties props;
  BuildHooks hooks;
};

/// Every test starts and ends without a stored code.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { status::clear(); }
  void TearDown() override { status::clear(); }
};

}  // namespace vtd::coupling::test
