/*
 * Turns the raw header of USERS.INF into sizes and offsets and refuses files whose sizes
 * contradict each other. DecodeInfHeader supplies the fields, and CheckInfSizes tests them against
 * FlagLayout and narrows them to the 16-bit sizes that CheckInfLength and CheckTpaDirectory later
 * take. The functions share no state and touch no file: a check answers with its result and, on
 * failure, one line of text in the caller's buffer.
 */
#include "userdb/layout.h"

#include <cstdio>

// Bytes 0 and 1 are not decoded. The last field ends at byte 15, so all 16 bytes must be readable.
InfHeader DecodeInfHeader(const uint8_t* bytes16) {
    InfHeader h;
    h.ExtConferences = GetLe16(bytes16 + 2);
    h.StaticSize = GetLe16(bytes16 + 4);
    h.ConfAreaSize = GetLe32(bytes16 + 6);
    h.TpaCount = GetLe16(bytes16 + 10);
    h.InfRecordSize = GetLe32(bytes16 + 12);
    return h;
}

// The 5 bytes taken off sets C, D and E are the 40 conferences that USERS holds itself. For b = 10
// the extended size is 5, C, D and E start at 20, 25 and 30, and the size is 35.
FlagAreaLayout FlagLayout(uint16_t flagSetBytes) {
    const uint32_t b = flagSetBytes;
    FlagAreaLayout l = {};
    l.setA = 0;
    l.setB = b;
    if (b > 5) {
        l.extendedSetSize = b - 5;
        l.setC = 2 * b;
        l.setD = l.setC + l.extendedSetSize;
        l.setE = l.setD + l.extendedSetSize;
        l.size = l.setE + l.extendedSetSize;
    } else {
        l.size = 2 * b;
    }
    return l;
}

// The order of the tests matters: each unsigned subtraction comes after the test that keeps it
// from wrapping below zero. *sizes is filled only at the end, so a refusal leaves it untouched.
bool CheckInfSizes(const InfHeader& h, uint16_t flagSetBytes, InfSizes* sizes, char* reason,
                   std::size_t reasonSize) {
    const uint32_t pointerBytes = 4u * h.ExtConferences;
    if (h.TpaCount > kMaxTpaCount) {
        std::snprintf(reason, reasonSize, "%u applications (at most %d)",
                      static_cast<unsigned>(h.TpaCount), kMaxTpaCount);
        return false;
    }
    // MsgPointerSize is a signed 16-bit field: 8191 pointers take 32764 bytes and pass, 8192 take
    // 32768 and are refused.
    if (pointerBytes > 0x7FFF) {
        std::snprintf(reason, reasonSize, "%u message pointers do not fit 16 bits",
                      static_cast<unsigned>(h.ExtConferences));
        return false;
    }
    if (h.ConfAreaSize < pointerBytes) {
        std::snprintf(reason, reasonSize,
                      "conference area of %lu bytes is smaller than its %u message pointers",
                      static_cast<unsigned long>(h.ConfAreaSize),
                      static_cast<unsigned>(h.ExtConferences));
        return false;
    }
    const uint32_t flagBytes = h.ConfAreaSize - pointerBytes;
    if (flagBytes > 0xFFFF) {
        std::snprintf(reason, reasonSize, "flag area of %lu bytes does not fit 16 bits",
                      static_cast<unsigned long>(flagBytes));
        return false;
    }
    const FlagAreaLayout layout = FlagLayout(flagSetBytes);
    // Only a shortage is refused here; an area larger than the sets need is accepted, and
    // FlagAreaSize keeps its full size.
    if (flagBytes < layout.size) {
        std::snprintf(reason, reasonSize,
                      "flag area of %lu bytes is too small for the flag sets of %u bytes "
                      "that USERS.SYS gives (needs %lu)",
                      static_cast<unsigned long>(flagBytes), static_cast<unsigned>(flagSetBytes),
                      static_cast<unsigned long>(layout.size));
        return false;
    }
    if (h.StaticSize < kStaticNameBytes) {
        std::snprintf(reason, reasonSize, "static record of %u bytes is shorter than %d",
                      static_cast<unsigned>(h.StaticSize), kStaticNameBytes);
        return false;
    }
    // The three terms are bounded by 65535, 65535 and 32764, so the 32-bit sum cannot overflow.
    const uint32_t parts = h.StaticSize + flagBytes + pointerBytes;
    if (h.InfRecordSize < parts) {
        std::snprintf(reason, reasonSize,
                      "record size %lu is smaller than its parts (%lu bytes)",
                      static_cast<unsigned long>(h.InfRecordSize),
                      static_cast<unsigned long>(parts));
        return false;
    }
    // Whatever the other parts leave over is the TPA part; zero is valid and means no TPA data.
    const uint32_t tpaBytes = h.InfRecordSize - parts;
    if (tpaBytes > 0x7FFF) {
        std::snprintf(reason, reasonSize, "TPA data of %lu bytes does not fit 16 bits",
                      static_cast<unsigned long>(tpaBytes));
        return false;
    }
    // The limit on TpaCount makes this cast exact: 1927 applications give 16 + 65518 = 65534.
    sizes->InfHeaderSize = static_cast<uint16_t>(kInfHeaderBytes + kTpaEntrySize * h.TpaCount);
    sizes->FlagAreaSize = static_cast<uint16_t>(flagBytes);
    sizes->MsgPointerSize = static_cast<int16_t>(pointerBytes);
    sizes->TpaDataSize = static_cast<int16_t>(tpaBytes);
    return true;
}

bool CheckInfLength(int64_t length, uint16_t headerSize, uint32_t recordSize, int32_t userCount,
                    char* reason, std::size_t reasonSize) {
    const int64_t data = length - headerSize;
    // The sign needs its own test, because a negative multiple also leaves remainder 0: length 16
    // with a header of 50 and records of 34 gives -34.
    if (data < 0 || data % recordSize != 0) {
        std::snprintf(reason, reasonSize,
                      "Bad length: %lld, not %u + n x %lu",
                      static_cast<long long>(length), static_cast<unsigned>(headerSize),
                      static_cast<unsigned long>(recordSize));
        return false;
    }
    const int64_t records = data / recordSize;
    // Surplus records are accepted. With a header of 50 and records of 500, a length of 1550 holds
    // 3 records, enough for 3 users but not for 4.
    if (records < userCount) {
        std::snprintf(reason, reasonSize, "Too few records: %lld, USERS has %ld",
                      static_cast<long long>(records), static_cast<long>(userCount));
        return false;
    }
    return true;
}

bool CheckTpaDirectory(const uint8_t* directory, uint16_t count, uint16_t conferenceCount,
                       int16_t tpaDataSize, char* reason, std::size_t reasonSize) {
    // 64-bit sums keep the product with the conference count from wrapping, whatever the entries
    // contain.
    uint64_t staticBytes = 0, sliceBytes = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = directory + static_cast<std::size_t>(i) * kTpaEntrySize;
        staticBytes += GetLe16(entry + kTpaStaticSizeOffset);
        sliceBytes += GetLe16(entry + kTpaConfSizeOffset);
    }
    const uint64_t needed = staticBytes + sliceBytes * conferenceCount;
    const uint64_t available = tpaDataSize > 0 ? static_cast<uint64_t>(tpaDataSize) : 0;
    // The part was written with one conference count: the one whose slices
    // fill it. Any other count would find every application after the
    // first, and its slices, at other bytes.
    if (sliceBytes > 0 && available >= staticBytes && (available - staticBytes) % sliceBytes == 0 &&
        needed != available) {
        // With 10 static bytes, slices of 4 and 50 bytes available, a count of 12 needs 58. The 40
        // bytes after the static data divide evenly by 4, so the reason names 10 conferences as
        // the count in the file.
        std::snprintf(reason, reasonSize,
                      "laid out for %llu conferences, VELDARA.DAT's highest conference %u gives %u",
                      static_cast<unsigned long long>((available - staticBytes) / sliceBytes),
                      static_cast<unsigned>(conferenceCount - 1u) & 0xFFFFu, static_cast<unsigned>(conferenceCount));
        return false;
    }
    // Spare bytes are tolerated only when no application has slices, since then the conference
    // count moves nothing.
    if (needed != available && (sliceBytes > 0 || needed > available)) {
        std::snprintf(reason, reasonSize,
                      "TPA directory needs %llu bytes per record, the record holds %llu",
                      static_cast<unsigned long long>(needed),
                      static_cast<unsigned long long>(available));
        return false;
    }
    return true;
}

// Record 1 starts right after the header: with a header of 50 and records of 500, record 3 is at
// 1050. n must be at least 1. CountUsers refuses files whose last user record would end beyond 2
// GB, which keeps this 32-bit sum from wrapping for existing users.
uint32_t InfRecordPosition(uint16_t infHeaderSize, uint32_t infRecordSize, int32_t n) {
    return infHeaderSize + static_cast<uint32_t>(n - 1) * infRecordSize;
}

uint32_t UsersRecordPosition(int32_t n) {
    return static_cast<uint32_t>(n - 1) * kUsersRecordSize;
}
