// restoreflags: puts conferences' items back from a numbered backup set into
// the live user files, record by record under the same record locks as the
// conference copy. One conference given as a number gets its flag sets C, D
// and E back (what a copy onto it changed); a range A-B gets every item of
// each of its conferences (flags A to E and the message pointer: what a move,
// swap or clear changed). With --tpa also the add-on applications' slices of
// them, with --names CNAMES.@@@ and CNAMES whole. Every other byte of the
// live records stays as it is now, so the changes other nodes made since the
// backup are kept; users added after the backup keep their current values.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    "Usage: @TOOL@ BOARD-DIR --backup N --conf D|A-B [--tpa] [--names]\n"
    "Puts conferences' items back from backup set N (USERS.N and USERS.NNF, as\n"
    "transfix made them) into the live USERS and USERS.INF, one record at a\n"
    "time under the board's record locks. --conf D puts back conference D's\n"
    "flags C, D and E (what a copy onto D changed); --conf A-B puts back every\n"
    "item of each conference from A to B (flags A to E and the message pointer:\n"
    "what a move, swap or clear changed; 7-7 is conference 7 alone). Nothing\n"
    "else of the live records changes; users added after the backup keep their\n"
    "current values. The backup set is only read. It holds the board as\n"
    "transfix does: no transfix and no other restore can work on it meanwhile.\n"
    "BOARD-DIR is the folder with VELDARA.DAT.\n"
    "\n"
    "  --backup N  the backup set, 0 to 9\n"
    "  --conf D    conference D's flags C, D and E\n"
    "  --conf A-B  every item of conferences A to B (A at most B)\n"
    "  --tpa       also the add-on applications' slices of those conferences\n"
    "  --names     also CNAMES.@@@ and CNAMES, whole, from CNAMES.N@@ and\n"
    "              CNAMES.N\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "It prints the count of records looked at and of those that were put back.\n"
    "Exit status: 0 done, 2 usage, 1 no board, no such backup set or a\n"
    "conference beyond the board's, 25 a conference the files have no place\n"
    "for, 26 a USERS.INF whose flag area is not the one USERS.SYS gives (a\n"
    "conference of 40 or more) or a backup set whose layout differs from the\n"
    "live files (or, with --tpa, a directory that does not place the slices),\n"
    "28 another transfix or restore at work on the board, 29 a TRANSFIX.CPY\n"
    "that cannot be read or a restore that could not be put on the disk; 1 to\n"
    "24 a user-file error as the program reports it, 27 a user file that is\n"
    "not a regular file, 99 VELDARA.DAT.\n"
    "\n"
    "A TRANSFIX.CPY next to USERS says that a transfix run did not finish: it\n"
    "is told of, and the restore that undoes that run removes it: for a copy,\n"
    "its destination from the backup set it names (with --tpa when the copy\n"
    "had /TPA); for a move, swap or clear, the command it prints.\n";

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

// Puts conference c's items of the backup's record in memory onto the
// live record in memory, where they differ: flags C, D and E, or with `all`
// every item. A message pointer below 40 is an MBF real in USERS: its four
// bytes are put back as they are, so that the record is the backup's byte
// for byte even where the real is not one that an integer converts to.
// Whether anything changed.
bool PutItemsBack(UserDatabase& live, UserDatabase& backup, uint16_t c, bool all) {
    bool changed = false;
    const auto flag = [&](int (UserDatabase::*get)(uint16_t), int (UserDatabase::*set)(uint16_t, int)) {
        const int was = (backup.*get)(c);
        if ((live.*get)(c) == was) return;
        (live.*set)(c, was);
        changed = true;
    };
    flag(&UserDatabase::GetFlagC, &UserDatabase::SetFlagC);
    flag(&UserDatabase::GetFlagD, &UserDatabase::SetFlagD);
    flag(&UserDatabase::GetFlagE, &UserDatabase::SetFlagE);
    if (!all) return changed;
    flag(&UserDatabase::GetFlagA, &UserDatabase::SetFlagA);
    flag(&UserDatabase::GetFlagB, &UserDatabase::SetFlagB);
    if (c < kUsersConferences) {
        const std::size_t at = kUsersMsgPointers + 4u * c;
        if (std::memcmp(live.UsersRecordBytes() + at, backup.UsersRecordBytes() + at, 4) != 0) {
            std::memcpy(live.UsersRecordBytes() + at, backup.UsersRecordBytes() + at, 4);
            changed = true;
        }
    } else if (live.GetMsgPointer(c) != backup.GetMsgPointer(c)) {
        live.SetMsgPointer(c, backup.GetMsgPointer(c));
        changed = true;
    }
    return changed;
}

// "--conf D" or "--conf A-B": false when the text is neither.
bool ParseConferences(const std::string& text, RestoreScope* scope) {
    const std::size_t dash = text.find('-');
    long long low = -1, high = -1;
    if (dash == std::string::npos) {
        if (!board::ParseNumber(text, 0, 65535, low)) return false;
        high = low;
    } else if (!board::ParseNumber(text.substr(0, dash), 0, 65535, low) ||
               !board::ParseNumber(text.substr(dash + 1), 0, 65535, high) || low > high) {
        return false;
    }
    scope->low = static_cast<uint16_t>(low);
    scope->high = static_cast<uint16_t>(high);
    scope->allItems = dash != std::string::npos;
    return true;
}

// Whether the two files hold the same bytes; a file that cannot be read is
// taken to differ (the copy over it meets the failure and names it).
bool SameContents(const char* a, const char* b) {
    const int ha = DosOpen(a, kOpenRead | kDenyNone);
    const int hb = ha == -1 ? -1 : DosOpen(b, kOpenRead | kDenyNone);
    bool same = ha != -1 && hb != -1 && FileSize(ha) == FileSize(hb);
    std::vector<uint8_t> x(16384), y(16384);
    while (same) {
        const int32_t n = DosRead(ha, x.data(), static_cast<uint32_t>(x.size()));
        const int32_t m = DosRead(hb, y.data(), static_cast<uint32_t>(y.size()));
        if (n < 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) same = false;
        if (n <= 0) break;
    }
    if (hb != -1) CheckedClose(hb);
    if (ha != -1) CheckedClose(ha);
    Files.ClearLastFileError();
    return same;
}

// The live name file `live` whole from `backup`: copied under the backups'
// temporary name, on the disk, then given the live name in one step, so that
// the file is wholly old or wholly new whenever the run stops. False when
// nothing needed it.
bool PutBackWhole(const char* backup, const char* live) {
    if (SameContents(backup, live)) return false;
    char temp[80];
    BackupTempName(live, temp);
    if (ProbeName(temp) != kNoSuchFile) DeleteFile(temp);
    StopDeferral wholeFile;
    if (CopyFile(backup, temp, 0) == -1 || ReplaceFileName(temp, live) == -1 || DosCommitFolder(live) == -1) {
        DeleteFile(temp);
        boardtool::Fail(Tool.c_str(),
                        std::string("cannot put ") + live + " back from " + backup + " (error " +
                            std::to_string(Files.LastFileError.code) + ")",
                        platform::kExitUnfinishedCopy);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "restoreflags");
    std::string dir;
    long long set = -1;
    RestoreScope scope;
    bool confGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (toolname::AnswerHelpOrVersion(a, Tool, kUsage)) return 0;
        if (a == "--tpa") {
            scope.tpa = true;
        } else if (a == "--names") {
            scope.names = true;
        } else if (a == "--backup" || a == "--conf") {
            if (i + 1 >= argc) return Usage("missing value after ", a);
            const std::string v = argv[++i];
            if (a == "--backup" && !board::ParseNumber(v, 0, 9, set)) return Usage("--backup needs 0 to 9, not ", v);
            if (a == "--conf" && !ParseConferences(v, &scope))
                return Usage("--conf needs a conference number or a range A-B (A at most B), not ", v);
            if (a == "--conf") confGiven = true;
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option ", a);
        } else if (!dir.empty()) {
            return Usage("give one board folder, not also ", a);
        } else {
            dir = a;
        }
    }
    if (dir.empty() || set < 0 || !confGiven) return Usage("give the board folder, --backup N and --conf D or A-B");
    scope.set = static_cast<int>(set);

    // As transfix: a file-size limit or a closed output is a failing write,
    // and a stop request waits for the end of the record.
    platform::InstallSignalHandlers();
    boardtool::OpenBoard(Tool.c_str(), dir);
    const uint16_t low = scope.low, high = scope.high;
    if (high > SystemConfig.HighestConference)
        boardtool::Fail(Tool.c_str(),
                        "conference " + std::to_string(high) + " is beyond the board's conferences (0 to " +
                            std::to_string(SystemConfig.HighestConference) + ")",
                        1);

    // The live files are checked as transfix checks them before a copy:
    // from conference 40 on the sets are found through USERS.SYS's count,
    // which must be the one USERS.INF was made for.
    ConferenceMover live;

    // The backup set's names, as the backups were given them.
    char usersBackup[80], infBackup[80], binaryBackup[80], textBackup[80];
    BackupName(SystemConfig.UsersPath, static_cast<int>(set), usersBackup);
    BackupName(SystemConfig.UsersInfPath, static_cast<int>(set), infBackup);
    BackupName(live.BinaryName, static_cast<int>(set), binaryBackup);
    BackupName(live.TextName, static_cast<int>(set), textBackup);
    for (const char* name : {usersBackup, infBackup}) {
        if (std::strlen(name) >= sizeof SystemConfig.UsersPath)
            boardtool::Fail(Tool.c_str(), std::string("the backup name ") + name + " is too long", platform::kExitFailed);
    }
    for (const char* name : {usersBackup, infBackup, binaryBackup, textBackup}) {
        if (!scope.names && (name == binaryBackup || name == textBackup)) continue;
        if (ProbeFile(name) == kNoSuchFile)
            boardtool::Fail(Tool.c_str(), "backup set " + std::to_string(set) + " is not there: no " + name, platform::kExitFailed);
    }

    CheckFlagArea(live, low, high);
    char reason[120];
    for (uint32_t c = low; c <= high; ++c)
        if (!live.ConferenceHasPlace(static_cast<uint16_t>(c), scope.allItems, reason, sizeof reason))
            boardtool::Fail(Tool.c_str(), "conference " + std::to_string(c) + " has no place in USERS.INF: " + reason,
                            platform::kExitNoPlace);
    if (scope.tpa && !live.TpaPlacesConferences(reason, sizeof reason))
        boardtool::Fail(Tool.c_str(), std::string("USERS.INF cannot place the applications' conference data: ") + reason,
                        platform::kExitBadHeader);

    // The backup set is only read: it may be write-protected.
    UserDatabase backup(UserFileNames{usersBackup, infBackup, true});
    const std::string difference = LayoutDifference(live, backup);
    if (!difference.empty())
        boardtool::Fail(Tool.c_str(),
                        "backup set " + std::to_string(set) + " does not have the layout of the live files: " +
                            difference,
                        platform::kExitBadHeader);

    // No transfix run and no other restore works on the board meanwhile.
    ClaimBoard(live);
    // A run that did not finish is told of, in the caller log too; a
    // restore that undoes it removes its marker.
    if (CopyMarkerThere()) OpenCallerLog();
    CopyMarker unfinished;
    const bool found = FindUnfinishedCopy(&unfinished);
    const bool undoes = found && RestoreUndoes(unfinished, scope);

    const int32_t records = live.UserCount() < backup.UserCount() ? live.UserCount() : backup.UserCount();
    int32_t itemsBack = 0, slicesBack = 0;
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
            bool itemsDiffer = false, slicesDiffer = false;
            for (uint32_t c = low; c <= high; ++c) {
                const uint16_t conf = static_cast<uint16_t>(c);
                if (PutItemsBack(live, backup, conf, scope.allItems)) itemsDiffer = true;
                if (scope.tpa && SlicesDiffer(live, backup, conf)) {
                    UserDatabase::CopyTpaBetween(live, backup, conf, conf);
                    slicesDiffer = true;
                }
            }
            itemsBack += itemsDiffer ? 1 : 0;
            slicesBack += slicesDiffer ? 1 : 0;
            if (itemsDiffer || slicesDiffer) live.WriteRecord();
        }
        live.UnlockRecord();
        CheckStopRequest();
    }
    const bool binaryBack = scope.names && PutBackWhole(binaryBackup, live.BinaryName);
    const bool textBack = scope.names && PutBackWhole(textBackup, live.TextName);

    if (low == high)
        std::printf("Conference %u from backup set %lld: %s looked at\n", static_cast<unsigned>(low), set,
                    Count(records, "record", "records").c_str());
    else
        std::printf("Conferences %u to %u from backup set %lld: %s looked at\n", static_cast<unsigned>(low),
                    static_cast<unsigned>(high), set, Count(records, "record", "records").c_str());
    std::printf("  %s put back in %ld of them\n",
                scope.allItems ? "flags A to E and message pointers" : "flags C, D and E", static_cast<long>(itemsBack));
    if (scope.tpa) std::printf("  application slices put back in %ld of them\n", static_cast<long>(slicesBack));
    const int32_t added = live.UserCount() - records;
    if (added > 0)
        std::printf("  %s added after the backup %s\n", Count(added, "user", "users").c_str(),
                    added == 1 ? "keeps its values" : "keep their values");
    if (scope.names)
        for (const auto& [name, back] : {std::pair<const char*, bool>{live.BinaryName, binaryBack},
                                         std::pair<const char*, bool>{live.TextName, textBack}})
            std::printf("  %s %s\n", name, back ? "put back" : "as in the backup already");
    if (undoes && RemoveCopyMarker(live) == -1)
        boardtool::Fail(Tool.c_str(), "the restore could not be put on the disk; TRANSFIX.CPY stays", platform::kExitUnfinishedCopy);
    if (undoes) std::printf("  the unfinished run is undone: TRANSFIX.CPY removed\n");
    if (found && !undoes) std::printf("  TRANSFIX.CPY stays: this restore does not undo that run\n");
    std::fflush(stdout);
    platform::StandardExit(0);
}
