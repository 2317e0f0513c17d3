#include "mover/backups.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "conference/conference_mover.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "mover/job.h"
#include "mover/mover_error.h"
#include "mover/sysop_notes.h"
#include "platform/exit.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

namespace {

constexpr int kWorkSize = 80;
constexpr int32_t kChunkSize = 16384;
constexpr int kOpenReadShared = kOpenRead | kDenyNone;
constexpr int kCreateWrite = kOpenWrite | kShareCompatibility;

// Length of a text held in a field of `size` bytes.
std::size_t FieldLength(const char* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

// The four files the backups cover, in their order: CNAMES.@@@, USERS.INF,
// CNAMES and USERS (the user file paths as fields of VELDARA.DAT, made
// NUL-terminated here).
struct BackedUpFiles {
    explicit BackedUpFiles(const ConferenceMover& names) {
        std::memcpy(usersInf, SystemConfig.UsersInfPath,
                    FieldLength(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath));
        std::memcpy(users, SystemConfig.UsersPath, FieldLength(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath));
        paths[0] = names.BinaryName;
        paths[1] = usersInf;
        paths[2] = names.TextName;
        paths[3] = users;
    }
    char usersInf[sizeof SystemConfig.UsersInfPath + 1] = {};
    char users[sizeof SystemConfig.UsersPath + 1] = {};
    const char* paths[4];
};

}  // namespace

// `path` with `mark` put after the first dot of the file's own name (a name
// without a dot gets "." and the mark).
static void MarkedName(const char* path, char mark, char* work) {
    // At most 77 characters of the path are kept: room for ".d" and the end.
    std::size_t length = FieldLength(path, kWorkSize - 3);
    std::memcpy(work, path, length);
    // The mark goes after the first dot of the file's own name; a dot in a
    // folder name (a board kept in BBS.V1) is not the name's.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (work[i] == '\\' || work[i] == '/' || work[i] == ':') nameStart = i + 1;
    std::size_t dot = nameStart;
    while (dot < length && work[dot] != '.') ++dot;
    if (dot == length) work[length++] = '.';   // no dot: ".d" is appended
    if (dot + 1 == length) ++length;             // nothing after the dot: the mark is appended
    work[dot + 1] = mark;
    work[length] = '\0';
}

void BackupName(const char* path, int digit, char* work) { MarkedName(path, static_cast<char>('0' + digit), work); }

void BackupTempName(const char* path, char* work) { MarkedName(path, kTempMark, work); }

namespace {

// Moves the whole of `in` to `out`, one "." for every chunk of the copy
// buffer's size: 0, or -1 when the copy failed ("Error writing output file."
// when the output could not take it, nothing more when the input could not
// be read). The file system copies by itself where it can; where it cannot,
// or when it fails, the rest goes through the buffer, which meets a lasting
// failure again and names it.
int CopyContents(int in, int out, uint8_t* buffer, uint16_t chunk) {
    // Up to 1,024 chunks per call into the file system, so that the dots
    // keep coming on a large file.
    const uint32_t kRangeBytes = uint32_t{chunk} * 1024;
    bool inKernel = true;
    uint64_t copied = 0;
    uint64_t dotted = 0;   // bytes shown by dots so far
    for (;;) {
        int32_t n = -1;
        if (inKernel) {
            n = DosCopyRange(in, out, kRangeBytes);
            if (n < 0) inKernel = false;   // not offered here, or failed: through the buffer
        }
        if (!inKernel) {
            // Reads end on the chunk boundaries, wherever the file system's
            // copy stopped, so that every chunk still shows one dot.
            n = DosRead(in, buffer, chunk - static_cast<uint32_t>(copied % chunk));
            if (Files.LastFileError.code != 0 && Files.LastFileError.code != kErrorShortRead) return -1;
            if (n > 0) {
                const int32_t written = DosWrite(out, buffer, static_cast<uint32_t>(n));
                // A backup cut short (a full disk) is no backup.
                if (Files.LastFileError.code != 0 || written != n) {
                    for (copied += static_cast<uint32_t>(n); dotted < copied; dotted += chunk) PrintText(".");
                    PrintLine("Error writing output file.");
                    return -1;
                }
            }
        }
        if (n <= 0) return 0;
        copied += static_cast<uint32_t>(n);
        for (; dotted < copied; dotted += chunk) PrintText(".");
    }
}

}  // namespace

int CopyFile(const char* source, const char* target, int showLength) {
    // Every way out goes through the one tail below: the message of a
    // failure that has one, the files closed, and a target that is not a
    // whole copy removed.
    const char* failure = nullptr;
    const char* failedName = nullptr;
    int result = -1;
    int out = -1;
    uint8_t* buffer = nullptr;
    const int in = DosOpen(source, kOpenReadShared);
    // The target is always a new file: nothing that has its name already
    // is written through, a symbolic link to somewhere else included. It
    // has the source's mode and owner before a byte of it is written: a
    // copy of USERS is as private as USERS.
    if (in == -1) {
        failure = ": Can't open input file.";
        failedName = source;
    } else if ((out = DosCreateNewLike(target, kCreateWrite, in)) == -1) {
        failure = ": Can't open output file.";
        failedName = target;
    } else if (const int32_t length = FileSize(in); length >= 0) {
        if (showLength == 1) {
            PrintText(" File length: ");
            PrintText(NumberToText(length));
        }
        const uint16_t chunk = static_cast<uint16_t>(length < kChunkSize ? (length > 0 ? length : 1) : kChunkSize);
        buffer = static_cast<uint8_t*>(TrackedAlloc(chunk));
        if (buffer == nullptr) {
            PrintLine("Can't allocate memory for the buffer.");
        } else {
            result = CopyContents(in, out, buffer, chunk);
            // A copy that is to be a backup is on the disk before it gets
            // its name.
            if (result == 0 && DosCommit(out) == -1) {
                PrintLine("Error writing output file.");
                result = -1;
            }
            NewLine();
        }
    }
    if (failure != nullptr) ShowCopyFailure(failedName, failure, failedName == target);
    if (buffer != nullptr) TrackedFree(buffer);
    if (out != -1) CheckedClose(out);
    if (in != -1) CheckedClose(in);
    if (result != 0 && out != -1) DeleteFile(target);
    return result;
}

namespace {

// The first d from `from` on whose backup name is free (a symbolic link
// there counts as taken), with that name in work; 10 when there is none.
int FreeBackupDigit(const char* path, int from, char* work) {
    int digit = from;
    for (; digit < 10; ++digit) {
        BackupName(path, digit, work);
        if (ProbeName(work) == kNoSuchFile) break;
    }
    return digit;
}

void ShowBackingUp(const char* path, const char* work) {
    char line[2 * kWorkSize + 16];
    std::size_t n = 0;
    for (const char* part : {"Backing up ", path, " to ", work})
        for (; *part != '\0' && n + 1 < sizeof line; ++part) line[n++] = *part;
    line[n] = '\0';
    PrintLine(line);
}

}  // namespace

int BackupFile(const char* path, int* digitTaken, int from) {
    char work[kWorkSize];
    int digit = FreeBackupDigit(path, from, work);
    if (digit == 10) MoverError(MoverErrorKind::NoBackupName, 0, 0);
    ShowBackingUp(path, work);
    // The copy is made under the temporary name and gets its number only
    // when it is complete, so that no backup name ever holds a part of a
    // file. The number is claimed without replacing anything: a name taken
    // since it was found free (another program) moves the backup on to the
    // next free number.
    char temp[kWorkSize];
    BackupTempName(path, temp);
    if (CopyFile(path, temp, 1) == -1) return -1;
    while (ClaimFileName(temp, work) == -1) {
        if (Files.LastFileError.code != platform::kDosFileExists) {
            ShowCopyFailure(work, ": Can't open output file.", true);
            DeleteFile(temp);
            return -1;
        }
        digit = FreeBackupDigit(path, digit + 1, work);
        if (digit == 10) {
            DeleteFile(temp);
            MoverError(MoverErrorKind::NoBackupName, 0, 0);
        }
        ShowBackingUp(path, work);
    }
    if (digitTaken != nullptr) *digitTaken = digit;
    return 0;
}

void RemoveLeftoverCopies(ConferenceMover& userFiles) {
    const BackedUpFiles files(userFiles);
    for (const char* path : files.paths) {
        char temp[kWorkSize];
        BackupTempName(path, temp);
        if (ProbeName(temp) != kNoSuchFile) DeleteFile(temp);
    }
}

void ClaimBoard(ConferenceMover& userFiles) {
    // The marker is held on the USERS handle of the run's own `userFiles`, which
    // stays open until the copy is done; it goes away with the process.
    if (LockRunMarker(userFiles.UsersHandle()) == -1) {
        NewLine();
        if (Files.LastFileError.code == platform::kDosLockViolation) {
            PrintLine("Another TRANSFIX is already working on this board.");
            platform::NoteFailureLine("Another TRANSFIX is already working on this board.");
            PrintLine("Run it again when that one has finished.");
        } else {
            char line[80];
            std::snprintf(line, sizeof line, "Can't hold %.32s for this run (error %u).", SystemConfig.UsersPath,
                          static_cast<unsigned>(Files.LastFileError.code));
            PrintLine(line);
            platform::NoteFailureLine(line);
        }
        EndProgram(platform::kExitBoardBusy);
    }
    // With the board held, no other run's copy can be under way: a temporary
    // copy that is still there was left by a run that was killed.
    RemoveLeftoverCopies(userFiles);
}

int FirstFreeBackupSet(const ConferenceMover& userFiles) {
    const BackedUpFiles files(userFiles);
    for (int digit = 0; digit < 10; ++digit) {
        bool free = true;
        char work[kWorkSize];
        for (const char* path : files.paths) {
            BackupName(path, digit, work);
            free = free && ProbeName(work) == kNoSuchFile;
        }
        if (free) return digit;
    }
    return 10;
}

int MakeBackups(int from, int* taken) {
    ConferenceMover names;
    NewLine();
    PrintLine(Job.Renumbering ? "NOTE: --no-backups will override backups"
                              : "NOTE: TRANSFIX source dest /O will override backups");
    NewLine();
    const BackedUpFiles files(names);
    int digits[4] = {};
    for (int i = 0; i < 4; ++i)
        if (BackupFile(files.paths[i], &digits[i], from) == -1) MoverError(MoverErrorKind::BackupFailed, 0, 0);
    if (taken != nullptr)
        for (int i = 0; i < 4; ++i) taken[i] = digits[i];
    // USERS.INF is the second of the four, USERS the fourth.
    Job.BackupSet = digits[3];
    return digits[1] == digits[3] ? digits[1] : -1;
}
