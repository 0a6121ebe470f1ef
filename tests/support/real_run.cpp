// Whole host calls on the real path: see real_run.h.
#include "support/real_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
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
  // The names follow the order of the Routine enumerators, so a routine's value indexes its name
  // directly; COUNT or any value past the table gives "?".
  static constexpr const char* NAMES[] = {"CDSINP", "ICOMP_HOST", "SVSET", "TRPSET", "PREP1D",
                                          "HOUT",   "POST",       "CRSHDP", "RDAUTO", "CDSDMP"};
  const auto k = static_cast<std::size_t>(r);
  return k < std::size(NAMES) ? NAMES[k] : "?";
}

// real_ is bound once, here, to the production services, and every override below forwards to it
// through around().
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
  // Only HOUT passes a step state to its hooks; every other routine passes null.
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
/// Holdups of every cell an update recovers (a pipe's or valve's cells, a tee's or
/// separator's main-line cell) within [0, 1] and adding up to 1, and a finite positive
/// pressure, after an update the step keeps.
static void check_state_invariants(RunCall& call) {
  // Checks are skipped unless the update ran in NORMAL mode and neither POST nor the global status
  // reported a failure. Only then is the state expected to be whole.
  INSTANCE_RECORD& rec = call.rec;
  if (rec.GLB.update_mode() != AttemptMode::NORMAL || call.POST_FAILED != 0 || status::failed()) return;
  const bool three = rec.GLB.THREE_PHASE != 0;
  // The component loop stops at the smaller of NCOMP and the allocated array, so a count larger
  // than the storage never indexes past it.
  for (int32_t n = 1; n <= std::min(rec.GLB.NCOMP, rec.CPT.CPTEL.size()); ++n) {
    const CPTEL_T& c = rec.CPT.CPTEL(n);
    // The type words are compared with their trailing blanks as stored, five characters each, such
    // as "TEE  ".
    if (!(c.CTYPE == "PIPE " || c.CTYPE == "VALVE" || c.CTYPE == "TEE  " || c.CTYPE == "SEPAR")) continue;
    const bool branched = c.CTYPE == "TEE  " || c.CTYPE == "SEPAR";
    // Tees and separators are checked only over their NCMAIN main-line cells, and pipes and valves
    // over NCELL. Both counts are clipped to the allocated cells.
    const int32_t last = std::min(branched ? c.NCMAIN() : c.NCELL, c.CELLS.size());
    for (int32_t i = 1; i <= last; ++i) {
      const CPTCELL_T& x = c.CELLS(i);
      const double gas = x.ALP(2);
      // In two phases oil is taken as 1 - gas and water as 0, so the sum test passes up to
      // rounding. There, only the range and pressure tests can fail.
      const double oil = three ? x.PHASE3->OILALP(2) : 1.0 - gas;
      const double water = three ? x.PHASE3->ALPW : 0.0;
      // Each holdup may stray 1e-12 outside [0, 1], and the sum may stray 1e-9 from 1. For
      // example, gas 0.9, oil 0.1 and water 0 pass.
      const bool inside = gas >= -1e-12 && gas <= 1.0 + 1e-12 && oil >= -1e-12 && oil <= 1.0 + 1e-12 &&
                          water >= -1e-12 && water <= 1.0 + 1e-12;
      const bool whole = std::abs(gas + oil + water - 1.0) <= 1e-9;
      const bool pressure = std::isfinite(x.P(2)) && x.P(2) > 0.0;
      // ADD_FAILURE records the fault without stopping the test, so every offending cell of the
      // step is reported.
      if (!inside || !whole || !pressure)
        ADD_FAILURE() << "after the update of step " << rec.GLB.NSTEP << " at t " << rec.GLB.TIMET << ": " << c.CTYPE.view()
                      << " " << c.NUMCMP << " cell " << i << " holds gas " << gas << ", oil " << oil << ", water "
                      << water << " (sum - 1 = " << gas + oil + water - 1.0 << "), pressure " << x.P(2);
    }
  }
}

void ForwardingServices::POST(RunCall& call) {
  around(Routine::POST, call, nullptr, [&] { real_.POST(call); });
  // The check runs after around(), so it sees the record as any POST `after` hook left it. It also
  // runs when a `before` hook skipped the production POST.
  check_state_invariants(call);
}
void ForwardingServices::CRSHDP(RunCall& call) {
  around(Routine::CRSHDP, call, nullptr, [&] { real_.CRSHDP(call); });
}
bool ForwardingServices::RDAUTO(RunCall& call) {
  // The reset makes a skipped RDAUTO report false unless an `after` hook sets rdauto_result
  // itself.
  rdauto_result = false;
  around(Routine::RDAUTO, call, nullptr, [&] { rdauto_result = real_.RDAUTO(call); });
  return rdauto_result;
}
void ForwardingServices::CDSDMP(RunCall& call) {
  around(Routine::CDSDMP, call, nullptr, [&] { real_.CDSDMP(call); });
}

// ---- descriptions ----

json line_description(const LineOptions& options) {
  // Methane with enough heavier ends to condense; water beside them in three phases.
  const double water = options.phases == 3 ? 0.05 : 0.0;
  // The fractions add up to 1 in both cases: 0.85 + 0.08 + 0.07 in two phases, and 0.80 + 0.08 +
  // 0.07 + 0.05 with water in three.
  json components = json::array({{{"name", "C1"}, {"molar_mass", 16.043}, {"fraction", 0.85 - water}},
                                  {{"name", "C3"}, {"molar_mass", 44.097}, {"fraction", 0.08}},
                                  {{"name", "NC7"}, {"molar_mass", 100.204}, {"fraction", 0.07}}});
  if (options.phases == 3) components.push_back({{"name", "H2O"}, {"molar_mass", 18.015}, {"fraction", water}});

  json units = json::array();
  for (std::size_t k = 0; k < 2; ++k) {
    // P2's origin is placed at x = length[0], so it begins where P1 ends. With the default
    // lengths, P2 spans x from 1000 m to 2000 m.
    json pipe = {{"name", k == 0 ? "P1" : "P2"},
                 {"type", "Pipe"},
                 {"cells", options.cells[k]},
                 {"length", options.length[k]},
                 {"diameter", options.diameter[k]},
                 {"sine", options.sine[k]},
                 {"origin", json::array({k == 0 ? 0.0 : options.length[0], 0.0})}};
    if (options.wall_layers) {
      // Two wall layers are listed, each with its thickness, density, conductivity and heat
      // capacity, together with a fixed outside temperature and heat transfer coefficient.
      pipe["insulation"] = json::array(
          {{{"thickness", 0.0127}, {"density", 7850.0}, {"conductivity", 45.0}, {"heat_capacity", 480.0}},
           {{"thickness", 0.05}, {"density", 900.0}, {"conductivity", 0.17}, {"heat_capacity", 1800.0}}});
      pipe["outside"] = {{"temperature", 283.15}, {"htc", 10.0}};
    }
    units.push_back(pipe);
  }

  json boundaries = json::array();
  // A closed line has inlets at both ends with a single zero mass flow schedule entry. An open
  // line feeds P1.left and holds P2.right at the outlet pressure.
  if (options.closed) {
    boundaries.push_back({{"at", "P1.left"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}});
    boundaries.push_back({{"at", "P2.right"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}});
  } else {
    boundaries.push_back({{"at", "P1.left"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", options.mass_flow}}})}});
    boundaries.push_back(
        {{"at", "P2.right"}, {"kind", "outlet"}, {"schedule", json::array({{{"pressure", options.outlet_pressure}}})}});
  }

  // The single connection joins P1's right end to P2's left end, which makes the two pipes one
  // line.
  return {{"network_id", options.id},
          {"phases", options.phases},
          {"fluid", {{"components", components}}},
          {"settings", options.settings},
          {"windows", options.windows},
          {"initial", options.initial},
          {"units", units},
          {"connections", json::array({json::array({"P1.right", "P2.left"})})},
          {"boundaries", boundaries}};
}

// ---- the state of an instance ----

namespace {

void add_levels(std::vector<StateValue>& out, const std::string& at, const char* name, const Lev2<double>& q) {
  // Each two-level quantity becomes two entries, "name(1)" and "name(2)". The integer overload
  // converts to double, so all entries compare as doubles.
  out.push_back({at + name + "(1)", q(1)});
  out.push_back({at + name + "(2)", q(2)});
}
void add_levels(std::vector<StateValue>& out, const std::string& at, const char* name, const Lev2<int32_t>& q) {
  out.push_back({at + name + "(1)", static_cast<double>(q(1))});
  out.push_back({at + name + "(2)", static_cast<double>(q(2))});
}
template <class A>
void add_words(std::vector<StateValue>& out, const std::string& at, const char* name, const A& a, int32_t n) {
  // Array words are named "name#k" with k counted from 1, matching the 1-based accessors.
  for (int32_t k = 1; k <= n; ++k) out.push_back({at + name + "#" + std::to_string(k), static_cast<double>(a(k))});
}

// The prefix holds the component number and its type word with any trailing blanks, for example "1
// PIPE  ".
std::string component_place(const CPTEL_T& c, int32_t n) { return std::to_string(n) + " " + c.CTYPE.str() + " "; }

void add_face_flags(std::vector<StateValue>& out, const std::string& at, const CPTFACE_T& f) {
  // Flag entries always come in the same order: the FFLAG words, then REGFLG, then IUPW only when
  // the face has three-phase storage.
  for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k)
    out.push_back({at + "FFLAG#" + std::to_string(k), static_cast<double>(f.FFLAG(k))});
  add_words(out, at, "REGFLG", f.REGFLG, REGIME_FLAGS);
  if (f.PHASE3.allocated()) add_levels(out, at, "IUPW", f.PHASE3->IUPW);
}

}  // namespace

// The record is flattened in a fixed order: component by component, cells before faces, and fields
// in the order listed. Two records of the same layout therefore yield vectors that line up index
// by index, which the comparisons below rely on. The result is empty when no component array is
// allocated.
std::vector<StateValue> cell_and_face_fields(INSTANCE_RECORD& rec) {
  std::vector<StateValue> out;
  if (!rec.CPT.CPTEL.allocated()) return out;
  for (int32_t n = 1; n <= std::min(rec.GLB.NCOMP, rec.CPT.CPTEL.size()); ++n) {
    const CPTEL_T& c = rec.CPT.CPTEL(n);
    const std::string comp = component_place(c, n);
    // Unlike the invariant check, every allocated cell and face is taken here, not only NCELL or
    // NCMAIN of them.
    for (int32_t i = 1; i <= c.CELLS.size(); ++i) {
      const CPTCELL_T& x = c.CELLS(i);
      const std::string at = comp + "cell " + std::to_string(i) + " ";
      for (const auto& [name, q] : {std::pair{"ALP", &x.ALP}, {"AREL", &x.AREL}, {"AREV", &x.AREV}, {"ARL", &x.ARL},
                                    {"ARV", &x.ARV}, {"UL", &x.UL}, {"UV", &x.UV}, {"HIL", &x.HIL}, {"HIV", &x.HIV},
                                    {"HLV", &x.HLV}, {"P", &x.P}, {"ROL", &x.ROL}, {"ROV", &x.ROV}, {"TL", &x.TL},
                                    {"TV", &x.TV}})
        add_levels(out, at, name, *q);
      for (const auto& [name, v] :
           {std::pair{"ALPST", x.ALPST}, {"THKL", x.THKL}, {"CPL", x.CPL}, {"CPV", x.CPV}, {"THKV", x.THKV},
            {"GAM", x.GAM}, {"GAMT", x.GAMT}, {"ML", x.ML}, {"MLO", x.MLO}, {"RHS", x.RHS}, {"ROM", x.ROM},
            {"SIG", x.SIG}, {"DP", x.DP}, {"XL", x.XL}, {"VISL", x.VISL}, {"VISV", x.VISV}, {"HOL", x.HOL},
            {"TOL", x.TOL}})
        out.push_back({at + name, v});
      add_words(out, at, "TWN", x.TWN, WALL_NODES);
      add_words(out, at, "TWO", x.TWO, WALL_NODES);
      // PROP takes its word count from the array's own size, while TWN and TWO take the fixed
      // WALL_NODES.
      add_words(out, at, "PROP", x.PROP, x.PROP.size());
      if (x.PHASE3.allocated()) {
        const CPTCELL_PHASE3_T& w = *x.PHASE3;
        for (const auto& [name, q] : {std::pair{"OILALP", &w.OILALP}, {"AREW", &w.AREW}, {"ARW", &w.ARW},
                                      {"TWAT", &w.TWAT}, {"ROWAT", &w.ROWAT}, {"UWAT", &w.UWAT}})
          add_levels(out, at, name, *q);
        out.push_back({at + "OILALPST", w.OILALPST});
      }
    }
    for (int32_t i = 1; i <= c.FACES.size(); ++i) {
      const CPTFACE_T& f = c.FACES(i);
      const std::string at = comp + "face " + std::to_string(i) + " ";
      for (const auto& [name, q] : {std::pair{"VL", &f.VL}, {"VLT", &f.VLT}, {"VM", &f.VM}, {"VV", &f.VV},
                                    {"VVT", &f.VVT}})
        add_levels(out, at, name, *q);
      for (const auto& [name, v] : {std::pair{"DVLDP", f.DVLDP}, {"DVVDP", f.DVVDP}, {"FWALL", f.FWALL},
                                    {"FWANN", f.FWANN}, {"VVST", f.VVST}, {"VLST", f.VLST}, {"HLEV", f.HLEV},
                                    {"SCHORD", f.SCHORD}})
        out.push_back({at + name, v});
      add_words(out, at, "STCOEF", f.STCOEF, 9);
      add_words(out, at, "FMOUT", f.FMOUT, 3);
      add_words(out, at, "CIF", f.CIF, 2);
      add_words(out, at, "CIFN", f.CIFN, 2);
      add_face_flags(out, at, f);
      if (f.PHASE3.allocated()) {
        const CPTFACE_PHASE3_T& w = *f.PHASE3;
        add_levels(out, at, "VW", w.VW);
        add_levels(out, at, "VWT", w.VWT);
        out.push_back({at + "VWST", w.VWST});
        out.push_back({at + "DVWDP", w.DVWDP});
      }
    }
  }
  return out;
}

// This holds only the face flag entries, in the same order and with the same names as in
// cell_and_face_fields.
std::vector<StateValue> face_flags(INSTANCE_RECORD& rec) {
  std::vector<StateValue> out;
  if (!rec.CPT.CPTEL.allocated()) return out;
  for (int32_t n = 1; n <= std::min(rec.GLB.NCOMP, rec.CPT.CPTEL.size()); ++n) {
    const CPTEL_T& c = rec.CPT.CPTEL(n);
    for (int32_t i = 1; i <= c.FACES.size(); ++i)
      add_face_flags(out, component_place(c, n) + "face " + std::to_string(i) + " ", c.FACES(i));
  }
  return out;
}

namespace {
// The bit patterns are compared, so 0.0 and -0.0 differ, while two NaNs with identical bits count
// as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

std::string first_bitwise_difference(const std::vector<StateValue>& a, const std::vector<StateValue>& b) {
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    // A name mismatch at the same index means the layouts differ. It is reported as such, because
    // comparing the values beyond that point would be meaningless.
    if (a[k].where != b[k].where) return "layout: " + a[k].where + " against " + b[k].where;
    if (!same_bits(a[k].value, b[k].value)) {
      char text[96];
      // %.17g prints enough digits to tell apart any two distinct doubles.
      std::snprintf(text, sizeof text, ": %.17g against %.17g", a[k].value, b[k].value);
      return a[k].where + text;
    }
  }
  // A size difference is reported only when the common prefix matches. An empty string means the
  // vectors match bit for bit.
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "";
}

int count_bitwise_differences(const std::vector<StateValue>& a, const std::vector<StateValue>& b) {
  int n = 0;
  // Only the common prefix is counted, and names and lengths are not compared.
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) n += same_bits(a[k].value, b[k].value) ? 0 : 1;
  return n;
}

// ---- a run ----

namespace {

/// TEMP and the working directory of the process set for one call, and put back after it.
class CallEnvironment {
 public:
  CallEnvironment(const fs::path& temp, const fs::path& work) {
    // The optional tells an unset TEMP apart from an empty one, so the destructor can unset it
    // again rather than leave it empty.
    if (const char* t = std::getenv("TEMP")) old_temp_ = t;
    std::error_code ec;
    // Failures to read or change the directory are ignored. If the old directory cannot be read,
    // old_work_ stays empty and the destructor leaves the directory alone.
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
    // The description goes through the loader as text, with "." as its base directory.
    loaded_ = host::load_network_text(description.dump(), ".");
  } catch (const host::LoadError& e) {
    error_ = std::string("description refused: ") + e.what();
    return;
  }
  std::string why;
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset.
  sandbox_ = apps::make_run_directory(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : nullptr, why);
  if (sandbox_.empty()) {
    error_ = "sandbox: " + why;
    return;
  }
  run_dir_ = sandbox_ / "run";
  work_dir_ = sandbox_ / "work";
  std::error_code ec;
  // The work directory is created only if the run directory succeeded, so ec holds the first
  // failure.
  fs::create_directory(run_dir_, ec);
  if (!ec) fs::create_directory(work_dir_, ec);
  if (ec) {
    error_ = "sandbox: " + ec.message();
    return;
  }
  try {
    const apps::TablePlan plan = apps::plan_property_tables(loaded_);
    // provide_property_tables returns an empty string on success and a reason otherwise. A
    // LoadError from either step ends up in the same reason.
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
  // Status -1 is accepted as well as 0.
  VTD_CONSTRUCTOR(&status);  // -1: the store exists already (another run holds it)
  if (status != 0 && status != -1) {
    error_ = "VTD_CONSTRUCTOR status " + std::to_string(status);
    return;
  }
  // The flag is set in both accepted cases, so the destructor calls VTD_DESTRUCTOR even when the
  // store already existed.
  store_used_ = true;
  VTD_NEW(&instance_, &status);
  if (status != 0) {
    error_ = "VTD_NEW status " + std::to_string(status);
    // Resetting to -1 keeps the destructor from deallocating an instance that was never opened.
    instance_ = -1;
  }
}

RealRun::~RealRun() {
  int32_t status = 0;
  // Teardown runs in reverse order: the instance, then the store, then the network's log pointer,
  // then the sandbox on disk.
  if (instance_ > 0) VTD_DEALLOCATE(&instance_, &status);
  if (store_used_) VTD_DESTRUCTOR(&status);
  if (loaded_.network) loaded_.network->log = nullptr;
  if (!sandbox_.empty()) (void)apps::remove_run_directory(sandbox_);
}

double RealRun::window_start(std::size_t k) const {
  // Window 1, and also k = 0, starts at the loaded start time, and window k starts where window k
  // - 1 ends. With ends {10, 20}, window 2 runs from 10 to 20.
  return k <= 1 ? loaded_.start_time : loaded_.window_ends.at(k - 2);
}

int32_t RealRun::run_window(std::size_t k) {
  // A failed setup or an out-of-range k returns GENERAL without touching the network.
  if (!error_.empty() || k < 1 || k > windows()) return status::GENERAL;
  // The window bounds are applied and earlier writes cleared before INTEGRATE, so each window
  // starts from clean write records.
  host::apply_window(loaded_, window_start(k), window_end(k));
  host::Network& net = *loaded_.network;
  net.clear_writes();
  // env lives until the return, so INTEGRATE runs with TEMP set to the run directory and the
  // working directory set to work. Both are put back when it goes out of scope.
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
  // An instance the store cannot give back aborts the process rather than returning a null
  // reference.
  if (interface::store().get(instance_, rec) != interface::lifecycle::OK || rec == nullptr) std::abort();
  return *rec;
}

std::vector<std::string> RealRun::run_directory_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable directory yields an empty list instead
  // of throwing.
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
    // A path inside the run directory is relative to it without a leading "..", for example
    // "tables". A path such as sandbox/work/x becomes "../work/x" and is reported.
    const auto rel = p.lexically_relative(run_dir_);
    if (!rel.empty() && *rel.begin() != "..") continue;  // inside the run directory
    out.push_back(p.string());
  }
  return out;
}

int RealRun::count_messages(const std::string& text) const {
  int n = 0;
  // Each line counts at most once, however often it contains the text.
  for (const CapturedLine& l : messages.lines) n += l.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace vtd::test
