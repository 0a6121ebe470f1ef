#include "host/network.h"
#include "host/ppl.h"

namespace {
host::Network* network_of(void* array) {
  return array == nullptr ? nullptr : static_cast<host::PipelineElement*>(array)->network;
}
}  // namespace

extern "C" int32_t PPLCOUNTUOH(void* array, int32_t* count) {
  host::Network* net = network_of(array);
  if (count == nullptr) return 1;
  *count = net == nullptr ? 0 : static_cast<int32_t>(net->pipeline.size());
  return net == nullptr ? 1 : 0;
}

extern "C" int32_t PPLGETADDRESSMESSAGELOG(void* array, intptr_t* address) {
  host::Network* net = network_of(array);
  if (address == nullptr) return 1;
  *address = net == nullptr ? 0 : reinterpret_cast<intptr_t>(net->log);
  return net == nullptr ? 1 : 0;
}
