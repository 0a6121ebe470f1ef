// Whole host calls on the real path: see real_run.h.
#include "support/real_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "apps/handler_fluid.h"
#include "apps/property_tables.h"
#include "apps/run_directory.h"
#include "interface/instance_store.h"
#include "status.h"
#include "vtd.h"

namespace vtd::test {

namespace fs = std::filesystem;
using interface::RunCall;
using interface::StepState;
using nlohmann::json;

// ---- the forwarding services ----

const char* routine_name(Routine r) {
  static constexpr const char* NAMES[] = {"CDSINP", "ICOMP_HOST", "SVSET", "TRPSET", "PREP1D",
                                          "HOUT",   "POST",       "CRSHDP", "RDAUTO", "CDSDMP"};
  const auto k = static_cast<std::size_t>(r);
  return k < std::size(NAMES) ? NAMES[k] : "?";
}

ForwardingServices::ForwardingServices() : real_(interface::production_services()) {}

template <class F>
void ForwardingServices::around(Routine r, RunCall& call, StepState* step, F&& real) {
  const auto k = static_cast<std::size_t>(r);
  ++calls_[k];
  const RoutineHook& h = hooks_[k];
  if (!h.before || h.before(call, step)) real();
  if (h.after) h.after(call, step);
}

void ForwardingServices::CDSINP(RunCall& call) {
  around(Routine::CDSINP, call, nullptr, [&] { real_.CDSINP(call); });
}
void ForwardingServices::ICOMP_HOST(RunCall& call, bool input_done_before) {
  around(Routine::ICOMP_HOST, call, nullptr, [&] { real_.ICOMP_HOST(call, input_done_before); });
}
void ForwardingServices::SVSET(RunCall& call) {
  around(Routine::SVSET, call, nullptr, [&] { real_.SVSET(call); });
}
void ForwardingServices::TRPSET(RunCall& call) {
  around(Routine::TRPSET, call, nullptr, [&] { real_.TRPSET(call); });
}
void ForwardingServices::PREP1D(RunCall& call) {
  around(Routine::PREP1D, call, nullptr, [&] { real_.PREP1D(call); });
}
void ForwardingServices::HOUT(RunCall& call, StepState& step) {
  around(Routine::HOUT, call, &step, [&] { real_.HOUT(call, step); });
}
void ForwardingServices::POST(RunCall& call) {
  around(Routine::POST, call, nullptr, [&] { real_.POST(call); });
}
void ForwardingServices::CRSHDP(RunCall& call) {
  around(Routine::CRSHDP, call, nullptr, [&] { real_.CRSHDP(call); });
}
bool ForwardingServices::RDAUTO(RunCall& call) {
  rdauto_result = false;
  around(Routine::RDAUTO, call, nullptr, [&] { rdauto_result = real_.RDAUTO(call); });
  return rdauto_result;
}
void ForwardingServices::CDSDMP(RunCall& call) {
  around(Routine::CDSDMP, call, nullptr, [&] { real_.CDSDMP(call); });
}

// ---- descriptions ----

json line_description(const LineSpec& spec) {
  json components = json::array({{{"name", "C1"}, {"molar_mass", 16.043}, {"fraction", 0.85}},
                                  {{"name", "C3"}, {"molar_mass", 44.097}, {"fraction", 0.08}},
                                  {{"name", "NC7"}, {"molar_mass", 100.204}, {"fraction", 0.07}}});
  if (spec.phases == 3) components.push_back({{"name", "H2O"}, {"molar_mass", 18.015}, {"fraction", 0.05}});

  json units = json::array();
  for (std::size_t k = 0; k < 2; ++k) {
    json pipe = {{"name", k == 0 ? "P1" : "P2"},
                 {"type", "Pipe"},
                 {"cells", spec.cells[k]},
                 {"length", spec.length[k]},
                 {"diameter", spec.diameter[k]},
                 {"sine", spec.sine[k]},
                 {"origin", json::array({k == 0 ? 0.0 : spec.length[0], 0.0})}};
    if (spec.wall_layers) {
      pipe["insulation"] = json::array(
          {{{"thickness", 0.0127}, {"density", 7850.0}, {"conductivity", 45.0}, {"heat_capacity", 480.0}},
           {{"thickness", 0.05}, {"density", 900.0}, {"conductivity", 0.17}, {"heat_capacity", 1800.0}}});
      pipe["outside"] = {{"temperature", 283.15}, {"htc", 10.0}};
    }
    units.push_back(pipe);
  }

  json boundaries = json::array();
  if (spec.closed) {
    boundaries.push_back({{"at", "P1.left"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}});
    boundaries.push_back({{"at", "P2.right"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}});
  } else {
    boundaries.push_back({{"at", "P1.left"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", spec.mass_flow}}})}});
    boundaries.push_back(
        {{"at", "P2.right"}, {"kind", "outlet"}, {"schedule", json::array({{{"pressure", spec.outlet_pressure}}})}});
  }

  return {{"network_id", spec.id},
          {"phases", spec.phases},
          {"fluid", {{"components", components}}},
          {"settings", spec.settings},
          {"windows", spec.windows},
          {"initial", spec.initial},
          {"units", units},
          {"connections", json::array({json::array({"P1.right", "P2.left"})})},
          {"boundaries", boundaries}};
}

// ---- a run ----

namespace {

/// TEMP and the working directory of the process set for one call, and put back after it.
class CallEnvironment {
 public:
  CallEnvironment(const fs::path& temp, const fs::path& work) {
    if (const char* t = std::getenv("TEMP")) old_temp_ = t;
    std::error_code ec;
    old_work_ = fs::current_path(ec);
    ::setenv("TEMP", temp.c_str(), 1);
    fs::current_path(work, ec);
  }
  ~CallEnvironment() {
    if (old_temp_) ::setenv("TEMP", old_temp_->c_str(), 1);
    else ::unsetenv("TEMP");
    std::error_code ec;
    if (!old_work_.empty()) fs::current_path(old_work_, ec);
  }
  CallEnvironment(const CallEnvironment&) = delete;
  CallEnvironment& operator=(const CallEnvironment&) = delete;

 private:
  std::optional<std::string> old_temp_;
  fs::path old_work_;
};

}  // namespace

RealRun::RealRun(const json& description) {
  try {
    loaded_ = host::load_network_text(description.dump(), ".");
  } catch (const host::LoadError& e) {
    error_ = std::string("description refused: ") + e.what();
    return;
  }
  std::string why;
  const char* tmpdir = std::getenv("TMPDIR");
  sandbox_ = apps::make_run_directory(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : nullptr, why);
  if (sandbox_.empty()) {
    error_ = "sandbox: " + why;
    return;
  }
  run_dir_ = sandbox_ / "run";
  work_dir_ = sandbox_ / "work";
  std::error_code ec;
  fs::create_directory(run_dir_, ec);
  if (!ec) fs::create_directory(work_dir_, ec);
  if (ec) {
    error_ = "sandbox: " + ec.message();
    return;
  }
  try {
    const apps::TablePlan plan = apps::plan_property_tables(loaded_);
    why = apps::provide_property_tables(plan, loaded_.network->id, run_dir_);
  } catch (const host::LoadError& e) {
    why = e.what();
  }
  if (!why.empty()) {
    error_ = "property tables: " + why;
    return;
  }
  messages.attach(*loaded_.network);

  int32_t status = 0;
  VTD_CONSTRUCTOR(&status);  // -1: the store exists already (another run holds it)
  if (status != 0 && status != -1) {
    error_ = "VTD_CONSTRUCTOR status " + std::to_string(status);
    return;
  }
  store_used_ = true;
  VTD_NEW(&instance_, &status);
  if (status != 0) {
    error_ = "VTD_NEW status " + std::to_string(status);
    instance_ = -1;
  }
}

RealRun::~RealRun() {
  int32_t status = 0;
  if (instance_ > 0) VTD_DEALLOCATE(&instance_, &status);
  if (store_used_) VTD_DESTRUCTOR(&status);
  if (loaded_.network) loaded_.network->log = nullptr;
  if (!sandbox_.empty()) (void)apps::remove_run_directory(sandbox_);
}

double RealRun::window_start(std::size_t k) const {
  return k <= 1 ? loaded_.start_time : loaded_.window_ends.at(k - 2);
}

int32_t RealRun::run_window(std::size_t k) {
  if (!error_.empty() || k < 1 || k > windows()) return status::GENERAL;
  host::apply_window(loaded_, window_start(k), window_end(k));
  host::Network& net = *loaded_.network;
  net.clear_writes();
  CallEnvironment env(run_dir_, work_dir_);
  return interface::INTEGRATE(net.pipeline.data(), nullptr, nullptr, nullptr, instance_, services,
                              interface::host_window_settings());
}

int32_t RealRun::run_all() {
  for (std::size_t k = 1; k <= windows(); ++k)
    if (const int32_t code = run_window(k); code != 0) return code;
  return 0;
}

INSTANCE_RECORD& RealRun::record() {
  INSTANCE_RECORD* rec = nullptr;
  if (interface::store().get(instance_, rec) != interface::lifecycle::OK || rec == nullptr) std::abort();
  return *rec;
}

std::vector<std::string> RealRun::run_directory_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(run_dir_, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RealRun::written_outside() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(sandbox_, ec)) {
    const fs::path& p = e.path();
    if (p == run_dir_ || p == work_dir_) continue;
    const auto rel = p.lexically_relative(run_dir_);
    if (!rel.empty() && *rel.begin() != "..") continue;  // inside the run directory
    out.push_back(p.string());
  }
  return out;
}

int RealRun::count_messages(const std::string& text) const {
  int n = 0;
  for (const CapturedLine& l : messages.lines) n += l.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace vtd::test
