#pragma once
// Shared helpers for in-process tests.
#include <string>

#include "platform/exit.h"

// Thrown by the terminate hook instead of ending the process.
struct ProgramEnded {
    int status;
};

inline void ThrowProgramEnded(int status) { throw ProgramEnded{status}; }

// Installs the throwing terminate hook for the life of the object.
struct CatchProgramEnd {
    CatchProgramEnd() {
        platform::ResetExitState();
        platform::SetTerminateHook(&ThrowProgramEnded);
    }
    ~CatchProgramEnd() {
        platform::ResetExitState();
        platform::SetTerminateHook(nullptr);
    }
};

// Text of the video memory rows [first, last] with trailing blanks dropped,
// rows joined by '\n', blank rows at the end dropped (CP437 bytes as they are).
std::string ScreenText(int first = 0, int last = 24);
