#pragma once
// Start-up of the sysop tools that work on a board through the program's own
// code: the board folder becomes the working folder, VELDARA.DAT is read
// from it (so its relative paths are relative to the board folder wherever
// the tool is run from), and USERS.SYS gives Door.FlagSetBytes.
//
// The tools print their own results on standard output. They never take
// the terminal: the program's console writes into its screen in memory
// only, and what the program's code prints there (its messages) goes, as
// the plain-text transcript, to standard error. A failure of the user files or the conference name files
// is one line on standard error, "TOOL: WHAT", with the status the program
// would end with. Every tool ends through platform::StandardExit, so the
// exit status is the one the program's messages ask for.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/local_screen.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "host/door_user.h"
#include "host/system_reports.h"
#include "host/user_file_reports.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"   // SetTranscriptSink
#include "system/file_errors.h"
#include "system/files.h"
#include "system/memory.h"
#include "tools/program_name.h"

namespace boardtool {

// The name the tool's lines on standard error begin with (OpenBoard sets it).
inline const char*& ReportingTool() {
    static const char* tool = "";
    return tool;
}

inline void WriteStandardError(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The program's messages as the tool's lines: each begins with the tool's
// name; the blank lines that space them on a screen are left out. A command
// that the screen's width made go on in a second line (" \" and an indented
// rest) is one line here again, so that it can be pasted whole.
inline void TranscriptToStandardError(const char* text, int length) {
    static bool atLineStart = true;
    static bool continued = false;
    std::fflush(stdout);
    for (int i = 0; i < length;) {
        if (atLineStart && continued) {
            while (i < length && text[i] == ' ') ++i;
            if (i == length) return;
            continued = false;
            atLineStart = false;
        }
        if (atLineStart && text[i] == '\n') {
            ++i;
            continue;
        }
        if (atLineStart) {
            WriteStandardError(ReportingTool(), std::strlen(ReportingTool()));
            WriteStandardError(": ", 2);
            atLineStart = false;
        }
        int end = i;
        while (end < length && text[end] != '\n') ++end;
        if (end < length && end - i >= 2 && text[end - 1] == '\\' && text[end - 2] == ' ') {
            WriteStandardError(text + i, static_cast<size_t>(end - 1 - i));
            continued = true;
            atLineStart = true;
            i = end + 1;
            continue;
        }
        if (end < length) {
            ++end;
            atLineStart = true;
        }
        WriteStandardError(text + i, static_cast<size_t>(end - i));
        i = end;
    }
}

// Text from the board's files (CP437) as transfix shows it on the terminal
// and in its transcript: each byte as its UTF-8 character.
inline std::string ShownText(const std::string& cp437) {
    std::string text;
    for (unsigned char c : cp437) text += platform::Cp437ToUtf8(c);
    return text;
}

// Ends the tool with `status` after its own message on standard error
// (every line of it begun by the tool's name).
[[noreturn]] inline void Fail(const char* tool, const std::string& message, int status) {
    toolname::ToStandardError(tool, message);
    platform::StandardExit(status);
}

[[noreturn]] inline void UserFileFailureLine(const UserFileFailure& failure) {
    Fail(ReportingTool(), failure.what, failure.status);
}

// A board file that is a FIFO, a device or a socket: the tool's one line
// (once the tool is ending anyway, the open just fails).
inline void IrregularFileLine(const char* path) {
    if (platform::ExitInProgress()) return;
    Fail(ReportingTool(), std::string(path) + " Not a regular file", platform::kExitWrongFile);
}

// The tool's reports of the file layer and the user files. The tool has no
// caller: no file error is shown or logged for one, and a failure is the
// tool's one line. The program's user-file hooks give the board's values.
inline void InstallToolReports(const char* tool) {
    ReportingTool() = tool;
    SetFileErrorReporter({nullptr, nullptr, &IrregularFileLine});
    UserFileHooks hooks = ProgramUserFileHooks();
    hooks.report = &UserFileFailureLine;
    SetUserFileHooks(hooks);
}

// The advice of a tool that has no other source of the conference count
// than USERS.SYS (which the program's code opens for reading and writing).
inline const char* const kNeedUsersSys = "the board folder must hold the board's USERS.SYS, readable and writable";

// Opens the board in `dir`. conferences > 0 takes Door.FlagSetBytes from that
// conference count instead of USERS.SYS; usersSysAdvice is what the message
// advises when USERS.SYS cannot be read. Ends the tool when the board cannot
// be used (status 1, or 99 for VELDARA.DAT as the program itself does).
inline void OpenBoard(const char* tool, const std::string& dir, int conferences = 0,
                      const char* usersSysAdvice = kNeedUsersSys) {
    ReportingTool() = tool;
    platform::SetTranscriptSink(&TranscriptToStandardError);
    SetWindowRows(25);
    ClearWholeScreen();
    SetCursor(0, 0);
    SetAttribute(0x07);
    InitAllocTables();
    InstallErrorHandlers();
    InstallSystemReports();
    InstallToolReports(tool);
    InstallSessionHooks();
    Console.Activate();
    SetPagingMode(kPagingNonStop);

    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) Fail(tool, "no such board folder: " + dir, platform::kExitFailed);
    if (ProbeFile("VELDARA.DAT") == kNoSuchFile) Fail(tool, dir + " holds no VELDARA.DAT", platform::kExitFailed);
    Door.UseConfigInCurrentFolder();
    ReadSystemConfig();
    if (conferences > 0) {
        Door.SetFlagSetBytes(FlagSetBytesFor(static_cast<uint16_t>(conferences)));
    } else if (ReadDoorUserFile(0) == -1) {
        Fail(tool,
             "cannot read USERS.SYS for the conference count (looked for " + platform::ShownPath("USERS.SYS") + "; " +
                 usersSysAdvice + ")",
             1);
    }
}

}  // namespace boardtool
