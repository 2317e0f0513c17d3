// conferences: lists the board's conferences from CNAMES.@@@ (number, name
// and a few fields) and, with --export, writes CNAMES afresh from it, after
// a numbered backup of CNAMES as the main job makes. With --move, --swap or
// --clear it renumbers conferences across every board file (mover/renumber)
// under the discipline of the copy: the checks, the board held, the
// backups, the marker, the record locks. It works through the program's
// own code.
#include <cstdio>
#include <cstring>
#include <string>

#include "conference/cnames.h"
#include "host/caller_log.h"
#include "mover/backups.h"
#include "mover/copy.h"
#include "mover/marker.h"
#include "mover/renumber.h"
#include "tools/board_format.h"
#include "tools/board_access.h"
#include "tools/program_name.h"
#include "userdb/layout.h"

using platform::kExitBadHeader;
using platform::kExitNoPlace;

namespace {

// The name the tool was started by (transfix-conferences once installed).
std::string Tool = "conferences";

const char* const kUsage =
    "Usage: @TOOL@ BOARD-DIR [--export]\n"
    "       @TOOL@ BOARD-DIR --move FROM TO | --swap A B | --clear N [--no-backups]\n"
    "Lists conferences 0 to ConferenceCount - 1 from CNAMES.@@@, where\n"
    "ConferenceCount is VELDARA.DAT's highest conference + 1 as a 16-bit count\n"
    "(a highest conference of 65535 gives 0: nothing is listed, and --export\n"
    "writes an empty CNAMES): the number, the name, the flag bytes at 15 to 19\n"
    "(shown 0/1, any other value as its number), the two 16-bit numbers at 22\n"
    "and 24 and the message path.\n"
    "BOARD-DIR is the folder with VELDARA.DAT; the files are found through its\n"
    "paths.\n"
    "\n"
    "  --export      back CNAMES up (CNAMES.0 ... CNAMES.9, the first free) and\n"
    "                write it afresh from CNAMES.@@@, a 33-line block per conference\n"
    "  --move FROM TO  conference FROM takes the number TO; those between shift\n"
    "                one place towards FROM's old number\n"
    "  --swap A B    conferences A and B change places\n"
    "  --clear N     every user's flags A to E and message pointer of N become 0,\n"
    "                every application's slice of N zero bytes\n"
    "  --no-backups  no numbered backups of the four files first (and no undo)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "A move or swap is made in CNAMES.@@@, in CNAMES (written afresh), in every\n"
    "user's items (USERS and USERS.INF) and in every application's slices;\n"
    "nothing else changes. Run it with the board's nodes down: it changes what\n"
    "every conference number means. It holds the board, backs up CNAMES.@@@,\n"
    "USERS.INF, CNAMES and USERS under the first number 0 to 9 free for all\n"
    "four (one set, for the undo: after an --export made CNAMES.0, set 1), and\n"
    "leaves TRANSFIX.CPY until it is done; one that did not finish refuses\n"
    "every other run and is undone with the transfix-restoreflags command it\n"
    "names.\n"
    "\n"
    "Exit status: 0 done, 2 usage, 1 no board or no CNAMES.@@@, a conference\n"
    "outside 0 to the highest, the backup failed or no backup number is free\n"
    "for all four files, 3, 5 CNAMES.@@@ could not be read or written, 4, 6\n"
    "CNAMES could not be written or opened for writing;\n"
    "25 a conference the files have no place for, 26 a layout that disagrees\n"
    "(USERS.SYS, the applications, CNAMES.@@@'s record size), 28 another run at\n"
    "work on the board, 29 an unfinished run (TRANSFIX.CPY); otherwise the status\n"
    "the program gives the same fault (1-24, 27 a user file that cannot be\n"
    "opened or is not a regular file, 99 VELDARA.DAT).\n"
    "The program's own lines (backups, \"Created!\", the counter) go to standard\n"
    "error.\n";

// The text of a field up to its NUL, at most `width` bytes.
std::string Text(const uint8_t* field, int width) {
    std::string text;
    for (int i = 0; i < width && field[i] != 0; ++i) text += static_cast<char>(field[i]);
    return text;
}

int Usage(const std::string& message) {
    toolname::UsageError(Tool, message);
    return 2;
}

// The renumbering asked for: its operation and numbers as given (any
// whole number, so that one outside the board's range is told as such).
struct Asked {
    bool given = false;
    MarkerOperation operation = MarkerOperation::Move;
    long long a = 0;
    long long b = 0;
};

// The checks of a renumbering, every one before anything changes: the
// numbers in the board's range, a place for each conference of the range
// in the user files, the flag area USERS.SYS gives, the applications'
// slices, CNAMES.@@@'s records. Ends the tool on a refusal.
void CheckRenumbering(ConferenceMover& userFiles, const Renumbering& job, const Asked& asked) {
    const uint16_t low = job.a < job.b ? job.a : job.b;
    const uint16_t high = job.a < job.b ? job.b : job.a;
    CheckFlagArea(userFiles, low, high);
    char reason[120];
    for (uint32_t c = low; c <= high; ++c)
        if (!userFiles.ConferenceHasPlace(static_cast<uint16_t>(c), true, reason, sizeof reason))
            boardtool::Fail(Tool.c_str(), "conference " + std::to_string(c) + " has no place in USERS.INF: " + reason,
                            kExitNoPlace);
    if (!userFiles.TpaPlacesConferences(reason, sizeof reason))
        boardtool::Fail(Tool.c_str(), std::string("USERS.INF cannot place the applications' conference data: ") + reason,
                        kExitBadHeader);
    if (asked.operation == MarkerOperation::Clear) return;
    // CNAMES.@@@ holds a record of the export's size for every conference
    // of the range.
    if (ProbeFile(userFiles.BinaryName) == kNoSuchFile)
        boardtool::Fail(Tool.c_str(), std::string("no ") + userFiles.BinaryName + " (looked for " + platform::ShownPath(userFiles.BinaryName) + ")", 1);
    userFiles.OpenDirect();
    const int32_t length = FileSize(userFiles.DirectHandle);
    const uint16_t size = userFiles.RecordSize;
    userFiles.CloseDirect();
    if (size != kConferenceRecordSize)
        boardtool::Fail(Tool.c_str(),
                        std::string(userFiles.BinaryName) + " has records of " + std::to_string(size) + " bytes, not " +
                            std::to_string(kConferenceRecordSize),
                        kExitBadHeader);
    const int64_t records = length < kCnamesHeaderBytes ? 0 : (length - kCnamesHeaderBytes) / size;
    if (records <= high)
        boardtool::Fail(Tool.c_str(),
                        "conference " + std::to_string(high) + " has no record in " + userFiles.BinaryName + ": it holds " +
                            std::to_string(records),
                        kExitNoPlace);
}

// A move, swap or clear: the checks, the board held, the work; the end.
[[noreturn]] void Renumber(const Asked& asked, bool backups) {
    const long long highest = SystemConfig.HighestConference;
    // MoveRecord takes its places as signed 16-bit numbers.
    const long long most = asked.operation == MarkerOperation::Move && highest > 32767 ? 32767 : highest;
    for (long long n : {asked.a, asked.b})
        if (n < 0 || n > most)
            boardtool::Fail(Tool.c_str(),
                            "conference " + std::to_string(n) + " is outside the board's conferences (0 to " +
                                std::to_string(most) + (most < highest ? " for a move" : "") + ")",
                            1);
    Renumbering job;
    job.operation = asked.operation;
    job.a = static_cast<uint16_t>(asked.a);
    job.b = static_cast<uint16_t>(asked.b);
    ConferenceMover userFiles;
    CheckRenumbering(userFiles, job, asked);
    if (job.operation != MarkerOperation::Clear && job.a == job.b) {
        std::printf("Conference %u stays where it is: nothing changes.\n", static_cast<unsigned>(job.a));
        std::fflush(stdout);
        platform::StandardExit(0);
    }
    ClaimBoard(userFiles);
    // A run that did not finish is told of, in the caller log too.
    if (CopyMarkerThere()) OpenCallerLog();
    RenumberWithMarker(userFiles, job, backups);
    const std::string users = std::to_string(userFiles.UserCount()) + (userFiles.UserCount() == 1 ? " user" : " users");
    if (job.operation == MarkerOperation::Move)
        std::printf("Conference %u moved to %u: CNAMES.@@@, CNAMES and %s.\n", static_cast<unsigned>(job.a),
                    static_cast<unsigned>(job.b), users.c_str());
    else if (job.operation == MarkerOperation::Swap)
        std::printf("Conferences %u and %u swapped: CNAMES.@@@, CNAMES and %s.\n", static_cast<unsigned>(job.a),
                    static_cast<unsigned>(job.b), users.c_str());
    else
        std::printf("Conference %u cleared for %s.\n", static_cast<unsigned>(job.a), users.c_str());
    std::fflush(stdout);
    platform::StandardExit(0);
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "conferences");
    std::string dir;
    bool exportText = false;
    bool backups = true;
    Asked asked;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (toolname::AnswerHelpOrVersion(a, Tool, kUsage)) return 0;
        if (a == "--export") {
            exportText = true;
        } else if (a == "--no-backups") {
            backups = false;
        } else if (a == "--move" || a == "--swap" || a == "--clear") {
            if (asked.given) return Usage("give one of --move, --swap and --clear, not also " + a);
            asked.given = true;
            asked.operation = a == "--move" ? MarkerOperation::Move
                              : a == "--swap" ? MarkerOperation::Swap
                                              : MarkerOperation::Clear;
            const int values = asked.operation == MarkerOperation::Clear ? 1 : 2;
            if (i + values >= argc) return Usage(a + (values == 1 ? " needs a conference" : " needs two conferences"));
            for (int v = 0; v < values; ++v) {
                long long& n = v == 0 ? asked.a : asked.b;
                if (!board::ParseNumber(argv[i + 1 + v], -999999, 999999, n))
                    return Usage(std::string("not a conference number: ") + argv[i + 1 + v]);
            }
            if (values == 1) asked.b = asked.a;
            i += values;
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option " + a);
        } else if (!dir.empty()) {
            return Usage("give one board folder, not also " + a);
        } else {
            dir = a;
        }
    }
    if (dir.empty()) return Usage("give the board folder");
    if (asked.given && exportText) return Usage("--export goes alone: a move or swap writes CNAMES itself");
    if (!asked.given && !backups) return Usage("--no-backups goes with --move, --swap or --clear");

    // As transfix: a file-size limit or a closed output is a failing write,
    // and a stop request waits while CNAMES is being replaced.
    platform::InstallSignalHandlers();
    boardtool::OpenBoard(Tool.c_str(), dir);
    if (asked.given) Renumber(asked, backups);
    ConferenceMover userFiles;
    if (ProbeFile(userFiles.BinaryName) == kNoSuchFile) boardtool::Fail(Tool.c_str(), std::string("no ") + userFiles.BinaryName + " (looked for " + platform::ShownPath(userFiles.BinaryName) + ")", 1);

    std::printf("%5s  %-14s  %-5s  %6s  %6s  %s\n", "Conf", "Name", "Flags", "@22", "@24", "Messages");
    userFiles.OpenSharedCnames();
    for (uint32_t n = 0; n < SystemConfig.ConferenceCount; ++n) {
        userFiles.ReadSharedRecord(static_cast<int32_t>(n), userFiles.CurrentRecord);
        const uint8_t* r = userFiles.CurrentRecord;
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
    userFiles.CloseSharedCnames();
    std::fflush(stdout);

    CheckStopRequest();
    if (exportText) {
        // The old text is kept under the first free number, as the main job
        // keeps it; with no text yet there is nothing to keep.
        if (ProbeFile(userFiles.TextName) != kNoSuchFile && BackupFile(userFiles.TextName) == -1)
            boardtool::Fail(Tool.c_str(), std::string("could not back up ") + userFiles.TextName + "; CNAMES not written", 1);
        userFiles.WriteCnamesText();
    }
    CheckStopRequest();
    platform::StandardExit(0);
}
