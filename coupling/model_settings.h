#pragma once
#include <cstdint>
namespace vtd::coupling {
void REF_CALLBACK(intptr_t* address, intptr_t* object);
int32_t MODEL_GET_NPHASE(intptr_t settings, int32_t& value);
}
