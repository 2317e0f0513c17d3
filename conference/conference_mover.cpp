#include "conference/conference_mover.h"

#include <cstddef>
#include <cstring>

#include "system/files.h"
#include "userdb/layout.h"
#include "userdb/user_file_reports.h"

namespace {
// Copies `path` (a field of pathSize bytes) and then `suffix` into a field of
// `size` bytes, cut to fit, always terminated.
void CopyName(char* field, std::size_t size, const char* path, std::size_t pathSize,
              const char* suffix) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pathSize && path[i] != '\0' && n + 1 < size; ++i) field[n++] = path[i];
    for (; *suffix != '\0' && n + 1 < size; ++suffix) field[n++] = *suffix;
    field[n] = '\0';
}
}  // namespace

ConferenceMover::ConferenceMover() {
    HeldIndex = -1;
    DirectHandle = 0;
    const BoardUserFiles board = TheBoardUserFiles();
    CopyName(TextName, sizeof TextName, board.cnamesPath, board.cnamesPathSize, "");
    CopyName(BinaryName, sizeof BinaryName, board.cnamesPath, board.cnamesPathSize, ".@@@");
}

ConferenceMover::~ConferenceMover() {
    if (DirectHandle != 0) CheckedClose(DirectHandle);
    DirectHandle = 0;
}

void TakeItems(ConferenceMover& mover, uint16_t conf) {
    ConferenceItems& items = mover.SavedItems;
    items.flagA = static_cast<int16_t>(mover.GetFlagA(conf));
    items.flagB = static_cast<int16_t>(mover.GetFlagB(conf));
    items.flagC = static_cast<int16_t>(mover.GetFlagC(conf));
    items.flagD = static_cast<int16_t>(mover.GetFlagD(conf));
    items.flagE = static_cast<int16_t>(mover.GetFlagE(conf));
    items.msgPointer = mover.GetMsgPointer(conf);
    items.pointerInUsers = conf < kUsersConferences;
    if (items.pointerInUsers) std::memcpy(items.storedPointer, mover.UsersRecordBytes() + kUsersMsgPointers + 4 * conf, 4);
}

void LoadSourceItems(ConferenceMover& mover, int32_t n, uint16_t conf) {
    mover.ReadRecord(n);
    TakeItems(mover, conf);
}

void PutFlagItems(ConferenceMover& mover, uint16_t conf) {
    const ConferenceItems& items = mover.SavedItems;
    mover.SetFlagC(conf, items.flagC);
    mover.SetFlagD(conf, items.flagD);
    mover.SetFlagE(conf, items.flagE);
}

void StoreFlagItems(ConferenceMover& mover, uint16_t conf) {
    PutFlagItems(mover, conf);
    mover.WriteRecord();
}

void PutAllItems(ConferenceMover& mover, uint16_t conf) {
    const ConferenceItems& items = mover.SavedItems;
    mover.SetFlagA(conf, items.flagA);
    mover.SetFlagB(conf, items.flagB);
    PutFlagItems(mover, conf);
    if (items.pointerInUsers && conf < kUsersConferences)
        std::memcpy(mover.UsersRecordBytes() + kUsersMsgPointers + 4 * conf, items.storedPointer, 4);
    else
        mover.SetMsgPointer(conf, items.msgPointer);
}

void StoreAllItems(ConferenceMover& mover, uint16_t conf) {
    PutAllItems(mover, conf);
    mover.WriteRecord();
}

void ClearConferenceItems(ConferenceMover& mover, uint16_t conf) {
    mover.SetFlagA(conf, 0);
    mover.SetFlagB(conf, 0);
    mover.SetFlagC(conf, 0);
    mover.SetFlagD(conf, 0);
    mover.SetFlagE(conf, 0);
    mover.SetMsgPointer(conf, 0);
    mover.WriteRecord();
}
