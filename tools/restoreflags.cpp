// restoreflags: puts one conference's flag sets C, D and E (and with --tpa
// the add-on applications' slices of it) back from a numbered backup set
// into the live user files, record by record under the same record locks as
// the conference copy. Every other byte of the live records stays as it is
// now, so the changes other nodes made since the backup are kept; users
// added after the backup keep their current values.
#include <cstdio>
#include <cstring>
#include <string>

#include "conference/conference_mover.h"
#include "host/caller_log.h"
#include "mover/backups.h"
#include "mover/copy.h"
#include "mover/marker.h"
#include "tools/board_access.h"
#include "tools/program_name.h"
#include "tools/board_format.h"
#include "userdb/layout.h"
#include "userdb/tpa.h"
#include "userdb/user_database.h"

namespace {

// The name the tool was started by (transfix-restoreflags once installed).
std::string Tool = "restoreflags";

const char* const kUsage =
    "Usage: @TOOL@ BOARD-DIR --backup N --conf D [--tpa]\n"
    "Puts conference D's flags C, D and E back from backup set N (USERS.N and\n"
    "USERS.NNF, as transfix made them) into the live USERS and USERS.INF, one\n"
    "record at a time under the board's record locks. Nothing else of the live\n"
    "records changes; users added after the backup keep their current values.\n"
    "The backup set is only read. It holds the board as transfix does: no\n"
    "transfix and no other restore can work on it meanwhile.\n"
    "BOARD-DIR is the folder with VELDARA.DAT.\n"
    "\n"
    "  --backup N  the backup set, 0 to 9\n"
    "  --conf D    the conference to put back\n"
    "  --tpa       also the add-on applications' slices of conference D\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "It prints the count of records looked at and of those that were put back.\n"
    "Exit status: 0 done, 2 usage, 1 no board, no such backup set or a\n"
    "conference beyond the board's, 25 a conference the files have no place\n"
    "for, 26 a USERS.INF whose flag area is not the one USERS.SYS gives (D 40\n"
    "or more) or a backup set whose layout differs from the live files (or,\n"
    "with --tpa, a directory that does not place the slices), 28 another\n"
    "transfix or restore at work on the board, 29 a TRANSFIX.CPY that cannot\n"
    "be read or a restore that could not be put on the disk; 1 to 24 a\n"
    "user-file error as the program reports it, 27 a user file that is not a\n"
    "regular file, 99 VELDARA.DAT.\n"
    "\n"
    "A TRANSFIX.CPY next to USERS says that a transfix copy did not finish:\n"
    "it is told of, and a restore of that copy's destination from the backup\n"
    "set it names (with --tpa when the copy had /TPA) removes it.\n";

int Usage(const char* message, const std::string& detail = "") {
    toolname::UsageError(Tool, message + detail);
    return 2;
}

// Empty when the two files have the same layout, else what differs.
std::string LayoutDifference(const UserDatabase& live, const UserDatabase& backup) {
    const uint8_t* a = live.InfHeaderBytes();
    const uint8_t* b = backup.InfHeaderBytes();
    if (std::memcmp(a + 2, b + 2, kInfHeaderBytes - 2) != 0) return "the USERS.INF headers differ";
    const uint16_t count = GetLe16(a + 10);
    for (uint16_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kTpaEntrySize + kTpaStaticSizeOffset;
        if (std::memcmp(live.TpaDirectoryBytes() + at, backup.TpaDirectoryBytes() + at, 4) != 0)
            return "application " + std::to_string(i + 1) + " has other sizes";
    }
    return "";
}

// "1 record", "2 records".
std::string Count(int32_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// Whether any application's slice of conf differs between the two records.
bool SlicesDiffer(UserDatabase& live, UserDatabase& backup, uint16_t conf) {
    for (uint16_t i = 0; i < live.TpaCount(); ++i) {
        if (live.SelectTpa(i) == -1 || backup.SelectTpa(i) == -1) continue;
        if (live.CurrentTpaConfData() == nullptr) continue;
        const std::size_t size = live.TpaConfSize();
        if (std::memcmp(live.CurrentTpaConfData() + conf * size, backup.CurrentTpaConfData() + conf * size, size) !=
            0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "restoreflags");
    std::string dir;
    long long set = -1, conf = -1;
    bool tpa = false;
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
        if (a == "--tpa") {
            tpa = true;
        } else if (a == "--backup" || a == "--conf") {
            if (i + 1 >= argc) return Usage("missing value after ", a);
            const std::string v = argv[++i];
            if (a == "--backup" && !board::ParseNumber(v, 0, 9, set)) return Usage("--backup needs 0 to 9, not ", v);
            if (a == "--conf" && !board::ParseNumber(v, 0, 65535, conf)) return Usage("not a conference number: ", v);
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option ", a);
        } else if (!dir.empty()) {
            return Usage("give one board folder, not also ", a);
        } else {
            dir = a;
        }
    }
    if (dir.empty() || set < 0 || conf < 0) return Usage("give the board folder, --backup N and --conf D");

    // As transfix: a file-size limit or a closed output is a failing write,
    // and a stop request waits for the end of the record.
    platform::InstallSignalHandlers();
    boardtool::OpenBoard(Tool.c_str(), dir);
    const uint16_t d = static_cast<uint16_t>(conf);
    if (d > SystemConfig.HighestConference)
        boardtool::Fail(Tool.c_str(),
                        "conference " + std::to_string(d) + " is beyond the board's conferences (0 to " +
                            std::to_string(SystemConfig.HighestConference) + ")",
                        1);

    // The backup set's names, as the backups were given them.
    char usersBackup[80], infBackup[80];
    BackupName(SystemConfig.UsersPath, static_cast<int>(set), usersBackup);
    BackupName(SystemConfig.UsersInfPath, static_cast<int>(set), infBackup);
    for (const char* name : {usersBackup, infBackup}) {
        if (std::strlen(name) >= sizeof SystemConfig.UsersPath)
            boardtool::Fail(Tool.c_str(), std::string("the backup name ") + name + " is too long", 1);
        if (ProbeFile(name) == kNoSuchFile)
            boardtool::Fail(Tool.c_str(), "backup set " + std::to_string(set) + " is not there: no " + name, 1);
    }

    // The live files are checked as transfix checks them before a copy:
    // from conference 40 on the sets are found through USERS.SYS's count,
    // which must be the one USERS.INF was made for.
    ConferenceMover live;
    CheckFlagArea(live, d, d);
    char reason[120];
    if (!live.ConferenceHasPlace(d, false, reason, sizeof reason))
        boardtool::Fail(Tool.c_str(), "conference " + std::to_string(d) + " has no place in USERS.INF: " + reason,
                        kExitNoPlace);
    if (tpa && !live.TpaPlacesConferences(reason, sizeof reason))
        boardtool::Fail(Tool.c_str(), std::string("USERS.INF cannot place the applications' conference data: ") + reason,
                        kExitBadHeader);

    // The backup set is only read: it may be write-protected.
    UserDatabase backup(UserFileNames{usersBackup, infBackup, true});
    const std::string difference = LayoutDifference(live, backup);
    if (!difference.empty())
        boardtool::Fail(Tool.c_str(),
                        "backup set " + std::to_string(set) + " does not have the layout of the live files: " +
                            difference,
                        kExitBadHeader);

    // No transfix run and no other restore works on the board meanwhile.
    ClaimBoard(live);
    // A copy that did not finish is told of, in the caller log too; a
    // restore that undoes it removes its marker.
    if (CopyMarkerThere()) OpenCallerLog();
    CopyMarker unfinished;
    const bool found = FindUnfinishedCopy(&unfinished);
    const bool undoes = found && RestoreUndoes(unfinished, d, tpa, static_cast<int>(set));

    const int32_t records = live.UserCount() < backup.UserCount() ? live.UserCount() : backup.UserCount();
    int32_t flagsBack = 0, slicesBack = 0;
    for (int32_t n = 1; n <= records; ++n) {
        // Locked before the read: no other node's write to the record falls
        // between the read and the write.
        live.LockRecord(n);
        {
            // A stop request waits from the read of the record to the end
            // of its write: each record is put back whole or not at all.
            StopDeferral wholeRecord;
            live.ReadRecord(n);
            backup.ReadRecord(n);
            const int flags[3] = {backup.GetFlagC(d), backup.GetFlagD(d), backup.GetFlagE(d)};
            const bool flagsDiffer =
                flags[0] != live.GetFlagC(d) || flags[1] != live.GetFlagD(d) || flags[2] != live.GetFlagE(d);
            const bool slicesDiffer = tpa && SlicesDiffer(live, backup, d);
            if (flagsDiffer) {
                live.SetFlagC(d, flags[0]);
                live.SetFlagD(d, flags[1]);
                live.SetFlagE(d, flags[2]);
                ++flagsBack;
            }
            if (slicesDiffer) {
                UserDatabase::CopyTpaBetween(live, backup, d, d);
                ++slicesBack;
            }
            if (flagsDiffer || slicesDiffer) live.WriteRecord();
        }
        live.UnlockRecord();
        CheckStopRequest();
    }

    std::printf("Conference %u from backup set %lld: %s looked at\n", static_cast<unsigned>(d), set,
                Count(records, "record", "records").c_str());
    std::printf("  flags C, D and E put back in %ld of them\n", static_cast<long>(flagsBack));
    if (tpa) std::printf("  application slices put back in %ld of them\n", static_cast<long>(slicesBack));
    const int32_t added = live.UserCount() - records;
    if (added > 0)
        std::printf("  %s added after the backup %s\n", Count(added, "user", "users").c_str(),
                    added == 1 ? "keeps its values" : "keep their values");
    if (undoes && RemoveCopyMarker(live) == -1)
        boardtool::Fail(Tool.c_str(), "the restore could not be put on the disk; TRANSFIX.CPY stays", kExitUnfinishedCopy);
    if (undoes) std::printf("  the unfinished copy is undone: TRANSFIX.CPY removed\n");
    if (found && !undoes) std::printf("  TRANSFIX.CPY stays: this restore does not undo that copy\n");
    std::fflush(stdout);
    platform::StandardExit(0);
}
