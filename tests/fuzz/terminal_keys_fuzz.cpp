// Fuzz target: the decoder of the sysop's terminal keys (escape sequences,
// Alt as a leading ESC, UTF-8) on arbitrary input bytes.
//
// What must hold, whatever the bytes:
// - every key is a code of the PC keyboard: a character 1 to 255, or 1000
//   plus a scan code that the BIOS gives for an extended key (the table
//   below, written from the BIOS's list, not from the decoder);
// - the bytes consumed are bounded by the bytes given, and a key that is
//   not finished yet holds back at most kLongestPending bytes: beyond that
//   the decoder decides;
// - a decided key does not change when more bytes follow it: a shorter
//   part of the input either decides the same or waits for more;
// - a plain byte (below 80h, not ESC) is that character, one byte long.
#include <cstdint>

#include "platform/terminal_hooks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kLongestPending = 32;

// The extended keys of the PC BIOS (INT 16h, enhanced keyboard), by scan code.
bool BiosExtendedKey(int scan) {
    if (scan == 0x0F) return true;                                   // Shift-Tab
    if (scan >= 0x10 && scan <= 0x19) return true;                   // Alt-Q .. Alt-P
    if (scan >= 0x1E && scan <= 0x26) return true;                   // Alt-A .. Alt-L
    if (scan >= 0x2C && scan <= 0x32) return true;                   // Alt-Z .. Alt-M
    if (scan >= 0x3B && scan <= 0x44) return true;                   // F1 .. F10
    if (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E) return true;  // Home .. Del, keypad 5
    if (scan >= 0x54 && scan <= 0x71) return true;                   // Shift-, Ctrl-, Alt-F1 .. F10
    if (scan >= 0x73 && scan <= 0x77) return true;                   // Ctrl-Left .. Ctrl-Home
    if (scan >= 0x78 && scan <= 0x83) return true;                   // Alt-1 .. Alt-=
    if (scan >= 0x84 && scan <= 0x8C) return true;                   // Ctrl-PgUp, F11, F12 and their shifts
    if (scan >= 0x8D && scan <= 0x93) return true;                   // Ctrl-Up .. Ctrl-Del
    if (scan >= 0x97 && scan <= 0xA3 && scan != 0x9A && scan != 0x9C && scan != 0x9E) return true;  // Alt cursor block
    return false;
}

bool KeyOfTheTable(int code) {
    if (code >= 0 && code <= 255) return true;  // 0: no key (yet)
    return code >= 1000 && code <= 1255 && BiosExtendedKey(code - 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int n = size > 256 ? 256 : static_cast<int>(size);
    int at = 0;
    // The input as a stream of keys, as the keyboard reads it when all of it
    // has arrived: a key that stays unfinished is a lone ESC (or a byte
    // that is no key).
    while (at < n) {
        const uint8_t* in = data + at;
        const int left = n - at;
        int used = -1;
        const int code = platform::DecodeKey(in, left, &used);
        fuzz::Require(used >= 0 && used <= left, "the decoder consumed bytes it was not given");
        fuzz::Require(KeyOfTheTable(code), "a key that the PC keyboard has not");
        if (used == 0) {
            fuzz::Require(code == 0, "a key with no bytes consumed");
            fuzz::Require(left <= kLongestPending, "an unfinished key holds back too many bytes");
            ++at;
            continue;
        }
        if (in[0] < 0x80 && in[0] != 27) {
            fuzz::Require(used == 1, "a plain byte took more than itself");
            fuzz::Require(code == (in[0] == 0x7F ? 8 : in[0]), "a plain byte gave another key");
        }
        for (int m = used; m < left; ++m) {
            int again = -1;
            const int same = platform::DecodeKey(in, m, &again);
            fuzz::Require(again == 0 || (same == code && again == used), "a decided key changed with the bytes after it");
        }
        at += used;
    }
    return 0;
}
