#pragma once
// The text fields of the USERS record in memory: eleven blank-padded text
// fields. The accessor is a member of UserDatabase (userdb/user_database.h);
// the text helper under it is here.
#include <cstdint>

#include "userdb/user_database.h"

struct UserTextField {
    uint16_t offset;
    uint16_t width;
};
// Text fields 1 to 11 (index 0 unused).
extern const UserTextField kUserTextFields[12];

// Drops the trailing blanks of text in place; returns text.
char* RightTrim(char* text);
