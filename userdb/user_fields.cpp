#include "userdb/user_fields.h"

#include <cstring>

#include "userdb/flags.h"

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
