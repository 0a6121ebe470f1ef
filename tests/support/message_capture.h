// A host message log that records every line the engine hands to it, and a GLB bound to
// a one-element host pipeline array carrying that log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "glb.h"
#include "host/network.h"
#include "msglog.h"

namespace vtd::test {

struct CapturedLine {
  std::string text;   ///< exactly as passed: `length` characters
  int32_t msg_class;
};

class MessageCapture {
 public:
  MessageCapture() {
    log_.write = &MessageCapture::write;
    log_.context = this;
    network_.log = &log_;
    network_.make_pipeline(1);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  /// Binds glb's pipeline array to the capturing host network.
  void bind(GLB_T& glb) {
    glb.PPL_ARRAY.base = network_.pipeline.data();
    glb.PPL_ARRAY.elem_len = PPL_ARRAY_T::ELEMENT_BYTES;
    glb.PPL_ARRAY.rank = 1;
    glb.PPL_ARRAY.extent = 1;
    glb.PPL_ARRAY.stride = PPL_ARRAY_T::ELEMENT_BYTES;
    glb.PPL_ARRAY.lower_bound = 1;
    glb.PPL_ARRAY.flags = PPL_ARRAY_T::DEFINED;
  }
  intptr_t address() { return reinterpret_cast<intptr_t>(&log_); }
  /// The capturing host network (a test may give it a flash procedure address).
  host::Network& network() { return network_; }
  /// Makes this the message log of another host network (one read from a network file).
  void attach(host::Network& network) { network.log = &log_; }

  /// Called with every line as it arrives, after it is recorded.
  std::function<void(const std::string&)> on_line;

  std::vector<CapturedLine> lines;
  /// Lines with trailing blanks removed, for comparisons of layout.
  std::vector<std::string> trimmed() const {
    std::vector<std::string> out;
    for (const CapturedLine& l : lines) {
      std::string t = l.text;
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(t);
    }
    return out;
  }
  int count_containing(const std::string& needle) const {
    int n = 0;
    for (const CapturedLine& l : lines) n += l.text.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  static void write(void* ctx, const char* line, size_t length, int32_t msg_class) {
    auto* self = static_cast<MessageCapture*>(ctx);
    self->lines.push_back({std::string(line, length), msg_class});
    if (self->on_line) self->on_line(self->lines.back().text);
  }
  VTD_MSGLOG log_{};
  host::Network network_;
};

}  // namespace vtd::test
