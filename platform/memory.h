#pragma once
// Heap allocation on malloc with a test hook that makes allocations fail.
#include <cstddef>

namespace platform {

// malloc, or nullptr; nullptr also while the failure hook is counting down.
void* Allocate(std::size_t size);
void Release(void* block);

// For tests. The next n calls of Allocate fail (n = 0 switches the hook off).
void FailNextAllocations(int n);
// For tests. Makes the allocations after the next `skip` ones fail, `count` of them.
void FailAllocationsAfter(int skip, int count);

}  // namespace platform
