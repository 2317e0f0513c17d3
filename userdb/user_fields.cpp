#include "userdb/user_fields.h"

#include <cctype>
#include <cstring>

#include "userdb/flags.h"
#include "userdb/layout.h"

const UserTextField kUserTextFields[12] = {
    {0, 0},    {0, 25},  {25, 24},  {49, 12},  {61, 13},  {74, 13},
    {87, 6},   {93, 5},  {101, 6},  {123, 30}, {153, 30}, {185, 6},
};
const uint16_t kUserCharOffsets[4] = {0, 98, 99, 224};

namespace {

// One result buffer per field, width + 1 bytes: a getter's text stays valid
// until the next call for the same field.
char textResults[12][31];
char charResults[4][2];

bool IsTextField(int field) { return field >= 1 && field <= 11; }

}  // namespace

char* RightTrim(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

void StoreTextField(uint8_t* destination, char* value, int width) {
    std::size_t n = std::strlen(value);
    const std::size_t size = static_cast<std::size_t>(width);
    std::memset(destination, ' ', size);
    if (n > size) n = size;
    for (char* p = value; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::memcpy(destination, value, n);
}

const char* UserDatabase::GetUserText(int field) {
    if (!IsTextField(field)) return "";
    const UserTextField& f = kUserTextFields[field];
    char* result = textResults[field];
    int n = 0;
    while (n < f.width && usersRecord_[f.offset + n] != 0) {
        result[n] = static_cast<char>(usersRecord_[f.offset + n]);
        ++n;
    }
    result[n] = '\0';
    return RightTrim(result);
}

const char* UserDatabase::SetUserText(int field, char* value) {
    if (!IsTextField(field)) return "";
    const UserTextField& f = kUserTextFields[field];
    StoreTextField(usersRecord_ + f.offset, value, f.width);
    // The first text field also opens USERS.INF's static record (which the
    // header check makes at least that long).
    if (field == 1) StoreTextField(staticBuffer_, value, kStaticNameBytes);
    return GetUserText(field);
}

const char* UserDatabase::GetUserChar(int field) {
    if (field < 1 || field > 3) return "";
    charResults[field][0] = static_cast<char>(usersRecord_[kUserCharOffsets[field]]);
    charResults[field][1] = '\0';
    return charResults[field];
}

int UserDatabase::GetPackedFlag(int bit) {
    if (bit < 0 || bit > 3) return 0;
    return TestBit(usersRecord_ + kPackedFlagsOffset, static_cast<uint16_t>(bit));
}

int UserDatabase::SetPackedFlag(int bit, int value) {
    if (bit < 0 || bit > 3) return 0;
    uint8_t* flags = usersRecord_ + kPackedFlagsOffset;
    value == 1 ? SetBit(flags, static_cast<uint16_t>(bit)) : ClearBit(flags, static_cast<uint16_t>(bit));
    return GetPackedFlag(bit);
}
