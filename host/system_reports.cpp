// The reports of the file layer and the memory tables as the caller gets
// them: who sees what of a file error, the wait at the eighth failure, the
// long-wait notice that is taken away again when the wait ends well, and the
// three errors that are handled apart (file not found, disk full, no file
// handles left).
#include "host/system_reports.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/way_out.h"
#include "host/node.h"
#include "host/prompts.h"
#include "host/user_file_reports.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/file_errors.h"
#include "system/files.h"
#include "system/memory.h"

namespace {

bool CallerIsSysop() { return Call.UserRecordNumber == 1; }

// `text`: FileErrorText() of `error`.
void FormatErrorLine(char* line, std::size_t size, const FileErrorRecord& error, const char* text,
                     const char* path, const char* operation) {
    std::snprintf(line, size, "(%d:%d:%d:%d) Error %s File %s (%s)", error.code, error.errorClass,
                  error.locus, error.action, operation, path, text);
}

// Both retry waits below run the call checks, which may start a retried
// operation of their own (the node-file write of F9 or Alt-N while another
// program holds VELDARA.SYS) whose window runs on the same timer. The
// waiting operation's window is saved before them and put back after them,
// so that nothing the sysop does moves its end, with two exceptions: the
// time the caller held the output (Ctrl-S) does not count against it, and
// a window that ran out inside them (a pause, a chat, a shell, a More
// prompt) gets one more attempt before the operation gives up.

// One turn of a retry wait: give the time back (and, with `kick`, move the
// caller's bytes), then the call checks. A turn without a wait in it takes
// at most a tick; a longer one that saw the window run out was a wait.
void WaitTurnWithWindowKept(bool kick) {
    constexpr uint32_t kPlainTurnTicks = 2;
    const TimerState window = SaveTimer(kTimerFileRetry);
    const bool saved = Door.RetryOneMoreAttempt;
    const bool openBefore = TimeLeft(kTimerFileRetry) >= 0;
    const uint32_t heldBefore = OutputHeldTicks();
    const uint32_t start = platform::BiosTicks();
    if (kick) KickTransmitter();
    Idle();
    CheckSession();
    uint32_t now = platform::BiosTicks();
    if (now < start) now += platform::kTicksPerDay;  // past midnight
    const uint32_t held = OutputHeldTicks() - heldBefore;
    RestoreTimer(kTimerFileRetry, {window.start, window.end + held});
    Door.RetryOneMoreAttempt = saved;
    if (openBefore && TimeLeft(kTimerFileRetry) < 0 && now - start > kPlainTurnTicks)
        Door.RetryOneMoreAttempt = true;
}

// Output cancelled during the wait: the next failure is the last.
void GiveUpAtNextFailure() {
    StartTimer(kTimerFileRetry, -1);
    Door.RetryOneMoreAttempt = false;
}

// The eighth failure of a retried operation: a dot, then about a second
// with the call checks running; an aborted output makes the waiting
// operation give up at its next failure.
void WaitBeforeReport() {
    PrintText(".");
    StartTimer(kTimerDelay, 18);
    while (TimeLeft(kTimerDelay) >= 0) {
        WaitTurnWithWindowKept(false);
        if (Console.OutputAborted) {
            GiveUpAtNextFailure();
            break;
        }
    }
    NewLine();
}

void ReportFileError(const FileErrorRecord& error, int16_t lastHandle, const char* path, const char* operation,
                     int wait) {
    // Files.LastFileError is `error` until the wait and the report's own
    // file operations change it.
    const char* const text = FileErrorText();
    if (wait) WaitBeforeReport();
    if (Call.SessionKind == kSessionNone) return;

    char line[256];
    switch (error.code) {
        case platform::kDosFileNotFound: {
            if (Files.ReportGuard) return;
            Files.HoldReportGuard();
            std::strncpy(Call.OpText, path, sizeof(Call.OpText) - 1);
            Call.OpText[sizeof(Call.OpText) - 1] = '\0';
            if (CallerIsSysop()) {
                ShowPrompt(kPromptFileNotFound, kShowBeep | kShowNewLineBefore | kShowNewLineAfter | kShowLogIndented);
            } else {
                char prompt[81] = {};
                ReadPrompt(kPromptFileNotFound, prompt);
                WriteCallerLog(prompt + 1, 1);
            }
            Files.ReleaseReportGuard();
            return;
        }
        case kErrorShortWrite:
            if (!wait) RecordFileFailure();
            if (Files.ReportGuard) return;
            Files.HoldReportGuard();
            FormatErrorLine(line, sizeof(line), error, text, path, operation);
            ShowPrompt(kPromptDiskFull, kShowNewLineAfter);
            WriteCallerLogWhole(line, 1);
            Files.ReleaseReportGuard();
            return;
        default:
            if (!wait) RecordFileFailure();
            if (!Files.ReportGuard) {
                FormatErrorLine(line, sizeof(line), error, text, path, operation);
                Files.HoldReportGuard();
                if (CallerIsSysop() || error.code > platform::kDosFileNotFound) {
                    NewLine();
                    PrintLine(line);
                }
                // Whole: a long path must not cut off the reason.
                WriteCallerLogWhole(line, 1);
                Files.ReleaseReportGuard();
            }
            if (error.code == platform::kDosTooManyOpenFiles) {
                std::snprintf(line, sizeof(line), "MaxHandle = %d", lastHandle);
                WriteCallerLog(line, 1);
                NoteOutOfFileHandles();
                // No handle is left to go on with: the run ends here, and
                // it is a failure.
                platform::RecordFailure(platform::kExitFatal);
                Shutdown();
            }
            return;
    }
}

void RecordFailure() {
    // Without a caller nothing was shown; the operation's own caller says
    // what failed and asks for its status.
    if (Call.SessionKind == kSessionNone) return;
    platform::RecordFailure(platform::kExitFatal);
}

// Where the long-wait prompt began on the local screen (and how often the
// window had scrolled then), while its text is still there: a wait that ends
// well takes the text away again, so that what follows is not written over
// it (on the screen and in the transcript).

constexpr char kFileFreeAgain[] = "The file is free again.";

void ShowRetryPrompt() {
    Door.RetryPrompt = {};
    Door.RetryPrompt.shown = true;
    Door.RetryPrompt.column = GetCursorColumn();
    Door.RetryPrompt.row = GetCursorRow();
    Door.RetryPrompt.scrolls = WindowScrollCount();
    Door.RetryPrompt.caller = CallerCursorNow();
    Door.RetryPrompt.callerClears = Console.CallerScreenClears;
    ShowPrompt(kPromptLongWait, 0);
}

// The retry window has a timer of its own: the device waits on timer 4 (a
// caller's key, the printer, the drain) that the sysop's keys, the chat or a
// More prompt start during the wait leave it as it is.
void StartRetryDeadline() {
    Door.RetryOneMoreAttempt = false;
    StartTimer(kTimerFileRetry, static_cast<int32_t>(SystemConfig.FileRetrySeconds) * 182 / 10);
}

bool RetryDeadlinePassed() {
    if (TimeLeft(kTimerFileRetry) >= 0) return false;
    if (Door.RetryOneMoreAttempt) {
        Door.RetryOneMoreAttempt = false;
        return false;
    }
    return true;
}

// The wait between two attempts, with the call checks running: the sysop's
// keys (the status lines, the chat, blanking) work while a record is waited
// for, and output cancelled during the wait gives the wait up, as in the
// wait before the report.
void WaitBetweenAttempts(int32_t ticks) {
    RetryPromptPlace& notice = Door.RetryPrompt;
    if (notice.shown && !notice.ended) {
        notice.ended = true;
        notice.endColumn = GetCursorColumn();
        notice.endRow = GetCursorRow();
        notice.endScrolls = WindowScrollCount();
        notice.endCaller = CallerCursorNow();
    }
    const uint8_t abortedBefore = Console.OutputAborted;
    StartTimer(kTimerDelay, ticks);
    while (TimeLeft(kTimerDelay) > 0) {
        WaitTurnWithWindowKept(true);
        if (Console.OutputAborted && !abortedBefore) GiveUpAtNextFailure();
    }
}

// Blanks the local screen from (column, row) up to, not including,
// (endColumn, endRow), in the window's rows.
void BlankLocal(int column, int row, int endColumn, int endRow) {
    constexpr uint8_t kGrey = 0x07;
    const int lastColumn = platform::kScreenColumns - 1;
    if (row < 0) {
        row = 0;
        column = 0;
    }
    if (endRow < row || (endRow == row && endColumn <= column)) return;
    if (endRow == row) {
        FillRegion(column, row, endColumn - 1, row, kGrey);
        return;
    }
    FillRegion(column, row, lastColumn, row, kGrey);
    if (endRow > row + 1) FillRegion(0, row + 1, lastColumn, endRow - 1, kGrey);
    if (endColumn > 0) FillRegion(0, endRow, endColumn - 1, endRow, kGrey);
}

// A row on the local screen taken then, where it stands now.
int LocalRowNow(int row, uint32_t scrolls) { return row - static_cast<int>(WindowScrollCount() - scrolls); }

// Moves an ANSI caller's cursor from where it is followed to be to `to`,
// by control sequences only (the cursor as followed stays put).
void MoveCallerCursor(const CallerCursor& from, const CallerCursor& to) {
    char sequence[40] = "";
    size_t used = 0;
    if (from.lineFeeds > to.lineFeeds)
        used += std::snprintf(sequence, sizeof sequence, "\x1b[%uA", static_cast<unsigned>(from.lineFeeds - to.lineFeeds));
    else if (to.lineFeeds > from.lineFeeds)
        used += std::snprintf(sequence, sizeof sequence, "\x1b[%uB", static_cast<unsigned>(to.lineFeeds - from.lineFeeds));
    if (to.column > from.column)
        std::snprintf(sequence + used, sizeof sequence - used, "\x1b[%dC", to.column - from.column);
    else if (to.column < from.column)
        std::snprintf(sequence + used, sizeof sequence - used, "\x1b[%dD", from.column - to.column);
    if (sequence[0] != '\0') RemoteSend(sequence);
}

// Erases the caller's screen from `from` up to, not including, `to`, by
// control sequences only.
void EraseCallerUpTo(CallerCursor from, const CallerCursor& to) {
    if (to.lineFeeds < from.lineFeeds || (to.lineFeeds == from.lineFeeds && to.column <= from.column)) return;
    if (to.lineFeeds == from.lineFeeds) {
        char spaces[82];
        const int n = std::min(to.column - from.column, 80);
        std::memset(spaces, ' ', static_cast<size_t>(n));
        spaces[n] = '\0';
        RemoteSend(spaces);  // the caller's cursor as followed is put back by the caller of this
        return;
    }
    RemoteSend("\x1b[K");
    uint32_t row = from.lineFeeds;
    for (; row + 1 < to.lineFeeds; ++row) RemoteSend("\x1b[B\x1b[2K");
    if (to.column > 0) {
        MoveCallerCursor({row, from.column}, {to.lineFeeds, to.column - 1});
        RemoteSend("\x1b[1K");
    }
}

// The notice erased from where it began to the cursor, as when nothing came
// after it: on the local screen here, at the caller's end below.
void EraseLocalToCursor() {
    const RetryPromptPlace& notice = Door.RetryPrompt;
    int column = notice.column;
    int row = LocalRowNow(notice.row, notice.scrolls);
    if (row < 0) {  // the start has scrolled out of the window already
        row = 0;
        column = 0;
    }
    const int endRow = GetCursorRow(), endColumn = GetCursorColumn();
    if (endRow < row || (endRow == row && endColumn < column)) return;  // the cursor went elsewhere
    BlankLocal(column, row, endColumn, endRow);
    SetCursor(column, row);
}

// Back `rows` rows to `column`, where the notice began at the caller's end,
// and everything from there on erased.
void EraseCallerToCursor(uint32_t rows, int column) {
    char up[16] = "", right[16] = "", erase[48];
    if (rows > 0) std::snprintf(up, sizeof up, "\x1b[%uA", static_cast<unsigned>(rows));
    if (column > 0) std::snprintf(right, sizeof right, "\x1b[%dC", column);
    std::snprintf(erase, sizeof erase, "%s\r%s\x1b[J", up, right);
    RemoteSend(erase);
}

// The retried operation succeeded after the prompt: take away what the
// wait wrote (the prompt, its dot, a report line). Where nothing came after
// it, everything from where the prompt began goes and the cursor goes back
// there. Where something did (the sysop's chat, the shell's lines), that
// stays: only the notice's own place is blanked, by spaces over the prompt
// (ErasePrompt) and over the rest of its lines, on each screen where it is
// still in sight, and the cursor stays where it is.
void ClearRetryPrompt() {
    if (!Door.RetryPrompt.shown) return;
    Door.RetryPrompt.shown = false;
    const bool remote = Call.SessionKind == kSessionRemote;
    if (remote && !Call.AnsiMode) {
        // A plain terminal cannot take the text back: both screens keep it
        // and are told that the wait ended well.
        FreshLine();
        PrintLine(kFileFreeAgain);
        return;
    }
    RetryPromptPlace notice = Door.RetryPrompt;
    const int localEndRow = LocalRowNow(notice.endRow, notice.endScrolls);
    const bool localPast =
        notice.ended && (GetCursorRow() != localEndRow || GetCursorColumn() != notice.endColumn);
    const CallerCursor callerNow = CallerCursorNow();
    if (notice.callerClears != Console.CallerScreenClears) {
        // The caller's screen was cleared since (the screen saved around
        // the chat and the shell is drawn again for the caller): it shows the
        // local screen's last rows, and the same lines after them, with the
        // cursor where the sysop's stands. The notice is as far up there as
        // on the local screen, or above the top when it began above what was
        // drawn.
        const auto above = [&](int row, int column) {
            const int rows = GetCursorRow() - row;
            if (rows <= 0) return CallerCursor{callerNow.lineFeeds, column};
            if (rows > Console.PageLength) return CallerCursor{callerNow.lineFeeds - Console.PageLength - 1u, 0};
            return CallerCursor{callerNow.lineFeeds - static_cast<uint32_t>(rows), column};
        };
        notice.caller = above(LocalRowNow(notice.row, notice.scrolls), notice.column);
        notice.endCaller = above(localEndRow, notice.endColumn);
    }
    const bool callerPast = remote && notice.ended &&
                            (callerNow.lineFeeds != notice.endCaller.lineFeeds || callerNow.column != notice.endCaller.column);
    if (!localPast) EraseLocalToCursor();
    if (remote && !callerPast)
        EraseCallerToCursor(callerNow.lineFeeds - notice.caller.lineFeeds, notice.caller.column);
    if (!localPast && !callerPast) return;

    // Where the notice began, if it is still in sight.
    const int localRow = LocalRowNow(notice.row, notice.scrolls);
    const bool localThere = localPast && localRow >= 0;
    const uint32_t callerScreenRows = Console.PageLength > 0 ? Console.PageLength : 24;
    const bool callerThere = callerPast && callerNow.lineFeeds - notice.caller.lineFeeds < callerScreenRows;
    const int localColumnBefore = GetCursorColumn(), localRowBefore = GetCursorRow();
    if (localPast && !localThere) BlankLocal(0, 0, notice.endColumn, localEndRow);
    if (localThere) SetCursor(notice.column, localRow);
    if (callerThere) {
        SaveCallerCursor();
        MoveCallerCursor(callerNow, notice.caller);
        Console.SetCallerCursor(notice.caller);
    }
    if (localThere && callerThere) ErasePrompt(kPromptLongWait);
    if (localThere) {
        BlankLocal(GetCursorColumn(), GetCursorRow(), notice.endColumn, localEndRow);
        SetCursor(localColumnBefore, localRowBefore);
    }
    if (callerThere) {
        EraseCallerUpTo(CallerCursorNow(), notice.endCaller);
        RestoreCallerCursor();
    }
}

// The operation gave up: the prompt stays above the report.
void KeepRetryPrompt() { Door.RetryPrompt.shown = false; }

void LogMemoryReport(const char* text) { WriteCallerLog(text, 1); }

// A FIFO, a device or a socket under a board file's name: reading it could
// wait for ever and writing it reaches no file, so the run ends before it
// uses it, on the screen only (the caller log may be the very file). Once
// the program is ending anyway the open just fails.
void RefuseFile(const char* path) {
    if (platform::ExitInProgress()) return;
    char line[120];
    std::snprintf(line, sizeof line, "Error encountered: %.65s Not a regular file", path);
    PrintLine(line);
    platform::NoteFailureLine(line);
    EndProgram(platform::kExitWrongFile);
}

}  // namespace

void InstallSystemReports() {
    SetFileErrorReporter({&ReportFileError, &RecordFailure, &RefuseFile});
    SetRetryWaitHooks({&WaitBetweenAttempts, &ShowRetryPrompt, &StartRetryDeadline, &RetryDeadlinePassed,
                       &ClearRetryPrompt, &KeepRetryPrompt, &NewLine});
    SetMemoryReport(&LogMemoryReport);
    InstallUserFileReports();
}
