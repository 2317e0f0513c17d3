#pragma once
// The process-wide state put back to its start in one call: every record
// (the call, the console, the port, the door, the file layer, the job) is
// reset whole, after what it points at is closed and freed. Every unit test
// starts from it (a listener calls it before each test, test_support.cpp),
// so that a test passes alone, after any other, and in any order; a value
// added to a record is reset with it.
#include "console/console_state.h"
#include "console/session.h"
#include "host/caller_log.h"
#include "host/door_state.h"
#include "host/prompts.h"
#include "mover/job.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/memory.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/files.h"
#include "tests/fakes/fake_clock.h"

inline void ResetProcessState() {
    platform::SetFakeTickHook(nullptr);
    platform::ResetSysCalls();
    platform::FailNextAllocations(0);
    // What the records point at is closed and freed before they forget it.
    CloseCallerLog();
    ClosePromptFile();
    FreeAllBuffers();
    platform::CloseAllHandles();
    SystemConfig = {};
    Files.Reset();
    Call.Reset();
    Console.Reset();
    Port.Reset();
    Door.Reset();
    Job.Reset();
    SetSerialSendHook(nullptr);
    platform::ClearStopSignal();
    platform::ResetExitState();
}
