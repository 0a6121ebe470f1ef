// Small networks for the results-writer tests: a host description read from a network
// file text (the stand-in host), and the engine's component records filled by hand the way
// the network builder leaves them (component numbers in the settings objects, junctions,
// cells and faces), with a distinct state in every cell and face so that a value in the
// host tells which record it came from.
//
// Numbering as the builder does it: boundary components first (unit by unit; first, last,
// side element; inlet before outlet), then pipes, tees and separators in host order; a
// valve or swage carries the number of the component on its left.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "coupling/model_settings.h"
#include "host/loader.h"
#include "host/test_hooks.h"
#include "instance.h"
#include "status.h"
#include "support/message_capture.h"

namespace vtd::test {

/// A network description with the given units, connections and boundaries.
inline nlohmann::json network_text(int phases, const nlohmann::json& units, const nlohmann::json& connections,
                                   const nlohmann::json& boundaries) {
  nlohmann::json j = nlohmann::json::parse(R"({
    "network_id": "WRT_01",
    "fluid": {"tables": ["gasoil.tab"]},
    "settings": {"max_dt": 0.5, "min_dt": 0.001},
    "windows": [10],
    "initial": {"pressure": 5.0e6, "temperature": 300.0, "gas_holdup": 0.8,
                "gas_velocity": 3.0, "oil_velocity": 1.0, "gas_density": 40.0, "oil_density": 700.0}
  })");
  j["phases"] = phases;
  if (phases == 3) j["fluid"]["tables"] = {"gasoil.tab", "water.twb"};
  j["units"] = units;
  j["connections"] = connections;
  j["boundaries"] = boundaries;
  return j;
}

/// Turns the set-call log of the stand-in host on for the life of the object, with no
/// injected failure; everything is off again afterwards.
struct HostCallLog {
  HostCallLog() {
    host::testing::call_hooks().reset();
    host::testing::call_hooks().logging = true;
  }
  ~HostCallLog() { host::testing::call_hooks().reset(); }
  HostCallLog(const HostCallLog&) = delete;
  HostCallLog& operator=(const HostCallLog&) = delete;
  std::vector<host::testing::SetCall>& calls() { return host::testing::call_hooks().log; }
  void clear() { calls().clear(); }
};

/// The host network, the instance record and the captured message log of one test.
class WriterFixture {
 public:
  explicit WriterFixture(const nlohmann::json& description, int32_t nfluidcomp = 0, int32_t nstream = 0)
      : loaded(host::load_network_text(description.dump(), "/fixture", host::Layouts::Any)),
        net(*loaded.network),
        nfluidcomp_(nfluidcomp),
        nstream_(nstream) {
    status::clear();
    capture.attach(net);
    build_into(*rec);
  }
  ~WriterFixture() { status::clear(); }

  /// Fills the run-control words, numbers the components and fills the records of an
  /// instance record (this fixture's own, or one a host call set up) as the builder would.
  void build_into(INSTANCE_RECORD& target) {
    r_ = &target;
    GLB_T& glb = r_->GLB;
    glb.NPHASE = net.nphase;
    glb.THREE_PHASE = net.nphase == 3 ? 1 : 0;
    glb.NFLUIDCOMP = nfluidcomp_;
    glb.NSTREAM = nstream_;
    glb.DT_WANTED = 0.25;
    glb.PPL_ARRAY.base = net.pipeline.data();
    glb.PPL_ARRAY.elem_len = PPL_ARRAY_T::ELEMENT_BYTES;
    glb.PPL_ARRAY.rank = 1;
    glb.PPL_ARRAY.extent = static_cast<int64_t>(net.pipeline.size());
    glb.PPL_ARRAY.stride = PPL_ARRAY_T::ELEMENT_BYTES;
    glb.PPL_ARRAY.lower_bound = 1;
    glb.PPL_ARRAY.flags = PPL_ARRAY_T::DEFINED;
    number();
    equip();
    fill_state();
  }

  host::LoadedNetwork loaded;
  host::Network& net;
  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  MessageCapture capture;

  GLB_T& glb() { return rec->GLB; }
  CPT_T& cpt() { return rec->CPT; }
  CPTEL_T& comp(int32_t n) { return r_->CPT.CPTEL(n); }
  void* array() { return net.pipeline.data(); }

  host::Unit& unit(const std::string& name) {
    for (host::Unit& u : net.units)
      if (u.name == name) return u;
    ADD_FAILURE() << "no unit " << name;
    return net.units.front();
  }
  int32_t comp_of(const std::string& name) { return unit(name).settings->COMPONENT_NUMBER; }
  CPTEL_T& comp(const std::string& name) { return comp(comp_of(name)); }
  /// Component of the boundary record at an element.
  int32_t comp_of_boundary(const host::ChainElement* e) {
    return resolve(e->boundary->model_ref).COMPONENT_NUMBER;
  }
  /// The main-chain element at 1-based position i of a unit, or its side element.
  host::ChainElement* main(const std::string& name, int i) { return unit(name).main.at(static_cast<std::size_t>(i - 1)); }
  host::ChainElement* side(const std::string& name) { return unit(name).side.at(0); }
  intptr_t uoh(const std::string& name) { return reinterpret_cast<intptr_t>(&unit(name)); }

  static coupling::MODEL_SETTINGS& resolve(intptr_t reference) {
    return *reinterpret_cast<host::SettingsRef*>(reference)->object;
  }

 private:
  struct End {
    host::Unit* unit;
    host::EndKind end;
  };
  static int index(host::EndKind e) { return static_cast<int>(e); }
  static End end_of(host::ChainElement* e) {
    host::Unit* u = e->unit;
    if (e->chain == host::SIDE_CHAIN) return {u, host::EndKind::Side};
    return {u, e == u->main.front() ? host::EndKind::Left : host::EndKind::Right};
  }
  int point(host::Unit* u, host::EndKind e) {
    const auto key = std::make_pair(u, index(e));
    auto it = points_.find(key);
    if (it != points_.end()) return it->second;
    const int p = static_cast<int>(parent_.size());
    parent_.push_back(p);
    points_[key] = p;
    return p;
  }
  int find(int p) {
    int& up = parent_[static_cast<std::size_t>(p)];
    return up == p ? p : up = find(up);
  }
  void join(int a, int b) { parent_[static_cast<std::size_t>(find(a))] = find(b); }

  void associate(coupling::MODEL_SETTINGS& s, int32_t n) { coupling::MODEL_ASSOCIATE_COMPONENT(s, n); }

  void number() {
    int32_t n = 0;
    struct BoundaryComp {
      int32_t n;
      host::Unit* unit;
      host::EndKind end;
    };
    std::vector<BoundaryComp> boundaries;
    std::vector<std::pair<int32_t, const char*>> types;
    for (host::Unit& u : net.units) {
      std::vector<std::pair<host::ChainElement*, host::EndKind>> ends = {{u.main.front(), host::EndKind::Left},
                                                                         {u.main.back(), host::EndKind::Right}};
      if (!u.side.empty()) ends.emplace_back(u.side.back(), host::EndKind::Side);
      for (auto [e, end] : ends) {
        if (e->boundary == nullptr) continue;
        for (const bool inlet : {true, false}) {
          if ((inlet ? e->boundary->inlet : e->boundary->outlet) != 0) continue;
          ++n;
          associate(resolve(e->boundary->model_ref), n);
          types.emplace_back(n, inlet ? "FILL " : "BREAK");
          boundaries.push_back({n, &u, end});
        }
      }
    }
    for (host::Unit& u : net.units) {
      if (u.type == host::UnitType::Valve || u.type == host::UnitType::Swage) continue;
      ++n;
      associate(*u.settings, n);
      const char* type = u.type == host::UnitType::Pipe ? "PIPE " : u.type == host::UnitType::TJunction ? "TEE  " : "SEPAR";
      types.emplace_back(n, type);
    }
    for (host::Unit& u : net.units) {
      if (u.type != host::UnitType::Valve && u.type != host::UnitType::Swage) continue;
      host::ChainElement* left = u.across[index(host::EndKind::Left)];
      associate(*u.settings, left->unit->settings->COMPONENT_NUMBER);
    }
    r_->GLB.NCOMP = n;
    r_->CPT.CPTEL.allocate(n);
    for (auto [k, type] : types) {
      comp(k).NUMCMP = k;
      comp(k).CTYPE.assign(type);
    }

    // Junctions: the points that connections, valves, swages and boundaries join.
    for (host::Unit& u : net.units) {
      for (host::EndKind e : {host::EndKind::Left, host::EndKind::Right, host::EndKind::Side}) {
        host::ChainElement* across = u.across[index(e)];
        if (across == nullptr) continue;
        const End other = end_of(across);
        join(point(&u, e), point(other.unit, other.end));
      }
      if (u.type == host::UnitType::Valve || u.type == host::UnitType::Swage)
        join(point(&u, host::EndKind::Left), point(&u, host::EndKind::Right));
    }
    std::map<int, int32_t> junction_of_root;
    auto junction = [&](host::Unit* u, host::EndKind e) {
      const int root = find(point(u, e));
      auto it = junction_of_root.find(root);
      if (it != junction_of_root.end()) return it->second;
      const auto j = static_cast<int32_t>(junction_of_root.size()) + 1;
      junction_of_root[root] = j;
      return j;
    };
    for (host::Unit& u : net.units) {
      if (u.type == host::UnitType::Valve || u.type == host::UnitType::Swage) continue;
      CPTEL_T& c = comp(u.settings->COMPONENT_NUMBER);
      c.JUNL = junction(&u, host::EndKind::Left);
      c.JUNR = junction(&u, host::EndKind::Right);
      if (!u.side.empty()) c.JUNS = junction(&u, host::EndKind::Side);
    }
    for (const BoundaryComp& b : boundaries) comp(b.n).JUNL = junction(b.unit, b.end);
    r_->GLB.NJUN = static_cast<int32_t>(junction_of_root.size());
  }

  void equip() {
    const int32_t nph = r_->GLB.NPHASE;
    for (host::Unit& u : net.units) {
      if (u.type == host::UnitType::Valve || u.type == host::UnitType::Swage) continue;
      CPTEL_T& c = comp(u.settings->COMPONENT_NUMBER);
      const bool tee = u.type != host::UnitType::Pipe;
      const int32_t cells = tee ? 2 : static_cast<int32_t>(u.main.size() / 2);
      ASSERT_EQ(CPT_CELL_ALLOC(cells, c, nph), 0);
      c.NCELL = c.NCELLA = cells;
      const host::ChainElement* layers_from = u.main.front();
      if (tee) {
        c.ICSIDE = c.ISIDE = 1;
        c.IOPT23 = 0;
        for (CPTCELL_T& cell : c.CELLS) cell.ICMARK = -1;
        if (u.across[0] != nullptr) layers_from = u.across[0];
      }
      c.NWALL = c.NWALL2 = static_cast<int32_t>(layers_from->insulation->layers().size()) + 1;
    }
    for (int32_t n = 1; n <= r_->GLB.NCOMP; ++n) {
      CPTEL_T& c = comp(n);
      if (!(c.CTYPE == "FILL ") && !(c.CTYPE == "BREAK")) continue;
      ASSERT_EQ(CPT_BOUNDARY_ALLOC(1, c, nph), 0);
      c.NCELL = 0;
      c.NCELLA = 1;
      if (c.CTYPE == "BREAK") {
        c.CREAL(creal::TBRK) = 290.0 + n;
        c.CFLUX(cflux::ALPBRK) = 0.9;
      }
    }
    // The component water records of a three-phase run (the set-up pass allocates them).
    for (int32_t n = 1; n <= r_->GLB.NCOMP && nph == 3; ++n) {
      ASSERT_EQ(comp(n).PHASE3.allocate(), 0);
      comp(n).PHASE3->OILBRK = 0.07;
    }
  }

 public:
  /// A distinct state in every record: quantity q of cell i of component n takes a value
  /// built from the tag 100 n + i, so that each written value names its source.
  static double tag(int32_t n, int32_t i) { return 100.0 * n + i; }

  void fill_cell(CPTCELL_T& c, double t) {
    const int32_t nc = r_->GLB.NFLUIDCOMP;
    c.P(2) = 4.0e6 + t;
    c.ALP(2) = 0.5 + t * 1e-5;
    c.ARV(2) = 20.0 + t * 1e-3;
    c.ARL(2) = 300.0 + t * 1e-3;
    c.ROV(2) = 40.0 + t * 1e-3;
    c.ROL(2) = 700.0 + t * 1e-3;
    c.TV(2) = 300.0 + t * 1e-3;
    c.TL(2) = 299.0 + t * 1e-3;
    c.XL = 0.6 + t * 1e-5;
    c.PROP(6) = 1e-5 * (1.0 + t * 1e-3);
    c.PROP(7) = 1e-6 * (1.0 + t * 1e-3);
    c.PROP(21) = 1e-7 * (1.0 + t * 1e-3);
    for (int32_t j = 1; j <= WALL_NODES; ++j) c.TWN(j) = 280.0 + t * 1e-2 + j;
    if (c.PHASE3.allocated()) {
      c.PHASE3->OILALP(2) = 0.3 - t * 1e-6;
      c.PHASE3->ALPW = 0.2 - t * 1e-6;
      c.PHASE3->TWAT(2) = 298.0 + t * 1e-3;
      c.PHASE3->ROWAT(2) = 1000.0 + t * 1e-3;
      c.PHASE3->ARW(2) = 200.0 + t * 1e-3;
    }
    if (nc > 0) {
      Fmat<double>* arrays[6] = {&c.STRCONC, &c.GASCONC, &c.OILCONC, &c.STRMCONC, &c.GASMCONC, &c.OILMCONC};
      for (int a = 0; a < 6; ++a) {
        arrays[a]->allocate(nc, 2);
        for (int32_t k = 1; k <= nc; ++k) (*arrays[a])(k, 2) = 0.01 * (a + 1) + 1e-4 * k + t * 1e-7;
      }
      if (c.PHASE3.allocated()) {
        c.PHASE3->WATCONC.allocate(nc, 2);
        c.PHASE3->WATMCONC.allocate(nc, 2);
        for (int32_t k = 1; k <= nc; ++k) {
          c.PHASE3->WATCONC(k, 2) = 0.07 + 1e-4 * k + t * 1e-7;
          c.PHASE3->WATMCONC(k, 2) = 0.08 + 1e-4 * k + t * 1e-7;
        }
      }
    }
  }

  void fill_face(CPTFACE_T& f, double t) {
    f.VV(2) = 3.0 + t * 1e-3;
    f.VL(2) = 1.0 + t * 1e-3;
    f.DVVDP = 1e-4 * (1.0 + t * 1e-3);
    f.DVLDP = 2e-4 * (1.0 + t * 1e-3);
    f.FA = 0.07 + t * 1e-5;
    f.HD = 0.3 + t * 1e-5;
    if (f.PHASE3.allocated()) {
      f.PHASE3->VW(2) = 0.5 + t * 1e-3;
      f.PHASE3->DVWDP = 3e-4 * (1.0 + t * 1e-3);
    }
  }

  void fill_state() {
    for (int32_t n = 1; n <= r_->GLB.NCOMP; ++n) {
      CPTEL_T& c = comp(n);
      for (int32_t i = 1; i <= c.CELLS.size(); ++i) fill_cell(c.CELLS(i), tag(n, i));
      for (int32_t i = 1; i <= c.FACES.size(); ++i) fill_face(c.FACES(i), tag(n, i) + 50.0);
    }
  }

 private:
  int32_t nfluidcomp_ = 0;
  int32_t nstream_ = 0;
  INSTANCE_RECORD* r_ = nullptr;
  std::map<std::pair<host::Unit*, int>, int> points_;
  std::vector<int> parent_;
};

}  // namespace vtd::test
