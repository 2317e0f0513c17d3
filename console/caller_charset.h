#pragma once
// The caller's character set. A BBS client shows code page 437 bytes as
// they are; a modern terminal (telnet on a UTF-8 terminal) wants UTF-8. At
// start-up the caller's terminal is told apart by how far one two-byte
// UTF-8 character moves its cursor, or the sysop's VLDCHARSET setting
// decides. A UTF-8 caller gets each CP437 character as its UTF-8 form, and
// the characters it types that have a CP437 form come in as that byte.
#include <cstddef>
#include <cstdint>

bool CallerUsesUtf8();
// For tests. Sets it without the probe.
void SetCallerUtf8(bool on);

// Reads the caller's cursor-position reports (ESC [ row ; column R) from
// the bytes as they arrive, in pieces of any size; other bytes are passed
// over.
struct CursorReportReader {
    int state = 0;
    int number = 0;
    // One byte; the column of the report it completes, else 0.
    int Feed(uint8_t byte);
};

// Run by DetectAnsi for a remote caller: the setting, or the probe. A
// terminal that has not answered the ANSI query yet is given a moment to.
void DetectCallerCharset();
// A VLDCHARSET that DetectCallerCharset ignored is named on the sysop's
// screen, once (start-up calls it when its screen is set up).
void TellIgnoredCharsetSetting();

// `text` as the caller is to get it: converted into `out` (room bytes,
// terminated) from text[0] on, as far as it goes; returns how many bytes of
// text were converted (the rest is for the next call).
std::size_t ConvertForCaller(const char* text, std::size_t length, char* out, std::size_t room);

// A UTF-8 character from the caller whose first byte `first` (128..255)
// has been read: its CP437 byte, or 0 when it has none (it is dropped).
int TakeUtf8Key(int first);
