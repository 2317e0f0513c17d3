// Heap blocks on malloc, with a hook that makes chosen allocations fail so
// that tests reach every out-of-memory path.
#include "platform/memory.h"

#include <cstdlib>

namespace platform {

namespace {
int succeedFirst = 0;  // allocations that still succeed before the failures
int failCount = 0;     // allocations that fail after those
}  // namespace

void* Allocate(std::size_t size) {
    if (failCount > 0) {
        if (succeedFirst > 0) {
            --succeedFirst;
        } else {
            --failCount;
            return nullptr;
        }
    }
    // A zero-byte request still gets a block of its own, as on DOS.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) { std::free(block); }

void FailNextAllocations(int n) {
    succeedFirst = 0;
    failCount = n > 0 ? n : 0;
}

void FailAllocationsAfter(int skip, int count) {
    succeedFirst = skip > 0 ? skip : 0;
    failCount = count > 0 ? count : 0;
    if (failCount == 0) succeedFirst = 0;
}

}  // namespace platform
