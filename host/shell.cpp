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
#include "host/door.h"
#include "host/prompts.h"
#include "platform/child.h"
#include "platform/environment.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/files.h"
#include "system/values.h"

std::string SavedDirectory;
int LastExecError = platform::kExecStarted;

namespace {

constexpr std::size_t kPathTextSize = 512;
constexpr int32_t kThreeMinutes = 3276;

// NextPathEntry's place in the text between calls.
char* EntryStart = nullptr;
char* EntryEnd = nullptr;  // the separator that ended the entry, or TextEnd
char* TextEnd = nullptr;

bool StartsWithDrive(const char* entry) {
    return std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':' && entry[2] == '\\';
}

}  // namespace

void SysopShell() {
    const int32_t before = TimeLeft(kTimerOnline);
    int result = Shell(CommandProcessor, "");
    ShowExecError(result);
    CreditTimeSince(before);
}

int Shell(const char* program, const char* arguments) {
    int shape = GetCursorShape();
    uint8_t screen[platform::kVideoBytes];
    SaveScreen(screen);
    int column = GetCursorColumn();
    int row = GetCursorRow();

    // The shell's lines to the caller do not count towards the door's page.
    const uint8_t pageLines = PageLineCount;
    if (SessionKind == kSessionRemote) {
        PushScreen();
        NewLine();
        ShowPrompt(kPromptBeforeShell, 0);
    }

    char path[kShellPathSize];
    BoundedCopy(path, program, sizeof path);
    FindOnPath(path, sizeof path);

    ClearWholeScreen();
    WriteAt(31, 0, "(Veldara Shell)", 0x0F);
    SetCursor(0, 1);
    SetCursorShape(1);
    // A pseudo-terminal line stays open for the caller meanwhile.
    platform::KeepLineForReopen();
    ClosePort(0);

    int result = RunWithSaving(path, arguments);

    if (ScreenBlanked) {
        // What the child wrote is not kept in the blanked screen.
        ShowScreen(0);
        ClearWholeScreen();
        BlankScreen(0);
        ScreenBlanked = 1;
    }
    StartTimer(kTimerInactivity, SessionKind != kSessionNone ? static_cast<int32_t>(InactivityTicks) : kThreeMinutes);
    RestoreScreen(screen);
    SetCursor(column, row);
    SetCursorShape(shape);
    // The next colour change goes to the caller in full.
    if (GraphicsMode) SetAttribute(0);
    if (OpenPort() == -1) FatalExit(PortFailureText());

    if (SessionKind == kSessionRemote) {
        ReadModemStatus();
        if (!CarrierPresent()) {
            CarrierLost = 1;
            EndCall(2);
            return result;
        }
        SetDefaultColour();
        // The screen from before the shell first, then the welcome under it,
        // so that the repaint does not wipe the welcome at once.
        PopScreen();
        ShowPrompt(kPromptAfterShell, kShowNewLineBefore);
        PrintText(CallerFirstName);
        NewLine();
        PageLineCount = pageLines;
    } else {
        SetDefaultColour();
    }
    return result;
}

int RunWithSaving(const char* program, const char* arguments) {
    SaveCurrentDirectory();
    // Everything logged so far is on disk before the child runs.
    if (CallerLogHandle != 0) DosCommit(CallerLogHandle);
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
    LastExecError = error;
    return result;
}

const char* ExecErrorText(int result) {
    if (result != -1) return "";
    switch (LastExecError) {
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
    if (ProbeFile(name) != kNoSuchFile) return 0;
    const char* value = platform::GetEnv("PATH");
    if (value == nullptr) return -1;
    char entries[kPathTextSize];
    BoundedCopy(entries, value, sizeof entries);
    if (entries[0] == '\0') return -1;
    const std::size_t nameLength = std::strlen(name);
    for (char* entry = NextPathEntry(entries); entry != nullptr; entry = NextPathEntry(nullptr)) {
        char candidate[kPathTextSize];
        BoundedCopy(candidate, entry, sizeof candidate);
        AddTrailingBackslash(candidate, static_cast<int>(sizeof candidate));
        std::size_t used = std::strlen(candidate);
        if (used + nameLength >= sizeof candidate) continue;
        std::memcpy(candidate + used, name, nameLength + 1);
        if (ProbeFile(candidate) == kNoSuchFile) continue;
        if (used + nameLength >= size) continue;  // does not fit the caller's buffer
        std::memcpy(name, candidate, used + nameLength + 1);
        return 0;
    }
    return -1;
}

char* NextPathEntry(char* text) {
    if (text != nullptr) {
        EntryStart = text;
        TextEnd = text + std::strlen(text);
    } else {
        if (EntryEnd == nullptr || EntryEnd == TextEnd) return nullptr;
        EntryStart = EntryEnd + 1;
    }
    char* from = StartsWithDrive(EntryStart) ? EntryStart + 2 : EntryStart;
    char* separator = std::strchr(from, ':');
    if (separator == nullptr) {
        EntryEnd = TextEnd;
    } else {
        *separator = '\0';
        EntryEnd = separator;
    }
    return EntryStart;
}

void SaveCurrentDirectory() {
    if (!platform::CurrentDirectory(&SavedDirectory)) SavedDirectory.clear();
}

void RestoreCurrentDirectory() {
    if (!SavedDirectory.empty()) platform::ChangeDirectory(SavedDirectory.c_str());
}
