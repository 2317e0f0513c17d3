// Fuzz target: arbitrary USERS.INF and USERS contents (and flag-set size and
// conference count) through the open, lock, read, change and write path of
// the user database. Whatever the bytes, nothing may be read or written
// outside a buffer; refusals end through the (throwing) terminate hook.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conference/conference_mover.h"
#include "host/config.h"
#include "host/door_user.h"
#include "platform/files.h"
#include "system/memory.h"
#include "tests/unit/test_support.h"
#include "userdb/layout.h"

namespace {

std::string folder;

void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void SetPath(char* field, size_t size, const std::string& path) {
    std::snprintf(field, size, "%s", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tfzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] {
        for (const char* name : {"/USERS", "/USERS.INF"}) std::remove((folder + name).c_str());
        ::rmdir(folder.c_str());
    });
    SetPath(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath, folder + "/USERS");
    SetPath(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath, folder + "/USERS.INF");
    SetPath(SystemConfig.CnamesPath, sizeof SystemConfig.CnamesPath, folder + "/CNAMES");
    SystemConfig.FileRetrySeconds = 0;
    InitAllocTables();
    return 0;
}

// Input: FlagSetBytes (1 byte), HighestConference (1 byte), the length of
// USERS.INF (2 bytes, little-endian), the USERS.INF bytes, the USERS bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    FlagSetBytes = data[0];
    SystemConfig.HighestConference = data[1];
    SystemConfig.ConferenceCount = static_cast<uint16_t>(data[1] + 1);
    size_t infLength = GetLe16(data + 2);
    data += 4;
    size -= 4;
    if (infLength > size) infLength = size;
    WriteWhole(folder + "/USERS.INF", data, infLength);
    WriteWhole(folder + "/USERS", data + infLength, size - infLength);

    {
        CatchProgramEnd guard;
        try {
            ConferenceMover mover;
            int32_t count = mover.UserCount();
            if (count > 64) count = 64;
            char reason[100];
            for (int32_t n = 1; n <= count; ++n) {
                mover.LockRecord(n);
                mover.ReadRecord(n);
                for (uint16_t conf = 0; conf <= SystemConfig.HighestConference; ++conf) {
                    const uint16_t other = static_cast<uint16_t>(SystemConfig.HighestConference - conf);
                    if (!mover.ConferenceHasPlace(conf, true, reason, sizeof reason) ||
                        !mover.ConferenceHasPlace(other, true, reason, sizeof reason))
                        continue;
                    TakeItems(mover, conf);
                    PutAllItems(mover, other);
                    mover.SetFlagC(conf, mover.GetFlagA(conf) + 1);
                    mover.SetMsgPointer(conf, mover.GetMsgPointer(conf) + 1);
                }
                mover.WriteRecord();
                mover.UnlockRecord();
            }
        } catch (const ProgramEnded&) {
        }
    }
    platform::CloseAllHandles();
    FreeAllTracked();
    return 0;
}
