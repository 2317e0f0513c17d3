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
    std::memset(Files.HandleNames, 0, sizeof Files.HandleNames);
    Files.LastFileError = {};
    Files.LastHandle = 0;
    Files.CriticalErrorCode = 0;
    Files.CriticalErrorAction = 0;
    Files.ReportGuard = 0;
    SystemConfig = {};
    ClearCallState();
    Door.ConfigFilePath = nullptr;
    Door.BoardDir[0] = '\0';
    Door.CommandProcessor[0] = '\0';
    Door.DoorWordsText = nullptr;
    Call.ProgramTitle[0] = '\0';
    Call.PrinterHandle = 0;
    Door.HangUpOnExit = 0;
    Door.JobFinished = 0;
    Port.Number = 0;
    Door.PromptHandle = 0;
    Door.CallerLogHandle = 0;
    Call.SessionKind = 0;
    Call.GraphicsMode = 0;
    Console.ConsoleActive = 0;
    Console.OutputAborted = 0;
    Console.PagingOn = 0;
    Console.PageLength = 0;
    Console.NonStop = 0;
    Console.MorePromptAllowed = 0;
    Console.TimeLimitCheckOn = 0;
    Console.InactivityCheckOn = 0;
    Console.InactivityTicks = 0;
    Console.MinutesWarning = 0;
    Console.PendingRemoteKey = 0;
    Console.CarrierLost = 0;
    Door.ShuttingDown = 0;
    Call.OpText[0] = '\0';
    ClearTypeahead();
    ResetKeyTurns();
    SetSerialSendHook(nullptr);
    platform::ClearStopSignal();
    platform::ResetExitState();
}
