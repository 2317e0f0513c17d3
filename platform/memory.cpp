// Heap blocks on malloc, with a hook that makes chosen allocations fail so
// that tests reach every out-of-memory path.
#include "platform/memory.h"

#include <cstdlib>

namespace platform {

namespace {
// The allocations a test makes fail.
struct Failures {
    int succeedFirst = 0;  // allocations that still succeed before the failures
    int failCount = 0;     // allocations that fail after those
};
Failures failures;
}  // namespace

void* Allocate(std::size_t size) {
    if (failures.failCount > 0) {
        if (failures.succeedFirst > 0) {
            --failures.succeedFirst;
        } else {
            --failures.failCount;
            return nullptr;
        }
    }
    // A zero-byte request still gets a block of its own, as on DOS.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) { std::free(block); }

void FailNextAllocations(int n) {
    failures.succeedFirst = 0;
    failures.failCount = n > 0 ? n : 0;
}

void FailAllocationsAfter(int skip, int count) {
    failures.succeedFirst = skip > 0 ? skip : 0;
    failures.failCount = count > 0 ? count : 0;
    if (failures.failCount == 0) failures.succeedFirst = 0;
}

}  // namespace platform
