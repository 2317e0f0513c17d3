// The copy marker: written and put on the disk before the copy, removed once
// the copy's writes are on the disk; found, told of and finished or refused
// by the next run that holds the board.
#include "mover/marker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "conference/conference_mover.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "mover/backups.h"
#include "mover/copy.h"
#include "mover/sysop_notes.h"
#include "host/user_file_reports.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "system/files.h"
#include "userdb/user_database.h"

namespace {

constexpr int kWorkSize = 80;
// A marker is a few short lines; anything longer under its name is none.
constexpr std::size_t kMarkerMost = 512;
constexpr const char kTitle[] = "TRANSFIX copy under way";

// One line on the screen and, whole, in the caller log.
void Tell(const char* line) { TellWhole(line); }

// The next line of text[*at..length), without its CR LF or LF; *at moves
// past it. False when no whole line is left: a line that was cut off has no
// line end.
bool NextLine(const char* text, std::size_t length, std::size_t* at, const char** line, std::size_t* size) {
    const char* start = text + *at;
    std::size_t n = 0;
    while (*at + n < length && start[n] != '\n') ++n;
    if (*at + n >= length) return false;
    *at += n + 1;
    if (n > 0 && start[n - 1] == '\r') --n;
    *line = start;
    *size = n;
    return true;
}

// A decimal number of 1 to 5 digits at text[*at], at most `most`; *at moves
// past it.
bool TakeNumber(const char* text, std::size_t size, std::size_t* at, unsigned most, unsigned* value) {
    std::size_t digits = 0;
    unsigned v = 0;
    while (*at < size && digits < 6 && text[*at] >= '0' && text[*at] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[(*at)++] - '0');
        ++digits;
    }
    if (digits == 0 || digits > 5 || v > most) return false;
    *value = v;
    return true;
}

// text[*at] is `c`; *at moves past it.
bool TakeChar(const char* text, std::size_t size, std::size_t* at, char c) {
    if (*at >= size || text[*at] != c) return false;
    ++*at;
    return true;
}

// The line begins with `word` and a blank; *at is after them.
bool TakeWord(const char* line, std::size_t size, const char* word, std::size_t* at) {
    const std::size_t n = std::strlen(word);
    if (size < n || std::memcmp(line, word, n) != 0) return false;
    *at = n;
    return *at == size || TakeChar(line, size, at, ' ');
}

bool DecodeSwitches(const char* line, std::size_t size, std::size_t at, CopyMarker* marker) {
    marker->backups = true;
    marker->tpa = false;
    const char* const words[2] = {"/O", "/TPA"};
    // Each switch at most once, in this order, one blank apart.
    for (int w = 0; w < 2 && at < size; ++w) {
        const std::size_t n = std::strlen(words[w]);
        if (size - at < n || std::memcmp(line + at, words[w], n) != 0) continue;
        if (w == 0) marker->backups = false;
        if (w == 1) marker->tpa = true;
        at += n;
        if (at < size && !TakeChar(line, size, &at, ' ')) return false;
    }
    return at == size;
}

bool DecodeStarted(const char* line, std::size_t size, std::size_t at, platform::DosDateTime* when) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const bool read = TakeNumber(line, size, &at, 9999, &year) && TakeChar(line, size, &at, '-') &&
                      TakeNumber(line, size, &at, 12, &month) && TakeChar(line, size, &at, '-') &&
                      TakeNumber(line, size, &at, 31, &day) && TakeChar(line, size, &at, ' ') &&
                      TakeNumber(line, size, &at, 23, &hour) && TakeChar(line, size, &at, ':') &&
                      TakeNumber(line, size, &at, 59, &minute) && TakeChar(line, size, &at, ':') &&
                      TakeNumber(line, size, &at, 59, &second) && at == size;
    if (!read || month == 0 || day == 0) return false;
    *when = {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
             static_cast<int>(minute), static_cast<int>(second), 0};
    return true;
}

// The rest of the line "operation move 2 5" from line[p]: the operation and
// its two numbers (which must be those of the source and destination lines).
bool DecodeOperation(const char* line, std::size_t size, std::size_t p, MarkerOperation* operation,
                     unsigned* first, unsigned* second);

}  // namespace

// "TRANSFIX 3 7 /O /TPA", the copy as it was given.
void CopyCommand(const CopyMarker& m, char* text, std::size_t size) {
    std::snprintf(text, size, "TRANSFIX %u %u%s%s", static_cast<unsigned>(m.source),
                  static_cast<unsigned>(m.destination), m.backups ? "" : " /O", m.tpa ? " /TPA" : "");
}

namespace {

// The operations' words, in the order of MarkerOperation: in the marker's
// "operation" line and, but for the copy, as transfix-conferences's options.
const char* const kOperationWords[4] = {"copy", "move", "swap", "clear"};


bool DecodeOperation(const char* line, std::size_t size, std::size_t p, MarkerOperation* operation,
                     unsigned* first, unsigned* second) {
    for (int k = 0; k < 4; ++k) {
        std::size_t q = 0;
        if (!TakeWord(line + p, size - p, kOperationWords[k], &q)) continue;
        q += p;
        if (!TakeNumber(line, size, &q, 65535, first) || !TakeChar(line, size, &q, ' ') ||
            !TakeNumber(line, size, &q, 65535, second) || q != size)
            return false;
        *operation = static_cast<MarkerOperation>(k);
        return true;
    }
    return false;
}

// The run as it was given: "TRANSFIX 3 7 /O", "transfix-conferences DIR
// --move 2 5 --no-backups".
std::string RunCommand(const CopyMarker& m) {
    if (m.operation == MarkerOperation::Copy) {
        char command[40];
        CopyCommand(m, command, sizeof command);
        return command;
    }
    std::string command = "transfix-conferences " + QuotedBoardFolder() + " --" + OperationWord(m.operation) + " " +
                          std::to_string(m.source);
    if (m.operation != MarkerOperation::Clear) command += " " + std::to_string(m.destination);
    return command + (m.backups ? "" : " --no-backups");
}

// A command of more than one screen line goes on two, the second a
// continuation of the first, so that it can still be pasted whole.
void ShowCommand(const std::string& command) {
    constexpr std::size_t kColumns = 79;
    // After the quoted folder, before the first option.
    const std::size_t quote = command.find("' --");
    const std::size_t split = quote == std::string::npos ? quote : quote + 1;
    if (command.size() <= kColumns || split == std::string::npos) {
        PrintLine(command.c_str());
        return;
    }
    PrintLine((command.substr(0, split) + " \\").c_str());
    PrintLine(("  " + command.substr(split + 1)).c_str());
}

// A move, swap or clear that did not finish: it cannot be run again, only
// undone from the backup set it made.
void ReportUnfinishedRenumbering(const CopyMarker& m) {
    char line[80];
    NewLine();
    std::snprintf(line, sizeof line, "The last %s of transfix-conferences did not finish:", OperationWord(m.operation));
    Tell(line);
    ShowCommand(RunCommand(m));
    const platform::DosDateTime& t = m.started;
    std::snprintf(line, sizeof line, "It started %04d-%02d-%02d %02d:%02d:%02d (%s).", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, kCopyMarkerName);
    Tell(line);
    const std::string undo = UndoCommand(m);
    if (undo.empty()) {
        Tell("It cannot be finished by running it again, and it made no");
        Tell("backups (--no-backups): nothing can undo it. Put the files");
        std::snprintf(line, sizeof line, "right from backups of your own, then remove %s.", kCopyMarkerName);
        Tell(line);
        return;
    }
    Tell("It cannot be finished by running it again. To undo it:");
    ShowCommand(undo);
}

void ReportUnfinishedCopy(const CopyMarker& m) {
    if (m.operation != MarkerOperation::Copy) {
        ReportUnfinishedRenumbering(m);
        return;
    }
    char command[40];
    CopyCommand(m, command, sizeof command);
    char line[400];
    NewLine();
    std::snprintf(line, sizeof line, "The last copy did not finish: %s", command);
    Tell(line);
    const platform::DosDateTime& t = m.started;
    std::snprintf(line, sizeof line, "It started %04d-%02d-%02d %02d:%02d:%02d (%s).", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, kCopyMarkerName);
    Tell(line);
    Tell("To finish it, run the same copy again. To undo it:");
    if (m.backupSet >= 0)
        std::snprintf(line, sizeof line, "transfix-restoreflags %s --backup %d --conf %u%s", QuotedBoardFolder().c_str(),
                      m.backupSet, static_cast<unsigned>(m.destination), m.tpa ? " --tpa" : "");
    else
        std::snprintf(line, sizeof line, "transfix-restoreflags with a backup set made before it.");
    Tell(line);
}

// A marker that is there but cannot be read: nothing is known of its copy.
[[noreturn]] void UnreadableMarker() {
    char path[kWorkSize];
    CopyMarkerPath(path);
    char line[400];
    NewLine();
    std::snprintf(line, sizeof line, "%s is there but cannot be read (%s).", platform::ShownPath(path).c_str(),
                  FileFailureReason());
    Tell(line);
    platform::NoteFailureLine(line);
    Tell("A copy may not have finished: check the board, then remove it.");
    EndProgram(platform::kExitUnfinishedCopy);
}

}  // namespace

const char* OperationWord(MarkerOperation operation) { return kOperationWords[static_cast<int>(operation)]; }

bool SameCopy(const CopyMarker& a, const CopyMarker& b) {
    return a.operation == MarkerOperation::Copy && b.operation == MarkerOperation::Copy && a.source == b.source && a.destination == b.destination && a.tpa == b.tpa;
}

std::size_t EncodeCopyMarker(const CopyMarker& m, char* text, std::size_t size) {
    const platform::DosDateTime& t = m.started;
    char backup[16];
    if (m.backupSet >= 0)
        std::snprintf(backup, sizeof backup, "%d", m.backupSet);
    else
        std::snprintf(backup, sizeof backup, "none");
    const int n = std::snprintf(text, size,
                                "%s\r\noperation %s %u %u\r\nsource %u\r\ndestination %u\r\nswitches%s%s\r\n"
                                "backup %s\r\nstarted %04d-%02d-%02d %02d:%02d:%02d\r\n",
                                kTitle, OperationWord(m.operation), static_cast<unsigned>(m.source),
                                static_cast<unsigned>(m.destination), static_cast<unsigned>(m.source),
                                static_cast<unsigned>(m.destination), m.backups ? "" : " /O", m.tpa ? " /TPA" : "",
                                backup, t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (n < 0 || size == 0) return 0;
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

bool DecodeCopyMarker(const char* text, std::size_t length, CopyMarker* marker) {
    CopyMarker m;
    std::size_t at = 0;
    const char* line = nullptr;
    std::size_t size = 0;
    if (!NextLine(text, length, &at, &line, &size)) return false;
    if (size != std::strlen(kTitle) || std::memcmp(line, kTitle, size) != 0) return false;
    // The operation line comes right after the title, so that a marker cut
    // after it is none; a marker of before the operations were named has
    // none and is a copy's.
    bool named = false;
    unsigned first = 0, second = 0;
    {
        std::size_t next = at;
        std::size_t p = 0;
        if (NextLine(text, length, &next, &line, &size) && TakeWord(line, size, "operation", &p)) {
            if (!DecodeOperation(line, size, p, &m.operation, &first, &second)) return false;
            named = true;
            at = next;
        }
    }
    const char* const fields[5] = {"source", "destination", "switches", "backup", "started"};
    for (int f = 0; f < 5; ++f) {
        std::size_t p = 0;
        if (!NextLine(text, length, &at, &line, &size) || !TakeWord(line, size, fields[f], &p)) return false;
        unsigned value = 0;
        bool good = false;
        switch (f) {
        case 0:
        case 1:
            good = TakeNumber(line, size, &p, 65535, &value) && p == size;
            (f == 0 ? m.source : m.destination) = static_cast<uint16_t>(value);
            break;
        case 2:
            good = DecodeSwitches(line, size, p, &m);
            break;
        case 3:
            if (size - p == 4 && std::memcmp(line + p, "none", 4) == 0) {
                m.backupSet = -1;
                good = true;
            } else {
                good = TakeNumber(line, size, &p, 9, &value) && p == size;
                m.backupSet = static_cast<int>(value);
            }
            break;
        default:
            good = DecodeStarted(line, size, p, &m.started);
            break;
        }
        if (!good) return false;
    }
    if (named && (first != m.source || second != m.destination)) return false;
    if (at != length) return false;   // nothing after the last line
    *marker = m;
    return true;
}

bool CopyMarkerThere() {
    char path[kWorkSize];
    CopyMarkerPath(path);
    return ProbeName(path) != kNoSuchFile;
}

bool FindUnfinishedCopy(CopyMarker* marker) {
    char path[kWorkSize];
    CopyMarkerPath(path);
    if (ProbeName(path) == kNoSuchFile) return false;
    const int handle = DosOpen(path, kOpenRead | kDenyNone);
    if (handle == -1) UnreadableMarker();
    platform::FileIdentity identity;
    char text[kMarkerMost + 1];
    int32_t n = -1;
    if (IdentifyFile(handle, &identity) == 0) {
        if (identity.regular)
            n = DosRead(handle, text, sizeof text);
        else
            Files.SetLastFileErrorCode(platform::kDosAccessDenied);   // a folder, a pipe or a device: not a file that can be read
    }
    const uint16_t code = Files.LastFileError.code;
    CheckedClose(handle);
    Files.SetLastFileErrorCode(code);
    if (n < 0 || (code != 0 && code != kErrorShortRead)) UnreadableMarker();
    if (static_cast<std::size_t>(n) <= kMarkerMost && DecodeCopyMarker(text, static_cast<std::size_t>(n), marker)) {
        ReportUnfinishedCopy(*marker);
        return true;
    }
    // The marker goes on the disk whole before its copy changes a record, so
    // one that is not whole was left before anything changed.
    NewLine();
    char line[80];
    std::snprintf(line, sizeof line, "%s holds no copy: it was left by a run stopped", kCopyMarkerName);
    Tell(line);
    Tell("before its copy began, and is removed.");
    if (DeleteFile(path) == -1 || DosCommitFolder(path) == -1) UnreadableMarker();
    return false;
}

int PutCopyMarker(const CopyMarker& marker) {
    char path[kWorkSize];
    CopyMarkerPath(path);
    char text[kMarkerMost];
    const std::size_t length = EncodeCopyMarker(marker, text, sizeof text);
    const int handle = DosCreateNew(path, kOpenWrite | kShareCompatibility, 0);
    if (handle == -1) return -1;
    const int32_t written = DosWrite(handle, text, static_cast<uint32_t>(length));
    bool whole = Files.LastFileError.code == 0 && written == static_cast<int32_t>(length);
    // The marker and its name are on the disk before the copy begins.
    if (whole && DosCommit(handle) == -1) whole = false;
    CheckedClose(handle);
    if (whole && DosCommitFolder(path) == 0) return 0;
    const FileErrorRecord failure = Files.LastFileError;
    DeleteFile(path);
    Files.SetLastFileError(failure);
    return -1;
}

int RemoveCopyMarker(UserDatabase& files) {
    char path[kWorkSize];
    CopyMarkerPath(path);
    if (DosCommit(files.UsersInfHandle()) == -1 || DosCommit(files.UsersHandle()) == -1) return -1;
    if (DeleteFile(path) == -1) return -1;
    return DosCommitFolder(path);
}

void CopyWithMarker(ConferenceMover& userFiles, uint16_t source, uint16_t destination, int backups) {
    CopyMarker copy;
    copy.source = source;
    copy.destination = destination;
    copy.tpa = Job.TpaEnabled == 1;
    copy.backups = backups == 1;
    copy.started = platform::Now();
    CopyMarker left;
    const bool finishing = FindUnfinishedCopy(&left);
    if (finishing && !SameCopy(left, copy)) RefuseAnotherRun(left);
    if (finishing) {
        // The marker stays as it was: it names the backup set made before
        // the first records changed.
        Tell("This run finishes it.");
    } else {
        if (backups == 1) copy.backupSet = MakeBackups();
        if (PutCopyMarker(copy) == -1) {
            char path[kWorkSize];
            CopyMarkerPath(path);
            char line[400];
            std::snprintf(line, sizeof line, "Can't write %s (%s): the copy is not started.",
                          platform::ShownPath(path).c_str(), FileFailureReason());
            NewLine();
            PrintLine(line);
            platform::NoteFailureLine(line);
            EndProgram(platform::kExitFailed);
        }
    }
    ShowCopyHeader(userFiles, source, destination);
    // From here records change: a failure tells how far the copy got.
    Job.CopyUnderWay = true;
    Job.Source = source;
    Job.Destination = destination;
    Job.Users = userFiles.UserCount();
    Job.RecordsDone = 0;
    SetUserFileFailureNote(&NoteUnfinishedCopy);
    CopyAllUsers(userFiles, source, destination);
    Job.CopyUnderWay = false;
    if (RemoveCopyMarker(userFiles) == -1) {
        NewLine();
        Tell("The copy's writes could not be put on the disk.");
        platform::NoteFailureLine("The copy's writes could not be put on the disk.");
        Tell("The next run will report it unfinished: run the copy again.");
        EndProgram(platform::kExitUnfinishedCopy);
    }
}

void RefuseAnotherRun(const CopyMarker& left) {
    const char* what = OperationWord(left.operation);
    platform::NoteFailureLine((std::string("The last ") + what + " did not finish: " + RunCommand(left)).c_str());
    Tell(left.operation == MarkerOperation::Copy ? "Another copy is refused until it is finished or undone."
                                                 : "Any other run is refused until it is undone.");
    EndProgram(platform::kExitUnfinishedCopy);
}

std::string UndoCommand(const CopyMarker& m) {
    if (m.backupSet < 0) return "";
    const unsigned low = m.source < m.destination ? m.source : m.destination;
    const unsigned high = m.source < m.destination ? m.destination : m.source;
    return "transfix-restoreflags " + QuotedBoardFolder() + " --backup " + std::to_string(m.backupSet) + " --conf " +
           std::to_string(low) + "-" + std::to_string(high) + " --tpa" +
           (m.operation == MarkerOperation::Clear ? "" : " --names");
}

bool RestoreUndoes(const CopyMarker& marker, const RestoreScope& restore) {
    const bool fromItsSet = marker.backupSet < 0 || restore.set == marker.backupSet;
    if (marker.operation == MarkerOperation::Copy)
        return restore.low <= marker.destination && marker.destination <= restore.high &&
               (restore.tpa || !marker.tpa) && fromItsSet;
    // A move, swap or clear changed every item and slice of the conferences
    // from the lower of its two numbers to the higher (a move and a swap the
    // name files too): only all of that, from the set it made, undoes it.
    const uint16_t low = marker.source < marker.destination ? marker.source : marker.destination;
    const uint16_t high = marker.source < marker.destination ? marker.destination : marker.source;
    return marker.backupSet >= 0 && restore.set == marker.backupSet && restore.allItems && restore.tpa &&
           restore.low <= low && high <= restore.high && (restore.names || marker.operation == MarkerOperation::Clear);
}
