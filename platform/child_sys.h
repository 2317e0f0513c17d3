#pragma once
// The child runner's start (fork, exec, wait) as a call that a test double
// can take over. Only platform/child.cpp and the tests include this.
#include "platform/child.h"

namespace platform {

// While a hook is set, RunChildProgram calls it instead of starting anything,
// with *startError already kExecStarted (nullptr puts the real start back).
using ChildProgramHook = int (*)(const char* program, const char* argument, int* startError);
void SetChildProgramHook(ChildProgramHook hook);

}  // namespace platform
