#pragma once
// Text macros (@CODE@) and colour codes (@Xnn), display files and the small
// text helpers of the console.
#include <cstdint>

#include "console/console_state.h"

// The text codes (@NAME@), in the order of their numbers 1..67. The enum
// below and the name table that FindCode searches are both built from this
// one list, so a code's number is its place here and its length that of its
// name. Codes of one first letter stand together.
#define TRANSFIX_TEXT_CODES(CODE)                                                             \
    CODE(AUTOMORE) CODE(BEEP) CODE(BOARDNAME) CODE(BPS) CODE(BYTELIMIT) CODE(BYTERATIO)       \
    CODE(BYTESLEFT) CODE(CITY) CODE(CLREOL) CODE(CLS) CODE(CONFNAME) CODE(CONFNUM)            \
    CODE(CURMSGNUM) CODE(DATAPHONE) CODE(DAYBYTES) CODE(DLBYTES) CODE(DLFILES) CODE(EVENT)    \
    CODE(EXPDATE) CODE(EXPDAYS) CODE(FILERATIO) CODE(FIRSTU) CODE(FIRST) CODE(FREESPACE)      \
    CODE(HOMEPHONE) CODE(HIGHMSGNUM) CODE(INCONF) CODE(KBLEFT) CODE(KBLIMIT)                  \
    CODE(LASTCALLERNODE) CODE(LASTCALLERSYSTEM) CODE(LASTDATEON) CODE(LASTTIMEON) CODE(LMR)   \
    CODE(LOWMSGNUM) CODE(MINLEFT) CODE(MORE) CODE(MSGLEFT) CODE(MSGREAD) CODE(NODE)           \
    CODE(NUMBLT) CODE(NUMCALLS) CODE(NUMDIR) CODE(NUMTIMESON) CODE(OFFHOURS) CODE(OPTEXT)     \
    CODE(PAUSE) CODE(POFF) CODE(PON) CODE(PROLTR) CODE(PRODESC) CODE(QOFF) CODE(QON)          \
    CODE(SECURITY) CODE(SYSDATE) CODE(SYSOPIN) CODE(SYSOPOUT) CODE(SYSTIME) CODE(TIMELIMIT)   \
    CODE(TIMELEFT) CODE(TIMEUSED) CODE(TOTALTIME) CODE(UPBYTES) CODE(UPFILES) CODE(USER)      \
    CODE(WAIT) CODE(WHO)

// A code by its name; the value is the code's number.
enum class TextCode : uint8_t {
    None = 0,  // no code found
#define TRANSFIX_TEXT_CODE_ENUM(name) name,
    TRANSFIX_TEXT_CODES(TRANSFIX_TEXT_CODE_ENUM)
#undef TRANSFIX_TEXT_CODE_ENUM
    Colour,  // @Xnn, number 68
};

struct FoundCode {
    TextCode code;     // None, a named code, or Colour
    char* at;          // the code's at sign (cut to NUL by FindCode)
    char* after;       // just past the code
    uint8_t attribute; // colour codes
};
FoundCode FindCode(char* text);
void PrintWithCodes(char* text);
int DisplayFile(const char* name, int variantFlags);
void FindDisplayFile(char* buffer66, int variantFlags);
int IsValidDosName(const char* path);
char* IntToText(int16_t value, char* buffer);
char* LongToText(int32_t value, char* buffer);
int ReplaceInText(char* buffer, const char* find, const char* replacement, int size);
// Concatenate the strings (the list ends with nullptr) into buffer.
char* ConcatStrings(char* buffer, ...);
char* TodayText(char* buffer);
char* NowText(char* buffer);
