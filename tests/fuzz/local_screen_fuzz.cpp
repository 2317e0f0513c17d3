// Fuzz target: the local screen's interpreter of control characters and
// ANSI sequences (LocalWrite) on arbitrary text, in a text window of any
// height, from any cursor inside it.
//
// What must hold after every write, whatever the text:
// - the cursor stays on the screen, inside the text window;
// - no cell below the window (the status lines' rows) changes.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/local_screen.h"
#include "platform/terminal.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    return 0;
}

// Input: the window's rows (first byte, 1 to 25), the cursor's column and
// row (taken into the window), the attribute, then texts separated by NUL,
// each written with one LocalWrite.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int rows = data[0] % platform::kScreenRows + 1;
    ResetLocalScreen();
    InitVideo();
    SetWindowRows(rows);
    // Every cell marked, so that any change shows.
    for (int i = 0; i < platform::kVideoBytes; i += 2) {
        platform::VideoMemory[i] = static_cast<uint8_t>(0xB0 + (i / 2) % 3);
        platform::VideoMemory[i + 1] = static_cast<uint8_t>(0x10 + (i / 2) % 7);
    }
    SetCursor(data[1] % platform::kScreenColumns, data[2] % rows);
    SetAttribute(data[3]);
    uint8_t below[platform::kVideoBytes];
    std::memcpy(below, platform::VideoMemory, sizeof below);
    const size_t windowBytes = static_cast<size_t>(rows) * platform::kScreenColumns * 2;

    std::string text;
    for (size_t at = 4; at <= size; ++at) {
        if (at < size && data[at] != 0) {
            text.push_back(static_cast<char>(data[at]));
            continue;
        }
        LocalWrite(text.c_str());
        text.clear();
        const int column = GetCursorColumn(), row = GetCursorRow();
        fuzz::Require(column >= 0 && column < platform::kScreenColumns, "the cursor left the screen's columns");
        fuzz::Require(row >= 0 && row < rows, "the cursor left the text window");
        fuzz::Require(std::memcmp(below + windowBytes, platform::VideoMemory + windowBytes,
                                  sizeof below - windowBytes) == 0,
                      "a cell below the text window changed");
    }
    return 0;
}
