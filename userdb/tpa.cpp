/*
 * Finds one application's data in the TPA buffer and copies or clears conference slices there, all
 * in memory; WriteRecord later puts changed bytes in the file. SelectTpa sets the current entry,
 * data and per-conference pointers, and the slice copies work on that selection, so it must come
 * first. The operations over all applications check the directory before they touch a slice, then
 * select each application in turn and leave the selection changed.
 */
#include "userdb/tpa.h"

#include <cstring>

#include "userdb/layout.h"
#include "userdb/user_file_reports.h"

namespace {

uint16_t EntryStaticSize(const uint8_t* entry) { return GetLe16(entry + kTpaStaticSizeOffset); }
uint16_t EntryConfSize(const uint8_t* entry) { return GetLe16(entry + kTpaConfSizeOffset); }

}  // namespace

// The sums are taken in 32 bits and every application must end inside the
// TPA buffer, so the 16-bit offsets of the record layout never wrap.
int UserDatabase::SelectTpa(uint16_t i) {
    // Cleared first, so that a failed selection leaves no earlier application current: TpaConfSize
    // then gives 0 and the slice copies return -1.
    currentTpaEntry_ = nullptr;
    currentTpaData_ = nullptr;
    currentTpaConfData_ = nullptr;
    if (i >= tpaCount_) return -1;
    const uint32_t conferences = TheBoardUserFiles().conferenceCount;
    const uint32_t available = tpaDataSize_ > 0 ? static_cast<uint32_t>(tpaDataSize_) : 0;
    uint32_t offset = 0;
    const uint8_t* entry = directory_;
    for (uint16_t k = 0; k < i; ++k, entry += kTpaEntrySize) {
        // With 50 conferences, an application of 10 static bytes and 2 per conference takes 110
        // bytes, so the next one starts at offset 110. Checking the offset at each step keeps it
        // at 32767 or less, so the next addition cannot wrap 32 bits.
        offset += EntryConfSize(entry) * conferences + EntryStaticSize(entry);
        if (offset > available) return -1;
    }
    const uint32_t end = offset + EntryStaticSize(entry) + EntryConfSize(entry) * conferences;
    if (end > available) return -1;
    currentTpaEntry_ = const_cast<uint8_t*>(entry);
    currentTpaData_ = tpaBuffer_ + offset;
    // Stays null for an application without per-conference data, which is how the loops below know
    // to skip it.
    if (EntryConfSize(entry) != 0) currentTpaConfData_ = currentTpaData_ + EntryStaticSize(entry);
    return 0;
}

uint16_t UserDatabase::TpaConfSize() const {
    return currentTpaEntry_ != nullptr ? EntryConfSize(currentTpaEntry_) : 0;
}

int UserDatabase::CopyTpaConference(uint16_t from, uint16_t to) {
    const uint16_t conferences = TheBoardUserFiles().conferenceCount;
    if (currentTpaConfData_ == nullptr || from >= conferences || to >= conferences) return -1;
    const uint32_t size = TpaConfSize();
    // With 6-byte slices, copying conference 2 to 5 moves bytes 12-17 to 30-35. memmove also
    // allows from and to to be equal.
    std::memmove(currentTpaConfData_ + to * size, currentTpaConfData_ + from * size, size);
    return 0;
}

int UserDatabase::CopyTpaConferenceFrom(const uint8_t* area, uint32_t areaSize, uint16_t from,
                                        uint16_t to) {
    const uint32_t size = TpaConfSize();
    // The end of the slice is computed in 64 bits: conference 3 with 8-byte slices needs an area
    // of at least 32 bytes.
    if (currentTpaConfData_ == nullptr || area == nullptr || to >= TheBoardUserFiles().conferenceCount ||
        (static_cast<uint64_t>(from) + 1) * size > areaSize)
        return -1;
    std::memmove(currentTpaConfData_ + to * size, area + from * size, size);
    return 0;
}

// The slice at from keeps its bytes; only the one at to is overwritten. A refused directory
// returns -1 with nothing changed.
int UserDatabase::MoveTpaConference(uint16_t from, uint16_t to) {
    char reason[120];
    const uint16_t conferences = TheBoardUserFiles().conferenceCount;
    if (!TpaPlacesConferences(reason, sizeof reason) || from >= conferences || to >= conferences)
        return -1;
    for (uint16_t i = 0; i < tpaCount_; ++i) {
        SelectTpa(i);
        if (currentTpaConfData_ != nullptr) CopyTpaConference(from, to);
    }
    return 0;
}

// Reads the directory directly, so the current selection stays as it is; 0 without applications.
uint16_t UserDatabase::MaxTpaConfSize() const {
    uint16_t largest = 0;
    for (uint16_t i = 0; i < tpaCount_; ++i) {
        const uint16_t size = EntryConfSize(directory_ + static_cast<std::size_t>(i) * kTpaEntrySize);
        if (size > largest) largest = size;
    }
    return largest;
}

// Applications are paired by their index in the two directories, not by any name.
int UserDatabase::CopyTpaBetween(UserDatabase& destination, UserDatabase& source, uint16_t from,
                                 uint16_t to) {
    char reason[120];
    if (!destination.TpaPlacesConferences(reason, sizeof reason) ||
        !source.TpaPlacesConferences(reason, sizeof reason))
        return -1;
    for (uint16_t i = 0; i < destination.tpaCount_; ++i) {
        destination.SelectTpa(i);
        // An application the source does not have, or that keeps no
        // per-conference data there, leaves the destination's slice alone.
        if (source.SelectTpa(i) == -1 || source.currentTpaConfData_ == nullptr) continue;
        const uint32_t area = static_cast<uint32_t>(source.TpaConfSize()) * TheBoardUserFiles().conferenceCount;
        destination.CopyTpaConferenceFrom(source.currentTpaConfData_, area, from, to);
    }
    return 0;
}

int UserDatabase::ClearTpaConference(uint16_t c) {
    char reason[120];
    if (!TpaPlacesConferences(reason, sizeof reason) || c >= TheBoardUserFiles().conferenceCount) return -1;
    for (uint16_t i = 0; i < tpaCount_; ++i) {
        SelectTpa(i);
        if (currentTpaConfData_ == nullptr) continue;
        const uint32_t size = TpaConfSize();
        // Only conference c's slice is zeroed; the application's static bytes before it stay.
        std::memset(currentTpaConfData_ + c * size, 0, size);
    }
    return 0;
}

bool UserDatabase::TpaPlacesConferences(char* reason, std::size_t reasonSize) const {
    return CheckTpaDirectory(directory_, tpaCount_, TheBoardUserFiles().conferenceCount, tpaDataSize_, reason,
                             reasonSize);
}
