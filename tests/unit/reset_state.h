#pragma once
// The process-wide values that the unit tests touch, put back to their start
// in one call. Every fixture that changes any of them calls it in SetUp and
// TearDown, so that a test passes alone, after any other, and in any order.
// A value added to the product's state goes here (or into ClearCallState,
// which DoorStart uses too) and every fixture gets it.
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/session.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "host/prompts.h"
#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/memory.h"
#include "platform/terminal_hooks.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/file_errors.h"
#include "system/files.h"

inline void ResetProcessState() {
    platform::SetFakeTickHook(nullptr);
    platform::ResetSysCalls();
    platform::FailNextAllocations(0);
    CloseCallerLog();
    ClosePromptFile();
    FreeAllBuffers();
    platform::CloseAllHandles();
    std::memset(HandleNames, 0, sizeof HandleNames);
    LastFileError = {};
    LastHandle = 0;
    CriticalErrorCode = 0;
    CriticalErrorAction = 0;
    ReportGuard = 0;
    SystemConfig = {};
    ClearCallState();
    ConfigFilePath = nullptr;
    BoardDir[0] = '\0';
    CommandProcessor[0] = '\0';
    DoorWordsText = nullptr;
    ProgramTitle[0] = '\0';
    PrinterHandle = 0;
    HangUpOnExit = 0;
    JobFinished = 0;
    PortNumber = 0;
    PromptHandle = 0;
    CallerLogHandle = 0;
    SessionKind = 0;
    GraphicsMode = 0;
    ConsoleActive = 0;
    OutputAborted = 0;
    PagingOn = 0;
    PageLength = 0;
    NonStop = 0;
    MorePromptAllowed = 0;
    TimeLimitCheckOn = 0;
    InactivityCheckOn = 0;
    InactivityTicks = 0;
    MinutesWarning = 0;
    PendingRemoteKey = 0;
    CarrierLost = 0;
    ShuttingDown = 0;
    OpText[0] = '\0';
    ClearTypeahead();
    ResetKeyTurns();
    SetSerialSendHook(nullptr);
    platform::ClearStopSignal();
    platform::ResetExitState();
}
