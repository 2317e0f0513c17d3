#pragma once
// The fixed fields of the USERS record in memory: eleven blank-padded text
// fields, three character fields and bits 0 to 3 of PackedFlags. The
// accessors are members of UserDatabase (userdb/user_database.h); the text
// helper under them is here.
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
