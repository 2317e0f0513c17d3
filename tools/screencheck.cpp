// screencheck: draws a known local screen (colours, bright and blink, CP437
// line drawing and the control-range glyphs, a scroll, a clear, a counter
// written in place, status lines) and can dump the video memory it ended
// with, so that a test can compare what a terminal shows, or the transcript,
// with it.
//
//   screencheck [--dump FILE] [--keys N] [--abort]
// --keys N: then read N keys from the keyboard and show their codes on row
// 20 ("Keys:" and the codes); ends with status 3 when they do not come
// within about 20 seconds. --abort: end by abort() after drawing (the
// terminal must still be given back).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/local_screen.h"
#include "platform/terminal.h"
#include "tools/program_name.h"

namespace {

void Pause() { Delay(3); }  // lets the renderer draw the screen in stages

void DrawScreen() {
    SetWindowRows(23);
    ClearWholeScreen();
    SetCursor(0, 0);
    SetAttribute(0x07);
    FillRegion(0, 23, 79, 24, 0x70);
    WriteAt(1, 23, "Status: screen check", 0x70);
    WriteAt(60, 24, "\xB3 node 1 \xB3", 0x1E);

    // Enough lines to scroll the window: the first ones leave at the top.
    for (int i = 1; i <= 26; ++i) {
        std::string line = "Scrolling line " + std::to_string(i) + "\r\n";
        LocalWrite(line.c_str());
    }
    Pause();
    LocalWrite("\x1b[1;36mThis window is cleared next.\x1b[0m");
    Pause();
    LocalWrite("\x1b[2J");

    LocalWrite("\x1b[1;33;44m Bright yellow on blue \x1b[0m plain \x1b[31mred \x1b[1mbright red\x1b[m\r\n");
    LocalWrite("\x1b[5;32mblinking green\x1b[0m \x1b[5;1;37;41mblinking white on red\x1b[0m "
               "\x1b[7mreverse\x1b[0m \x1b[4munderline\x1b[0m\r\n");
    LocalWrite("\x1b[1;37;44m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\x1b[0m "
               "\xDA\xC4\xC2\xC4\xBF \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\r\n");
    LocalWrite("\x1b[1;37;44m\xBA Box text \xBA\x1b[0m \xC3\xC4\xC5\xC4\xB4 \x01\x02\x03\x04\x05\x06\x0B\x0C\r\n");
    LocalWrite("\x1b[1;37;44m\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\x1b[0m "
               "\xC0\xC4\xC1\xC4\xD9 \xE0\xE1\xE2\xE3 \x80\x81\x82 \x9B\x9C\x9D\r\n");
    Pause();

    // Every character but NUL, 64 to a row, stored without interpretation.
    for (int ch = 1; ch < 256; ++ch) {
        char one[2] = {static_cast<char>(ch), 0};
        WriteAt((ch % 64) + 8, 6 + ch / 64, one, 0x07);
    }
    // Every attribute from 00h to 9Fh.
    for (int attribute = 0; attribute < 160; ++attribute) {
        WriteAt(attribute % 80, 11 + attribute / 80, "#", static_cast<uint8_t>(attribute));
    }
    Pause();

    // A counter written over and over at the same place.
    LocalWrite("\x1b[14;1HProcessing each record ");
    int column = GetCursorColumn(), row = GetCursorRow();
    for (int n = 1; n <= 250; ++n) {
        SetCursor(column, row);
        std::string count = "(" + std::to_string(n) + ")   ";
        LocalWrite(count.c_str());
        if (n % 50 == 0) Pause();
    }
    LocalWrite("\r\n\x1b[15;1H\x1b[1;32m");
    std::string full(80, '=');
    LocalWrite(full.c_str());  // the full row wraps the cursor to the next one
    LocalWrite("\x1b[0mLast line, \x1b[1mbright\x1b[0m. \tTab\r\n");
}

// Reads n keys, showing each code; false when they do not come in time.
bool ShowKeys(int n) {
    LocalWrite("\x1b[20;1HKeys:");
    for (int idles = 0; n > 0 && idles < 364; ++idles) {
        platform::RenderNow();
        while (n > 0 && platform::KeyWaiting()) {
            LocalWrite((" " + std::to_string(platform::ReadKey())).c_str());
            --n;
        }
        Idle();
    }
    return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dumpPath = nullptr;
    int keys = 0;
    bool abortAtEnd = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            toolname::PrintVersion(toolname::Of(argv[0], "screencheck"));
            return 0;
        }
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dumpPath = argv[++i];
        } else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
            keys = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--abort") == 0) {
            abortAtEnd = true;
        } else {
            std::fprintf(stderr, "usage: screencheck [--dump FILE] [--keys N] [--abort]\n");
            return 2;
        }
    }
    InitVideo();
    DrawScreen();
    if (abortAtEnd) {
        platform::RenderNow();
        std::abort();
    }
    bool keysCame = keys <= 0 || ShowKeys(keys);
    if (dumpPath) {
        std::FILE* file = std::fopen(dumpPath, "wb");
        if (!file || std::fwrite(platform::VideoMemory, 1, platform::kVideoBytes, file) !=
                         static_cast<size_t>(platform::kVideoBytes)) {
            std::fprintf(stderr, "screencheck: cannot write %s\n", dumpPath);
            if (file) std::fclose(file);
            platform::FinishScreen();
            return 1;
        }
        std::fclose(file);
    }
    platform::FinishScreen();
    return keysCame ? 0 : 3;
}
