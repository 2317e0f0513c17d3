// conferences: lists the board's conferences from CNAMES.@@@ (number, name
// and a few fields) and, with --export, writes CNAMES afresh from it, after
// a numbered backup of CNAMES as the main job makes. It works through the
// program's own conference name file code.
#include <cstdio>
#include <cstring>
#include <string>

#include "conference/cnames.h"
#include "mover/backups.h"
#include "tools/board_access.h"
#include "tools/program_name.h"
#include "userdb/layout.h"

namespace {

// The name the tool was started by (transfix-conferences once installed).
std::string Tool = "conferences";

const char* const kUsage =
    "Usage: @TOOL@ BOARD-DIR [--export]\n"
    "Lists conferences 0 to ConferenceCount - 1 from CNAMES.@@@, where\n"
    "ConferenceCount is VELDARA.DAT's highest conference + 1 as a 16-bit count\n"
    "(a highest conference of 65535 gives 0: nothing is listed, and --export\n"
    "writes an empty CNAMES): the number, the name, the flag bytes at 15 to 19\n"
    "(shown 0/1, any other value as its number), the two 16-bit numbers at 22\n"
    "and 24 and the message path.\n"
    "BOARD-DIR is the folder with VELDARA.DAT; the files are found through its\n"
    "paths.\n"
    "\n"
    "  --export  back CNAMES up (CNAMES.0 ... CNAMES.9, the first free) and\n"
    "            write it afresh from CNAMES.@@@, a 33-line block per conference\n"
    "  --help    this text\n"
    "  --version the version\n"
    "\n"
    "Exit status: 0 done, 2 usage, 1 no board or no CNAMES.@@@, or the backup\n"
    "failed, 4, 6 CNAMES could not be written or opened for writing; otherwise\n"
    "the status the program gives the same fault (1-24, 26, 27 a user file that\n"
    "cannot be opened or does not fit, 99 VELDARA.DAT).\n"
    "The program's own lines (backup, \"Created!\") go to standard error.\n";

// The text of a field up to its NUL, at most `width` bytes.
std::string Text(const uint8_t* field, int width) {
    std::string text;
    for (int i = 0; i < width && field[i] != 0; ++i) text += static_cast<char>(field[i]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "conferences");
    std::string dir;
    bool exportText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(toolname::WithName(kUsage, Tool).c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            toolname::PrintVersion(Tool);
            return 0;
        }
        if (a == "--export") {
            exportText = true;
        } else if (a.rfind("--", 0) == 0 || !dir.empty()) {
            toolname::UsageError(Tool, (a.rfind("--", 0) == 0 ? "unknown option " : "give one board folder, not also ") + a);
            return 2;
        } else {
            dir = a;
        }
    }
    if (dir.empty()) {
        toolname::UsageError(Tool, "give the board folder");
        return 2;
    }

    // As transfix: a file-size limit or a closed output is a failing write,
    // and a stop request waits while CNAMES is being replaced.
    platform::InstallSignalHandlers();
    boardtool::OpenBoard(Tool.c_str(), dir);
    ConferenceMover mover;
    if (ProbeFile(mover.BinaryName) == kNoSuchFile) boardtool::Fail(Tool.c_str(), std::string("no ") + mover.BinaryName + " (looked for " + platform::ShownPath(mover.BinaryName) + ")", 1);

    std::printf("%5s  %-14s  %-5s  %6s  %6s  %s\n", "Conf", "Name", "Flags", "@22", "@24", "Messages");
    mover.OpenSharedCnames();
    for (uint32_t n = 0; n < SystemConfig.ConferenceCount; ++n) {
        mover.ReadSharedRecord(static_cast<int32_t>(n), mover.CurrentRecord);
        const uint8_t* r = mover.CurrentRecord;
        std::string flags;
        for (int at = 15; at <= 19; ++at) flags += r[at] <= 1 ? std::to_string(r[at]) : "(" + std::to_string(r[at]) + ")";
        std::string line;
        char head[120];
        std::snprintf(head, sizeof head, "%5u  %-14s  %-5s  %6d  %6d  ", static_cast<unsigned>(n),
                      Text(r, 14).c_str(), flags.c_str(), static_cast<int16_t>(GetLe16(r + 22)),
                      static_cast<int16_t>(GetLe16(r + 24)));
        line = head + Text(r + 27, 32);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", boardtool::ShownText(line).c_str());
    }
    mover.CloseSharedCnames();
    std::fflush(stdout);

    CheckStopRequest();
    if (exportText) {
        // The old text is kept under the first free number, as the main job
        // keeps it; with no text yet there is nothing to keep.
        if (ProbeFile(mover.TextName) != kNoSuchFile && BackupFile(mover.TextName) == -1)
            boardtool::Fail(Tool.c_str(), std::string("could not back up ") + mover.TextName + "; CNAMES not written", 1);
        mover.WriteCnamesText();
    }
    CheckStopRequest();
    platform::StandardExit(0);
}
