// Fuzz target: arbitrary USERS.INF and USERS contents (and flag-set size,
// conference count, source and destination) through the checks and the copy
// of the main job, then through every conference accessor.
//
// What must hold, whatever the bytes:
// - nothing is read or written outside a buffer (the sanitizers);
// - a run that the checks refuse (through the throwing terminate hook)
//   leaves both files exactly as they were;
// - when the checks accept, the copy runs to its end, and afterwards the
//   files differ from before only in the destination's flag sets C, D and E,
//   which now hold the source's bits. The places of those bits are worked
//   out here from the header bytes, independently of the user database.
// A broken property aborts, which libFuzzer reports as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conference/conference_mover.h"
#include "host/config.h"
#include "host/door_user.h"
#include "mover/copy.h"
#include "platform/files.h"
#include "system/memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"
#include "userdb/layout.h"

namespace {

std::string folder;

using fuzz::ReadWhole;
using fuzz::Require;
using fuzz::WriteWhole;

void SetPath(char* field, size_t size, const std::string& path) {
    std::snprintf(field, size, "%s", path.c_str());
}

uint32_t Le16At(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
uint32_t Le32At(const std::string& b, size_t at) { return Le16At(b, at) | (Le16At(b, at + 2) << 16); }

// The flag-set size that USERS.INF's own flag area is laid out for (sets A
// and B of b bytes, C, D and E of b - 5): area 5b - 15 with b > 5. 0 when the
// area fits no such b.
uint32_t FileSetBytes(const std::string& inf) {
    const int64_t area = static_cast<int64_t>(Le32At(inf, 6)) - 4 * static_cast<int64_t>(Le16At(inf, 2));
    if (area < 15 || (area + 15) % 5 != 0) return 0;
    return static_cast<uint32_t>((area + 15) / 5);
}

// The byte that holds flag set `set` (0 C, 1 D, 2 E) of conference `conf`
// for record r (from 0), in `users` or `inf`, and its bit. From conference 40
// on the sets are where the file's own layout puts them.
char& FlagByte(std::string& users, std::string& inf, uint32_t r, int set, uint32_t conf, int* bit) {
    if (conf < 40) {
        *bit = static_cast<int>(conf % 8);
        return users.at(r * 400 + 193 + 5 * set + conf / 8);
    }
    const uint32_t b = FileSetBytes(inf);
    Require(b != 0, "a copy from conference 40 on was accepted on a flag area of no set size");
    const uint32_t header = 16 + 34 * Le16At(inf, 10);
    const uint64_t at = header + static_cast<uint64_t>(r) * Le32At(inf, 12) + Le16At(inf, 4) + 2 * b +
                        set * (b - 5) + (conf - 40) / 8;
    Require((conf - 40) / 8 < b - 5, "an accepted conference lies beyond the file's flag sets");
    *bit = static_cast<int>((conf - 40) % 8);
    return inf.at(at);
}

// The files after a copy of source onto destination, from the files before.
void ExpectedCopy(std::string& users, std::string& inf, uint16_t source, uint16_t destination) {
    std::string u = users, i = inf;   // the bits are taken from the files before
    for (uint32_t r = 0; r < users.size() / 400; ++r)
        for (int set = 0; set < 3; ++set) {
            int from = 0, to = 0;
            const bool on = (FlagByte(u, i, r, set, source, &from) >> from) & 1;
            char& d = FlagByte(users, inf, r, set, destination, &to);
            d = static_cast<char>(on ? (d | (1 << to)) : (d & ~(1 << to)));
        }
}

// Wraps instead of overflowing: any stored value plus one.
int32_t NextValue(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = fuzz::MakeScratchFolder();
    SetPath(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath, folder + "/USERS");
    SetPath(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath, folder + "/USERS.INF");
    SetPath(SystemConfig.CnamesPath, sizeof SystemConfig.CnamesPath, folder + "/CNAMES");
    SystemConfig.FileRetrySeconds = 0;
    InitAllocTables();
    return 0;
}

// Input: FlagSetBytes (1 byte; below 5 counts as 5, as USERS.SYS can give no
// less), HighestConference (1 byte), source and destination (1 byte each,
// taken modulo the conference count), the length of USERS.INF (2 bytes,
// little-endian), the USERS.INF bytes, the USERS bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    Door.FlagSetBytes = data[0] < 5 ? 5 : data[0];
    SystemConfig.HighestConference = data[1];
    SystemConfig.ConferenceCount = static_cast<uint16_t>(data[1] + 1);
    const uint16_t source = static_cast<uint16_t>(data[2] % SystemConfig.ConferenceCount);
    const uint16_t destination = static_cast<uint16_t>(data[3] % SystemConfig.ConferenceCount);
    size_t infLength = GetLe16(data + 4);
    data += 6;
    size -= 6;
    if (infLength > size) infLength = size;
    WriteWhole(folder + "/USERS.INF", data, infLength);
    WriteWhole(folder + "/USERS", data + infLength, size - infLength);
    const std::string infBefore(reinterpret_cast<const char*>(data), infLength);
    const std::string usersBefore(reinterpret_cast<const char*>(data) + infLength, size - infLength);

    bool accepted = false;
    {
        CatchProgramEnd guard;
        try {
            ConferenceMover userFiles;
            CheckConferencePlace(userFiles, source, destination);
            accepted = true;
            CopyAllUsers(userFiles, source, destination);
        } catch (const ProgramEnded&) {
            Require(!accepted, "an accepted copy ended before it was done");
        }
    }
    platform::CloseAllHandles();
    FreeAllTracked();
    const std::string infAfter = ReadWhole(folder + "/USERS.INF");
    const std::string usersAfter = ReadWhole(folder + "/USERS");
    if (!accepted) {
        Require(infAfter == infBefore && usersAfter == usersBefore, "a refused run changed a file");
        return 0;
    }
    std::string users = usersBefore, inf = infBefore;
    ExpectedCopy(users, inf, source, destination);
    Require(usersAfter == users, "USERS holds more than the copy of C, D and E");
    Require(infAfter == inf, "USERS.INF holds more than the copy of C, D and E");

    // Every accessor on every conference the files give a place, on the
    // first records: nothing outside a buffer.
    {
        CatchProgramEnd guard;
        try {
            ConferenceMover userFiles;
            int32_t count = userFiles.UserCount();
            if (count > 8) count = 8;
            char reason[100];
            for (int32_t n = 1; n <= count; ++n) {
                userFiles.LockRecord(n);
                userFiles.ReadRecord(n);
                for (uint16_t conf = 0; conf <= SystemConfig.HighestConference; ++conf) {
                    const uint16_t other = static_cast<uint16_t>(SystemConfig.HighestConference - conf);
                    if (!userFiles.ConferenceHasPlace(conf, true, reason, sizeof reason) ||
                        !userFiles.ConferenceHasPlace(other, true, reason, sizeof reason))
                        continue;
                    TakeItems(userFiles, conf);
                    PutFlagItems(userFiles, other);
                    userFiles.SetFlagC(conf, userFiles.GetFlagA(conf) + 1);
                    userFiles.SetMsgPointer(conf, NextValue(userFiles.GetMsgPointer(conf)));
                }
                userFiles.WriteRecord();
                userFiles.UnlockRecord();
            }
        } catch (const ProgramEnded&) {
        }
    }
    platform::CloseAllHandles();
    FreeAllTracked();
    return 0;
}
