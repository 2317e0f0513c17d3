#pragma once
// The keys as GetKey returns them, in the BIOS's terms: a character is its
// byte (1..255), an extended key of the PC keyboard is kExtendedKey plus
// its scan code, as platform::ReadKey and a caller's NUL + scan code give it.

constexpr int kExtendedKey = 1000;

enum Key : int {
    kKeyNone = 0,
    kKeyCtrlA = 1,
    kKeyCtrlB = 2,
    kKeyCtrlC = 3,
    kKeyCtrlD = 4,
    kKeyCtrlE = 5,
    kKeyCtrlF = 6,
    kKeyCtrlG = 7,
    kKeyBackspace = 8,  // Ctrl-H
    kKeyTab = 9,        // Ctrl-I
    kKeyCtrlJ = 10,
    kKeyCtrlK = 11,
    kKeyCtrlL = 12,
    kKeyEnter = 13,  // Ctrl-M
    kKeyCtrlN = 14,
    kKeyCtrlO = 15,
    kKeyCtrlP = 16,
    kKeyCtrlQ = 17,
    kKeyCtrlR = 18,
    kKeyCtrlS = 19,
    kKeyCtrlT = 20,
    kKeyCtrlU = 21,
    kKeyCtrlV = 22,
    kKeyCtrlW = 23,
    kKeyCtrlX = 24,
    kKeyCtrlZ = 26,
    kKeyEsc = 27,
    kKeyRubout = 127,  // the DEL character, which many terminals send for Backspace

    kKeyAltH = kExtendedKey + 0x23,
    kKeyAltX = kExtendedKey + 0x2D,
    kKeyAltB = kExtendedKey + 0x30,
    kKeyAltN = kExtendedKey + 0x31,
    kKeyF2 = kExtendedKey + 0x3C,
    kKeyF5 = kExtendedKey + 0x3F,
    kKeyF8 = kExtendedKey + 0x42,
    kKeyF9 = kExtendedKey + 0x43,
    kKeyF10 = kExtendedKey + 0x44,
    kKeyHome = kExtendedKey + 0x47,
    kKeyUp = kExtendedKey + 0x48,
    kKeyPgUp = kExtendedKey + 0x49,
    kKeyLeft = kExtendedKey + 0x4B,
    kKeyRight = kExtendedKey + 0x4D,
    kKeyEnd = kExtendedKey + 0x4F,
    kKeyDown = kExtendedKey + 0x50,
    kKeyPgDn = kExtendedKey + 0x51,
    kKeyInsert = kExtendedKey + 0x52,
    kKeyDelete = kExtendedKey + 0x53,
    kKeyCtrlLeft = kExtendedKey + 0x73,
    kKeyCtrlRight = kExtendedKey + 0x74,
    kKeyCtrlEnd = kExtendedKey + 0x75,
};
