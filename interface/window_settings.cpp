// The host's time window and step limits, read from its model settings object.
#include "coupling/model_settings.h"
#include "interface/run_driver.h"
#include "interface/state.h"

namespace vtd::interface {

namespace {

class HostWindowSettings final : public WindowSettings {
 public:
  bool bind(RunCall& call) override {
    object() = bind_model_settings(call.array);
    return object() != 0;
  }
  void release() override { object() = 0; }
  double MIN_DT() override { return get(&coupling::MODEL_GET_MIN_DT); }
  double MAX_DT() override { return get(&coupling::MODEL_GET_MAX_DT); }
  double END_TIME() override { return get(&coupling::MODEL_GET_END_TIME); }
  double OUTPUT_INTERVAL() override { return get(&coupling::MODEL_GET_OUTPUT_INTERVAL); }
  double RECOVERY_INTERVAL() override { return get(&coupling::MODEL_GET_RECOVERY_INTERVAL); }
  double CURRENT_DT() override { return get(&coupling::MODEL_GET_CURRENT_DT); }

 private:
  template <class Getter>
  double get(Getter getter) const {
    double value = 0.0;
    if (object() != 0) getter(coupling::settings_at(object()), value);
    return value;
  }
  /// The bound object lives in the engine state; this reader holds nothing.
  static intptr_t& object() noexcept { return state().window_settings_object; }
};

}  // namespace

WindowSettings& host_window_settings() {
  static HostWindowSettings settings;  // stateless
  return settings;
}

}  // namespace vtd::interface
