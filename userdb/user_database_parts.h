#pragma once
// What the two files of UserDatabase share: the parts of a USERS.INF record
// and the codes of a transfer that stops in one (userdb/user_database.cpp,
// userdb/user_database_runs.cpp).
#include <cstdint>

#include "system/files.h"

// The parts of a USERS.INF record in file order, with the error code of a
// read and of a write that fails inside each.
struct RecordPart {
    uint8_t* buffer;
    uint16_t size;
    int readCode;
    int writeCode;
};

// The code of the part in which a transfer of `done` bytes stopped; a DOS
// failure (not a short transfer) counts against the first part.
inline int FailedPartCode(const RecordPart* parts, int count, int32_t done, bool shortTransfer, bool write) {
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        end += parts[i].size;
        if (!shortTransfer || done < end) return write ? parts[i].writeCode : parts[i].readCode;
    }
    return write ? parts[count - 1].writeCode : parts[count - 1].readCode;
}

// Bytes that went out in a failed write: the count of a short write; when
// the write failed outright, how much of it reached the file is not known,
// so all of it is counted.
inline uint32_t BytesOut(int32_t result, uint32_t count) {
    if (Files.LastFileError.code == kErrorShortWrite && result >= 0 && static_cast<uint32_t>(result) < count)
        return static_cast<uint32_t>(result);
    return count;
}
