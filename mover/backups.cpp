#include "mover/backups.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "conference/conference_mover.h"
#include "console/output.h"
#include "host/config.h"
#include "mover/program.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

namespace {

constexpr int kWorkSize = 80;
constexpr int32_t kChunkSize = 16384;
constexpr int kOpenReadShared = 0x40;   // read, deny none
constexpr int kCreateWrite = 1;         // write, compatibility sharing

// Length of a text held in a field of `size` bytes.
std::size_t FieldLength(const char* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return n;
}

}  // namespace

void BackupName(const char* path, int digit, char* work) {
    // At most 77 characters of the path are kept: room for ".d" and the end.
    std::size_t length = FieldLength(path, kWorkSize - 3);
    std::memcpy(work, path, length);
    // The digit goes after the first dot of the file's own name; a dot in a
    // folder name (a board kept in BBS.V1) is not the name's.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (work[i] == '\\' || work[i] == '/' || work[i] == ':') nameStart = i + 1;
    std::size_t dot = nameStart;
    while (dot < length && work[dot] != '.') ++dot;
    if (dot == length) work[length++] = '.';   // no dot: ".d" is appended
    if (dot + 1 == length) ++length;             // nothing after the dot: the digit is appended
    work[dot + 1] = static_cast<char>('0' + digit);
    work[length] = '\0';
}

int CopyFile(const char* source, const char* target, int showLength) {
    const int in = DosOpen(source, kOpenReadShared);
    if (in == -1) {
        NewLine();
        PrintText(source);
        PrintLine(": Can't open input file.");
        return -1;
    }
    const int out = DosCreate(target, kCreateWrite, 0);
    if (out == -1) {
        NewLine();
        PrintText(target);
        PrintLine(": Can't open output file.");
        CheckedClose(in);
        return -1;
    }
    const int32_t length = FileSize(in);
    if (length < 0) {
        CheckedClose(out);
        CheckedClose(in);
        DeleteFile(target);
        return -1;
    }
    if (showLength == 1) {
        PrintText(" File length: ");
        PrintText(NumberToText(length));
    }
    if (length == 0) {
        NewLine();
        CheckedClose(out);
        CheckedClose(in);
        return 0;
    }
    const uint16_t chunk = static_cast<uint16_t>(length < kChunkSize ? length : kChunkSize);
    void* buffer = TrackedAlloc(chunk);
    if (buffer == nullptr) {
        PrintLine("Can't allocate memory for the buffer.");
        CheckedClose(in);
        CheckedClose(out);
        DeleteFile(target);
        return -1;
    }
    int result = 0;
    for (;;) {
        const int32_t n = DosRead(in, buffer, chunk);
        if (LastFileError.code != 0 && LastFileError.code != 40) {
            CheckedClose(out);
            CheckedClose(in);
            TrackedFree(buffer);
            return -1;
        }
        if (n <= 0) break;
        PrintText(".");
        const int32_t written = DosWrite(out, buffer, static_cast<uint16_t>(n));
        if (LastFileError.code != 0 || written != n) {
            // A backup cut short (a full disk) is no backup: it is removed
            // and the copy fails.
            PrintLine("Error writing output file.");
            result = -1;
            break;
        }
    }
    NewLine();
    CheckedClose(out);
    CheckedClose(in);
    TrackedFree(buffer);
    if (result != 0) DeleteFile(target);
    return result;
}

int BackupFile(const char* path) {
    char work[kWorkSize];
    int digit = 0;
    for (; digit < 10; ++digit) {
        BackupName(path, digit, work);
        if (ProbeFile(work) == 0xFF) break;
    }
    if (digit == 10) MoverError(2, 0, 0);
    char line[2 * kWorkSize + 16];
    std::size_t n = 0;
    for (const char* part : {"Backing up ", path, " to ", static_cast<const char*>(work)})
        for (; *part != '\0' && n + 1 < sizeof line; ++part) line[n++] = *part;
    line[n] = '\0';
    PrintLine(line);
    return CopyFile(path, work, 1);
}

void MakeBackups() {
    ConferenceMover names;
    NewLine();
    PrintLine("NOTE: TRANSFIX source dest /O will override backups");
    NewLine();
    char usersInf[sizeof SystemConfig.UsersInfPath + 1] = {};
    char users[sizeof SystemConfig.UsersPath + 1] = {};
    std::memcpy(usersInf, SystemConfig.UsersInfPath, FieldLength(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath));
    std::memcpy(users, SystemConfig.UsersPath, FieldLength(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath));
    for (const char* path : {static_cast<const char*>(names.BinaryName), static_cast<const char*>(usersInf),
                             static_cast<const char*>(names.TextName), static_cast<const char*>(users)}) {
        if (BackupFile(path) == -1) MoverError(1, 0, 0);
    }
}
