/*
 * Carries one conference's settings from place to place in the user records, and sets up the names
 * of the conference name files. Taking copies five flags and the message pointer out of the record
 * in memory into SavedItems, which outlasts the next record read; putting copies them back under a
 * conference number that may differ. Put functions change memory only, while the Store functions
 * and the clearing also write the record.
 */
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
    // The path ends at its field size even without a terminator. One byte stays reserved for ours:
    // an 80-byte field takes 79 characters, so a 77-character path keeps only two of a
    // four-character suffix.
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

void TakeItems(ConferenceMover& userFiles, uint16_t conf) {
    ConferenceItems& items = userFiles.SavedItems;
    items.flagA = static_cast<int16_t>(userFiles.GetFlagA(conf));
    items.flagB = static_cast<int16_t>(userFiles.GetFlagB(conf));
    items.flagC = static_cast<int16_t>(userFiles.GetFlagC(conf));
    items.flagD = static_cast<int16_t>(userFiles.GetFlagD(conf));
    items.flagE = static_cast<int16_t>(userFiles.GetFlagE(conf));
    items.msgPointer = userFiles.GetMsgPointer(conf);
    // storedPointer is refreshed only when this is true; otherwise it still holds bytes of an
    // earlier take, so test the flag before using them.
    items.pointerInUsers = conf < kUsersConferences;
    if (items.pointerInUsers) std::memcpy(items.storedPointer, userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * conf, 4);
}

void LoadSourceItems(ConferenceMover& userFiles, int32_t n, uint16_t conf) {
    userFiles.ReadRecord(n);
    TakeItems(userFiles, conf);
}

void PutFlagItems(ConferenceMover& userFiles, uint16_t conf) {
    const ConferenceItems& items = userFiles.SavedItems;
    userFiles.SetFlagC(conf, items.flagC);
    userFiles.SetFlagD(conf, items.flagD);
    userFiles.SetFlagE(conf, items.flagE);
}

void StoreFlagItems(ConferenceMover& userFiles, uint16_t conf) {
    PutFlagItems(userFiles, conf);
    userFiles.WriteRecord();
}

void PutAllItems(ConferenceMover& userFiles, uint16_t conf) {
    const ConferenceItems& items = userFiles.SavedItems;
    userFiles.SetFlagA(conf, items.flagA);
    userFiles.SetFlagB(conf, items.flagB);
    PutFlagItems(userFiles, conf);
    // The raw bytes fit only when both conferences are below the limit of 40: 12 to 30 copies
    // them, 12 to 45 goes through the whole number.
    if (items.pointerInUsers && conf < kUsersConferences)
        std::memcpy(userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * conf, items.storedPointer, 4);
    else
        userFiles.SetMsgPointer(conf, items.msgPointer);
}

void StoreAllItems(ConferenceMover& userFiles, uint16_t conf) {
    PutAllItems(userFiles, conf);
    userFiles.WriteRecord();
}

// Works on the record already in memory and leaves SavedItems alone, so items taken earlier can
// still be put elsewhere.
void ClearConferenceItems(ConferenceMover& userFiles, uint16_t conf) {
    userFiles.SetFlagA(conf, 0);
    userFiles.SetFlagB(conf, 0);
    userFiles.SetFlagC(conf, 0);
    userFiles.SetFlagD(conf, 0);
    userFiles.SetFlagE(conf, 0);
    userFiles.SetMsgPointer(conf, 0);
    userFiles.WriteRecord();
}
