#pragma once
// The fixed fields of the USERS record in memory: eleven blank-padded text
// fields, three character fields and bits 0 to 3 of PackedFlags. The
// accessors are members of UserDatabase (userdb/user_database.h); the text
// helpers under them are here.
#include <cstdint>

#include "userdb/user_database.h"

struct UserTextField {
    uint16_t offset;
    uint16_t width;
};
// Text fields 1 to 11 (index 0 unused).
extern const UserTextField kUserTextFields[12];
// Character fields 1 to 3 (index 0 unused).
extern const uint16_t kUserCharOffsets[4];
constexpr int kPackedFlagsOffset = 100;

// Drops the trailing blanks of text in place; returns text.
char* RightTrim(char* text);
// Fills width bytes of destination with blanks, upper-cases value in place
// and copies its first characters (at most width) to the start of
// destination, without a terminator.
void StoreTextField(uint8_t* destination, char* value, int width);
