// The sysop's shell: the steps around the child program that leave the door
// as it was before.
#include "host/shell.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/status_lines.h"
#include "host/caller_log.h"
#include "host/way_out.h"
#include "host/prompts.h"
#include "platform/child.h"
#include "platform/environment.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// Runs a child program from inside the door and puts the door's surroundings back afterwards.
// SysopShell adds error display and time credit around Shell, which looks after screen, cursor,
// timer and serial port. Shell hands the program to RunWithSaving, which guards the directory, the
// caller log and the error handlers, and that in turn calls RunProgram to check memory and start
// the child. The reason for a failed start travels apart from the result, in Door.LastExecError.
// The port is closed before the child runs and must be open again before the carrier is looked at.
constexpr std::size_t kPathTextSize = 512;
// Three minutes in clock ticks of about 18.2 a second: 180 * 18.2 = 3276.
constexpr int32_t kThreeMinutes = 3276;

bool StartsWithDrive(const char* entry) {
    // The tests stop at the first mismatch, so an entry shorter than three characters is not read
    // past its end.
    return std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':' && entry[2] == '\\';
}

}  // namespace

void SysopShell() {
    // Must be read before the shell starts: it is the mark from which CreditTimeSince reckons the
    // time spent there.
    const int32_t before = TimeLeft(kTimerOnline);
    int result = Shell(Door.CommandProcessor, "");
    ShowExecError(result);
    CreditTimeSince(before);
}

int Shell(const char* program, const char* arguments) {
    // Cursor and screen are saved before the first line is printed, so the notice to the caller is
    // not part of what comes back.
    int shape = GetCursorShape();
    uint8_t screen[platform::kVideoBytes];
    SaveScreen(screen);
    int column = GetCursorColumn();
    int row = GetCursorRow();

    // The shell's lines to the caller do not count towards the door's page.
    const uint8_t pageLines = Console.PageLineCount;
    if (Call.SessionKind == kSessionRemote) {
        // Pushed ahead of the notice and popped after the shell. The local copy in `screen` is
        // separate and is restored for every kind of session.
        PushScreen();
        NewLine();
        ShowPrompt(kPromptBeforeShell, 0);
    }

    char path[kShellPathSize];
    BoundedCopy(path, program, sizeof path);
    // Works on the copy, since a hit replaces the name by its full path. The result is not needed:
    // an unfound name stays as given, and starting it then yields the error.
    FindOnPath(path, sizeof path);

    ClearWholeScreen();
    WriteAt(31, 0, "(Veldara Shell)", 0x0F);
    SetCursor(0, 1);
    SetCursorShape(1);
    // A pseudo-terminal line stays open for the caller meanwhile.
    platform::KeepLineForReopen();
    // Comes after the notice, which still needs the line, and before the child.
    ClosePort(0);

    int result = RunWithSaving(path, arguments);

    if (Call.ScreenBlanked) {
        // What the child wrote is not kept in the blanked screen.
        ShowScreen(0);
        ClearWholeScreen();
        BlankScreen(0);
        Call.ScreenBlanked = 1;
    }
    // Starts the inactivity period afresh, so that the time spent in the child does not count as
    // the caller's idleness.
    StartTimer(kTimerInactivity, Call.SessionKind != kSessionNone ? static_cast<int32_t>(Console.InactivityTicks) : kThreeMinutes);
    RestoreScreen(screen);
    SetCursor(column, row);
    SetCursorShape(shape);
    // The next colour change goes to the caller in full.
    if (Call.GraphicsMode) SetAttribute(0);
    // The session cannot go on without its port, so a failed reopening ends the program.
    if (OpenPort() == -1) FatalExit(PortFailureText());

    if (Call.SessionKind == kSessionRemote) {
        // The modem status is read afresh before the carrier test, because the caller may have
        // hung up while the port was closed.
        ReadModemStatus();
        if (!CarrierPresent()) {
            Console.MarkCarrierLost();
            EndCall(2);
            return result;
        }
        SetDefaultColour();
        // The screen from before the shell first, then the welcome under it,
        // so that the repaint does not wipe the welcome at once.
        PopScreen();
        ShowPrompt(kPromptAfterShell, kShowNewLineBefore);
        PrintText(Call.CallerFirstName);
        NewLine();
        Console.SetPageLineCount(pageLines);
    } else {
        SetDefaultColour();
    }
    return result;
}

int RunWithSaving(const char* program, const char* arguments) {
    // The steps before and after the child belong in pairs: directory saved and restored, log
    // committed and realigned, handlers taken down and put back. A new early return between them
    // would leave the door in the child's surroundings.
    SaveCurrentDirectory();
    // Everything logged so far is on disk before the child runs.
    if (Door.CallerLogHandle != 0) DosCommit(Door.CallerLogHandle);
    RestoreErrorHandlers();
    int result = RunProgram(program, arguments);
    ReinstallErrorHandlers();
    // The child may have written to the log as well.
    AlignCallerLog();
    RestoreCurrentDirectory();
    return result;
}

int RunProgram(const char* program, const char* arguments) {
    uint32_t free = platform::FarFreeBytes();
    // On this path no child is started and Door.LastExecError keeps the value of an earlier run.
    if (free < kShellMemoryNeeded) {
        char text[96];
        std::snprintf(text, sizeof text, "Insufficient memory for SHELL operation! (need %lu, have %ld)",
                      kShellMemoryNeeded, static_cast<long>(free));
        PrintLine(text);
        Tone(800, 20);
        Delay(80);
        return kShellNoMemory;
    }
    int error = platform::kExecStarted;
    int result = platform::RunChildProgram(program, arguments, &error);
    // Stored on success too, so that no old reason lingers for ExecErrorText.
    Door.LastExecError = error;
    return result;
}

const char* ExecErrorText(int result) {
    // The stored code is consulted only for -1; other results are not start failures and have no
    // text.
    if (result != -1) return "";
    switch (Door.LastExecError) {
        case platform::kExecTooManyArguments: return "Argument list too long";
        case platform::kExecInvalidArgument: return "Invalid argument";
        case platform::kExecNoSuchFile: return "Path or filename not found!";
        case platform::kExecNotExecutable: return "Exec format error";
        case platform::kExecNoMemory: return "Insufficient memory";
        default: return "";
    }
}

void ShowExecError(int result) {
    if (result == -1) PrintLine(ExecErrorText(result));
}

int FindOnPath(char* name, std::size_t size) {
    // A name that can be found as it stands takes precedence over PATH and is left unchanged.
    if (ProbeFile(name) != kNoSuchFile) return 0;
    const char* value = platform::GetEnv("PATH");
    if (value == nullptr) return -1;
    char entries[kPathTextSize];
    // NextPathEntry writes terminators into the text it walks, so it must get a copy and not the
    // environment's own string. The copy holds 511 characters.
    BoundedCopy(entries, value, sizeof entries);
    if (entries[0] == '\0') return -1;
    const std::size_t nameLength = std::strlen(name);
    for (char* entry = NextPathEntry(entries); entry != nullptr; entry = NextPathEntry(nullptr)) {
        char candidate[kPathTextSize];
        BoundedCopy(candidate, entry, sizeof candidate);
        AddTrailingBackslash(candidate, static_cast<int>(sizeof candidate));
        std::size_t used = std::strlen(candidate);
        // Equality is refused too, since the terminator needs a byte: 10 characters of folder and
        // 8 of name take 19 bytes.
        if (used + nameLength >= sizeof candidate) continue;
        std::memcpy(candidate + used, name, nameLength + 1);
        if (ProbeFile(candidate) == kNoSuchFile) continue;
        // The search goes on, because a later folder with a shorter path may still fit.
        if (used + nameLength >= size) continue;  // does not fit the caller's buffer
        std::memcpy(name, candidate, used + nameLength + 1);
        return 0;
    }
    return -1;
}

// Walks a PATH text in the manner of strtok: the first call passes the text, later ones nullptr.
// The place is kept in Door.PathEntry, so only one walk can be under way and the text must outlive
// it.
char* NextPathEntry(char* text) {
    if (text != nullptr) {
        Door.PathEntry.start = text;
        Door.PathEntry.textEnd = text + std::strlen(text);
    } else {
        // An end equal to textEnd means that the last entry has been handed out.
        if (Door.PathEntry.end == nullptr || Door.PathEntry.end == Door.PathEntry.textEnd) return nullptr;
        Door.PathEntry.start = Door.PathEntry.end + 1;
    }
    // Skips the colon of a drive, which is no separator: "C:\BIN:/usr/bin" gives "C:\BIN" and then
    // "/usr/bin".
    char* from = StartsWithDrive(Door.PathEntry.start) ? Door.PathEntry.start + 2 : Door.PathEntry.start;
    char* separator = std::strchr(from, ':');
    if (separator == nullptr) {
        Door.PathEntry.end = Door.PathEntry.textEnd;
    } else {
        *separator = '\0';
        Door.PathEntry.end = separator;
    }
    return Door.PathEntry.start;
}

void SaveCurrentDirectory() {
    // Emptied on failure, so that RestoreCurrentDirectory stays put instead of changing to a
    // folder from an earlier run.
    if (!platform::CurrentDirectory(&Door.SavedDirectory)) Door.SavedDirectory.clear();
}

void RestoreCurrentDirectory() {
    if (!Door.SavedDirectory.empty()) platform::ChangeDirectory(Door.SavedDirectory.c_str());
}
