// The stand-in host's in-memory network, as far as the pipeline array needs it.
#pragma once

#include <cstdint>
#include <vector>

#include "msglog.h"

namespace host {

struct Network;

/// One element of the host pipeline array: 48 bytes, one per unit operation.
struct PipelineElement {
  Network* network = nullptr;   ///< the network the array belongs to
  int64_t index = 0;            ///< zero-based unit operation
  unsigned char reserved[32]{};
};
static_assert(sizeof(PipelineElement) == 48);

struct Network {
  VTD_MSGLOG* log = nullptr;              ///< the host's message log, or none
  std::vector<PipelineElement> pipeline;  ///< the array handed to the engine

  /// Lays out the pipeline array for n unit operations.
  void make_pipeline(int64_t n) {
    pipeline.assign(static_cast<size_t>(n), PipelineElement{});
    for (int64_t k = 0; k < n; ++k) {
      pipeline[static_cast<size_t>(k)].network = this;
      pipeline[static_cast<size_t>(k)].index = k;
    }
  }
};

}  // namespace host
