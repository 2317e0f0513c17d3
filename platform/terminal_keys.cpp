// The keyboard: the terminal's input bytes, read raw, decoded into BIOS key
// codes (the sequences of xterm, VT220, the Linux console, rxvt, screen and
// tmux, in normal and application cursor and keypad modes, Alt as a leading
// ESC or as a modifier; UTF-8 characters as CP437), behind the keyboard's
// call table.
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/keyboard_sys.h"
#include "platform/terminal_internal.h"

namespace platform {

namespace {

using namespace term;

constexpr int kEscapeWaitMs = 30;  // how long a lone ESC waits for the rest
constexpr int kLongestSequence = 32;  // an ESC "[" sequence without its end by then is no key

// Scan codes of the letters a..z.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

constexpr int Extended(int scan) { return 1000 + scan; }

int AltKey(uint8_t b) {
    if (b >= 'a' && b <= 'z') return Extended(kLetterScan[b - 'a']);
    if (b >= 'A' && b <= 'Z') return Extended(kLetterScan[b - 'A']);
    if (b >= '1' && b <= '9') return Extended(0x78 + (b - '1'));
    if (b == '0') return Extended(0x81);
    return 0;
}

// Key kinds of the cursor block and function keys, before modifiers.
enum Key { kNone, kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn, kCentre, kF1 };  // kF1 + n: F(n+1)

// xterm's modifier numbers: 1 + the sum of shift 1, alt 2, ctrl 4.
constexpr int kShift = 2;
constexpr int kCtrl = 5;

// BIOS scan code of a key with the xterm modifier number (1 none, 2 shift,
// 3 alt, 5 ctrl, and sums of those bits plus one).
int KeyCode(int key, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
    if (key >= kF1) {
        int n = key - kF1;  // 0 for F1
        if (n >= 10) return Extended(n == 10 ? (ctrl ? 0x89 : alt ? 0x8B : shift ? 0x87 : 0x85)
                                             : (ctrl ? 0x8A : alt ? 0x8C : shift ? 0x88 : 0x86));
        if (ctrl) return Extended(0x5E + n);
        if (alt) return Extended(0x68 + n);
        if (shift) return Extended(0x54 + n);
        return Extended(0x3B + n);
    }
    // The cursor block: plain, with Ctrl, with Alt (the BIOS's codes).
    struct Codes {
        uint8_t plain, ctrl, alt;
    };
    Codes codes;
    switch (key) {
        case kUp: codes = {0x48, 0x8D, 0x98}; break;
        case kDown: codes = {0x50, 0x91, 0xA0}; break;
        case kRight: codes = {0x4D, 0x74, 0x9D}; break;
        case kLeft: codes = {0x4B, 0x73, 0x9B}; break;
        case kHome: codes = {0x47, 0x77, 0x97}; break;
        case kEnd: codes = {0x4F, 0x75, 0x9F}; break;
        case kIns: codes = {0x52, 0x92, 0xA2}; break;
        case kDel: codes = {0x53, 0x93, 0xA3}; break;
        case kPgUp: codes = {0x49, 0x84, 0x99}; break;
        case kPgDn: codes = {0x51, 0x76, 0xA1}; break;
        case kCentre: codes = {0x4C, 0x8F, 0x4C}; break;
        default: return 0;
    }
    return Extended(ctrl ? codes.ctrl : alt ? codes.alt : codes.plain);
}

int LetterKey(uint8_t final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'E': case 'G': return kCentre;  // keypad 5 (xterm, the Linux console)
        case 'P': return kF1;
        case 'Q': return kF1 + 1;
        case 'R': return kF1 + 2;
        case 'S': return kF1 + 3;
        default: return kNone;
    }
}

int TildeKey(int number) {
    switch (number) {
        case 1: case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4: case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11: case 12: case 13: case 14: case 15: return kF1 + (number - 11);
        case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (number - 17);
        case 23: case 24: return kF1 + 10 + (number - 23);
        default: return kNone;
    }
}

// VT220's F13..F20, which the Linux console and rxvt send for Shift-F3 ..
// Shift-F10; kNone for other numbers.
int ShiftedTildeKey(int number) {
    switch (number) {
        case 25: case 26: return kF1 + 2 + (number - 25);
        case 28: case 29: return kF1 + 4 + (number - 28);
        case 31: case 32: case 33: case 34: return kF1 + 6 + (number - 31);
        default: return kNone;
    }
}

// A key given as its character and xterm modifier (xterm's modifyOtherKeys
// ESC [ 27 ; m ; c ~ and the ESC [ c ; m u form of tmux and newer terminals).
int CharacterKey(int character, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    bool alt = bits & 2, ctrl = bits & 4;
    if (character <= 0 || character > 0x7F) return 0;
    uint8_t c = static_cast<uint8_t>(character);
    if (alt) return AltKey(c);
    if (ctrl && ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z'))) return c & 0x1F;
    if (c == 0x7F) return 8;
    return c;
}

// ESC "[" ...: xterm, VT220 and Linux console forms.
int DecodeControlSequence(const uint8_t* in, int n, int* used) {
    if (n < 3) return 0;
    if (in[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (n < 4) return 0;
        *used = 4;
        return in[3] >= 'A' && in[3] <= 'E' ? KeyCode(kF1 + (in[3] - 'A'), 1) : 0;
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    int i = 2;
    // A sequence is judged by its first kLongestSequence bytes only, so that
    // the same bytes give the same keys however the reads cut them.
    const int scan = n < kLongestSequence ? n : kLongestSequence;
    for (; i < scan; ++i) {
        uint8_t b = in[i];
        if (b >= '0' && b <= '9') {
            if (count < 4 && params[count] < 1000) params[count] = params[count] * 10 + (b - '0');
        } else if (b == ';') {
            ++count;
        } else if (b == '$' && i > 2) {
            break;  // rxvt: a shifted key ends in "$"
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter and intermediate bytes: carried along, unused
        } else {
            break;
        }
    }
    if (i >= scan) {
        if (scan == kLongestSequence) {  // never a key: drop it, and only it
            *used = kLongestSequence;
            return 0;
        }
        return 0;
    }
    uint8_t final = in[i];
    if (final != '$' && (final < 0x40 || final > 0x7E)) {  // not a sequence after all: a lone ESC
        *used = 1;
        return 27;
    }
    *used = i + 1;
    int modifier = count >= 1 ? params[1] : 1;
    // rxvt's modified tilde keys: "$" shift, "^" ctrl, "@" ctrl and shift.
    if (final == '$' || final == '^' || final == '@') {
        int rxvt = final == '$' ? kShift : final == '^' ? kCtrl : kCtrl + 1;
        int shifted = ShiftedTildeKey(params[0]);
        if (shifted != kNone) return KeyCode(shifted, rxvt);
        return KeyCode(TildeKey(params[0]), rxvt);
    }
    if (final == '~' && params[0] == 27 && count >= 2) return CharacterKey(params[2], params[1]);
    if (final == 'u') return CharacterKey(params[0], modifier);
    if (final == '~') {
        int shifted = ShiftedTildeKey(params[0]);
        if (shifted != kNone) return KeyCode(shifted, kShift);
        return KeyCode(TildeKey(params[0]), modifier);
    }
    if (final == 'Z') return Extended(0x0F);  // Shift-Tab
    int key = LetterKey(final);
    return key == kNone ? 0 : KeyCode(key, modifier);
}

// The keypad in application mode (ESC "O" and a letter from "j" on): its
// characters; 0 for other letters.
int KeypadCharacter(uint8_t b) {
    if (b >= 'p' && b <= 'y') return '0' + (b - 'p');
    switch (b) {
        case 'j': return '*';
        case 'k': return '+';
        case 'l': return ',';
        case 'm': return '-';
        case 'n': return '.';
        case 'o': return '/';
        case 'X': return '=';
        case 'M': return 13;  // keypad Enter
        default: return 0;
    }
}

// ESC "O" x: the application-mode keys; older xterms put a modifier digit
// before the letter (ESC "O" "5" "P" for Ctrl-F1).
int DecodeSs3(const uint8_t* in, int n, int* used) {
    if (n < 3) return 0;
    int at = 2;
    int modifier = 1;
    if (in[at] >= '1' && in[at] <= '9') {
        if (n < 4) return 0;
        modifier = in[at] - '0';
        ++at;
    }
    *used = at + 1;
    uint8_t b = in[at];
    if (modifier == 1) {
        if (b == 'c') return Extended(0x74);  // rxvt Ctrl-Right
        if (b == 'd') return Extended(0x73);  // rxvt Ctrl-Left
        if (b == 'a') return Extended(0x8D);  // rxvt Ctrl-Up
        if (b == 'b') return Extended(0x91);  // rxvt Ctrl-Down
        int keypad = KeypadCharacter(b);
        if (keypad != 0) return keypad;
    }
    int key = LetterKey(b);
    return key == kNone ? 0 : KeyCode(key, modifier);
}

// A function or cursor key's sequence after an extra ESC: the same key
// with Alt; a sequence that is no such key counts as it is.
int AltOfExtended(int code) {
    if (code < 1000) return code;
    int scan = code - 1000;
    if (scan >= 0x3B && scan <= 0x44) return Extended(0x68 + (scan - 0x3B));  // F1..F10
    if (scan == 0x85 || scan == 0x86) return Extended(scan + 6);                // F11, F12
    switch (scan) {
        case 0x48: return Extended(0x98);
        case 0x50: return Extended(0xA0);
        case 0x4D: return Extended(0x9D);
        case 0x4B: return Extended(0x9B);
        case 0x47: return Extended(0x97);
        case 0x4F: return Extended(0x9F);
        case 0x52: return Extended(0xA2);
        case 0x53: return Extended(0xA3);
        case 0x49: return Extended(0x99);
        case 0x51: return Extended(0xA1);
        default: return code;
    }
}

int DecodeAltSequence(const uint8_t* in, int n, int* used) { return AltOfExtended(DecodeControlSequence(in, n, used)); }
int DecodeAltSs3(const uint8_t* in, int n, int* used) {
    int code = DecodeSs3(in, n, used);
    return code >= 1000 ? AltOfExtended(code) : code;
}

// The CP437 character of a Unicode code point, 0 when there is none. Only
// the upper half is looked up: the glyphs of the control range are not keys.
uint8_t Cp437FromUnicode(uint32_t point) {
    char text[5] = {};
    if (point < 0x80) return 0;
    if (point < 0x800) {
        text[0] = static_cast<char>(0xC0 | (point >> 6));
        text[1] = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text[0] = static_cast<char>(0xE0 | (point >> 12));
        text[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        return 0;
    }
    for (int ch = 0x80; ch < 256; ++ch) {
        if (std::strcmp(Cp437ToUtf8(static_cast<uint8_t>(ch)), text) == 0) return static_cast<uint8_t>(ch);
    }
    return 0;
}

int DecodeUtf8(const uint8_t* in, int n, int* used) {
    uint8_t b = in[0];
    int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0) {  // not a lead byte
        *used = 1;
        return 0;
    }
    uint32_t point = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (i >= n) return 0;  // the rest is still to come
        if ((in[i] & 0xC0) != 0x80) {
            *used = i;
            return 0;
        }
        point = (point << 6) | (in[i] & 0x3F);
    }
    *used = length;
    return Cp437FromUnicode(point);
}

void PushKey(int code) {
    if (code <= 0 || screen.keyCount >= 64) return;
    screen.keys[(screen.keyHead + screen.keyCount) % 64] = code;
    ++screen.keyCount;
}

bool ReadInputBytes(int waitMs) {
    if (!screen.keyboard || screen.inputLength >= static_cast<int>(sizeof screen.input)) return false;
    if (waitMs > 0) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
    }
    ssize_t got = read(STDIN_FILENO, screen.input + screen.inputLength,
                       sizeof screen.input - static_cast<size_t>(screen.inputLength));
    if (got <= 0) return false;
    screen.inputLength += static_cast<int>(got);
    return true;
}

}  // namespace

namespace term {

void FillKeys() {
    if (!screen.keyboard) return;
    ReadInputBytes(0);
    while (screen.inputLength > 0 && screen.keyCount < 64) {
        int used = 0;
        int code = DecodeKey(screen.input, screen.inputLength, &used);
        if (used == 0) {
            // An unfinished sequence: wait a moment for the rest, else it was
            // a lone ESC (or ESC and a letter: Alt and that letter).
            if (ReadInputBytes(kEscapeWaitMs)) continue;
            used = 1;
            code = screen.input[0] == 27 ? 27 : 0;
            if (screen.input[0] == 27 && screen.inputLength >= 2) {
                int alt = AltKey(screen.input[1]);
                if (alt) {
                    code = alt;
                    used = 2;
                }
            }
        }
        std::memmove(screen.input, screen.input + used, static_cast<size_t>(screen.inputLength - used));
        screen.inputLength -= used;
        PushKey(code);
    }
}

}  // namespace term

using namespace term;

namespace {

bool RealKeyWaiting() {
    RenderIfDue();
    FillKeys();
    return screen.keyCount > 0;
}

int RealReadKey() {
    FillKeys();
    if (screen.keyCount == 0) return 0;
    int code = screen.keys[screen.keyHead];
    screen.keyHead = (screen.keyHead + 1) % 64;
    --screen.keyCount;
    return code;
}

int RealKeyboardDescriptor() { return screen.keyboard ? STDIN_FILENO : -1; }

bool RealKeysBuffered() { return screen.keyCount > 0 || screen.inputLength > 0; }

constexpr KeyboardCalls kRealKeyboard = {
    .keyWaiting = &RealKeyWaiting,
    .readKey = &RealReadKey,
    .descriptor = &RealKeyboardDescriptor,
    .buffered = &RealKeysBuffered,
};
constinit KeyboardCalls calls = kRealKeyboard;

}  // namespace

void SetKeyboardCalls(const KeyboardCalls& table) { calls = table; }
void ResetKeyboardCalls() { calls = kRealKeyboard; }

bool KeyWaiting() { return calls.keyWaiting(); }
int ReadKey() { return calls.readKey(); }
int KeyboardDescriptor() { return calls.descriptor(); }
bool KeysBuffered() { return calls.buffered(); }

int DecodeKey(const uint8_t* in, int n, int* used) {
    int dummy = 0;
    if (!used) used = &dummy;
    *used = 0;
    if (!in || n <= 0) return 0;
    uint8_t b = in[0];
    if (b == 27) {
        if (n < 2) return 0;
        uint8_t next = in[1];
        if (next == '[') return DecodeControlSequence(in, n, used);
        if (next == 'O') return DecodeSs3(in, n, used);
        if (next == 27 && n >= 3 && (in[2] == '[' || in[2] == 'O')) {
            // ESC and a key's sequence: that key with Alt (rxvt, screen,
            // tmux and xterm's meta-sends-escape).
            int inner = in[2] == '[' ? DecodeAltSequence(in + 1, n - 1, used) : DecodeAltSs3(in + 1, n - 1, used);
            if (*used == 0) return 0;
            *used += 1;
            return inner;
        }
        if (next == 27 && n < 3) return 0;
        int alt = AltKey(next);
        if (alt) {
            *used = 2;
            return alt;
        }
        *used = 1;  // ESC and then something else: ESC is a key of its own
        return 27;
    }
    if (b >= 0x80) return DecodeUtf8(in, n, used);
    *used = 1;
    if (b == 0x7F) return 8;  // the Backspace key
    return b;  // 0 (Ctrl-Space) gives no key
}

}  // namespace platform
