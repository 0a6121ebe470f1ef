// A small network for the host-library tests, described once as a network file:
//
//   inlet -> P1 (2 cells) -> V1 -> P2 (2 cells) -> T1 -> outlet
//                                                  |side
//                                                  +-> P3 (1 cell) -> outlet
//
// Cases change one field of the description (like per-case overrides of one input).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/loader.h"

namespace host::test {

inline nlohmann::json base_description() {
  return nlohmann::json::parse(R"({
    "network_id": "TST_01",
    "phases": 2,
    "fluid": {"tables": ["gasoil.tab"]},
    "settings": {"max_dt": 0.5, "min_dt": 0.001},
    "windows": [10, 20],
    "initial": {"pressure": 5.0e6, "temperature": 300.0, "gas_holdup": 0.8,
                "gas_velocity": 3.0, "oil_velocity": 1.0, "gas_density": 40.0, "oil_density": 700.0},
    "units": [
      {"name": "P1", "type": "Pipe", "cells": 2, "length": 100.0, "diameter": 0.3, "origin": [1.5, -2.0],
       "insulation": [{"thickness": 0.01, "density": 7800, "conductivity": 45, "heat_capacity": 480},
                      {"thickness": 0.05, "density": 900, "conductivity": 0.2, "heat_capacity": 1800}],
       "outside": {"temperature": 280.0, "htc": 12.0},
       "initial": {"pressure": [5.0e6, 4.9e6]}},
      {"name": "V1", "type": "Valve", "diameter": 0.1},
      {"name": "P2", "type": "Pipe", "cells": 2, "length": 50.0, "diameter": 0.3},
      {"name": "T1", "type": "TJunction", "diameter": 0.3, "side": {"diameter": 0.2}},
      {"name": "P3", "type": "Pipe", "cells": 1, "length": 10.0, "diameter": 0.2}
    ],
    "connections": [["P1.right", "V1.left"], ["V1.right", "P2.left"], ["P2.right", "T1.left"],
                    ["T1.side", "P3.left"]],
    "boundaries": [
      {"at": "P1.left", "kind": "inlet",
       "schedule": [{"time": 0, "pressure": 5.1e6, "mass_flow": 2.0},
                    {"time": 20, "pressure": 5.3e6, "mass_flow": 4.0}]},
      {"at": "T1.right", "kind": "outlet", "schedule": [{"pressure": 4.8e6}]},
      {"at": "P3.right", "kind": "outlet", "schedule": [{"pressure": 4.7e6}]}
    ]
  })");
}

/// The same network with its fluid given by its components instead of table files.
inline nlohmann::json composition_description() {
  nlohmann::json d = base_description();
  d["fluid"] = nlohmann::json::parse(R"({"components": [
      {"name": "methane", "id": 1, "molar_mass": 16.043, "fraction": 0.5},
      {"name": "propane", "id": 3, "molar_mass": 44.097, "fraction": 0.5}]})");
  return d;
}

/// The fixture with a pipe P4 (2 cells, 0.3 m) between T1.right and its outlet. The engine
/// comes to T1 from its left end, so in the fixture itself T1 leads on to no unit of its
/// own beyond a main end while its side starts P3: the engine cannot solve that tee's cell,
/// and the loader refuses such a file. P4 makes a network the engine runs.
inline nlohmann::json engine_description(nlohmann::json d = base_description()) {
  d["units"].push_back({{"name", "P4"}, {"type", "Pipe"}, {"cells", 2}, {"length", 50.0}, {"diameter", 0.3}});
  d["connections"].push_back({"T1.right", "P4.left"});
  d["boundaries"][1]["at"] = "P4.right";
  return d;
}

/// The host objects of a description, in any layout the host's description can hold: the
/// tests of the host and of the network build take the fixture as it is.
inline LoadedNetwork load(const nlohmann::json& description) {
  return load_network_text(description.dump(), "/fixture", Layouts::Any);
}

}  // namespace host::test
