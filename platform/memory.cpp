// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/memory.h"

namespace platform {
void* Allocate(std::size_t size) { return nullptr; }
void Release(void* block) {}
void FailNextAllocations(int n) {}
void FailAllocationsAfter(int skip, int count) {}
}  // namespace platform
