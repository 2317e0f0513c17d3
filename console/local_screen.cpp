// The sysop's local text screen over the PC's video memory: the control
// characters and ANSI sequences a caller's terminal would interpret, the
// scrolling text window above the status lines, direct writes and fills,
// screen save and redirect, cursor shapes, delay, tone and idle; the
// blanking of the screen (F9) and the stack of screens saved around the
// chat and the shell.
#include "console/local_screen.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/session.h"
#include "platform/clock.h"
#include "platform/colours.h"
#include "platform/terminal.h"
#include "serial/driver.h"
#include "system/memory.h"

namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr int kRows = platform::kScreenRows;
constexpr int kRowBytes = kColumns * 2;
constexpr int kCells = kColumns * kRows;
constexpr int kScreenBytes = platform::kVideoBytes;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kGrey = 0x07;

// One entry of the SGR table: AND mask and OR value, or ignored.
struct SgrEntry {
    bool used;
    uint8_t andMask;
    uint8_t orValue;
};

struct SgrTable {
    SgrEntry entries[48] = {};
    constexpr SgrTable() {
        entries[0] = {true, 0x00, 0x07};
        entries[1] = {true, 0xFF, 0x08};
        entries[4] = {true, 0xF8, 0x01};
        entries[5] = {true, 0xFF, 0x80};
        entries[7] = {true, 0xF8, 0x70};
        entries[8] = {true, 0x88, 0x00};
        for (int i = 0; i < 8; ++i) {
            entries[30 + i] = {true, 0xF8, platform::SwapColourOrder(i)};
            entries[40 + i] = {true, 0x8F, static_cast<uint8_t>(platform::SwapColourOrder(i) << 4)};
        }
    }
};
constexpr SgrTable kSgr;

// BIOS cursor shapes by class (0 MDA, 1 other, 2 EGA/VGA) and kind (0 hidden,
// 1 normal, 2 block, 3 half).
constexpr uint16_t kCursorShapes[3][4] = {
    {0x2000, 0x0B0C, 0x000D, 0x070D},
    {0x2000, 0x0607, 0x0007, 0x0307},
    {0x2000, 0x0607, 0x0007, 0x0307},
};

bool OnRealScreen() { return Console.VideoBuffer == platform::VideoMemory; }

void Changed() {
    if (OnRealScreen()) platform::ScreenChanged();
}

int LastWindowRow() { return Console.Screen.windowRows - 1; }

uint8_t* Cell(int column, int row) { return Console.VideoBuffer + row * kRowBytes + column * 2; }

void FillCells(uint8_t* at, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i) {
        at[i * 2] = kBlank;
        at[i * 2 + 1] = attribute;
    }
}

bool BlankRow(int row) {
    const uint8_t* cells = Cell(0, row);
    for (int column = 0; column < kColumns; ++column) {
        if (cells[column * 2] != kBlank && cells[column * 2] != 0) return false;
    }
    return true;
}

// The rows of the text window leave it (a clear); the blank rows below the
// last written one carry nothing and are not reported.
void WindowRowsLeaving() {
    int end = Console.Screen.windowRows;
    while (end > 0 && BlankRow(end - 1)) --end;
    for (int row = 0; row < end; ++row) platform::TranscriptRowLeaving(Cell(0, row));
}

void ScrollWindow() {
    ++Console.ScrollCount;
    platform::TranscriptRowLeaving(Cell(0, 0));
    int last = LastWindowRow();
    if (last > 0) std::memmove(Cell(0, 0), Cell(0, 1), static_cast<size_t>(last) * kRowBytes);
    FillCells(Cell(0, last), kColumns, kGrey);  // the new line is always grey on black
}

void LineFeed(int& row) {
    if (++row > LastWindowRow()) {
        ScrollWindow();
        row = LastWindowRow();
    }
}

// A decimal parameter, modulo 256; *present tells whether there were digits.
const uint8_t* ReadNumber(const uint8_t* p, int* value, bool* present) {
    uint8_t n = 0;
    *present = false;
    while (*p >= '0' && *p <= '9') {
        n = static_cast<uint8_t>(n * 10 + (*p - '0'));
        *present = true;
        ++p;
    }
    *value = n;
    return p;
}

// Runs the handler of a control sequence whose parameters start at `params`
// and whose final byte is `final`. Returns true when the sequence was valid.
bool RunSequence(const uint8_t* params, uint8_t final, int& column, int& row) {
    int n = 0;
    bool present = false;
    const uint8_t* p = params;
    switch (final) {
        case 'A':
        case 'B':
        case 'C':
        case 'D': {
            p = ReadNumber(p, &n, &present);
            if (*p != final) return false;
            if (!present) n = 1;
            if (final == 'A') row = row - n < 0 ? 0 : row - n;
            if (final == 'B') row = row + n > LastWindowRow() ? LastWindowRow() : row + n;
            if (final == 'C') column = column + n > kColumns - 1 ? kColumns - 1 : column + n;
            if (final == 'D') column = column - n < 0 ? 0 : column - n;
            return true;
        }
        case 'H':
        case 'f': {
            p = ReadNumber(p, &n, &present);
            int newRow = n == 0 ? 0 : n - 1;
            if (newRow > LastWindowRow()) newRow = LastWindowRow();
            int c = 1;
            if (*p == ';') {
                p = ReadNumber(p + 1, &c, &present);
                if (!present) return false;
            }
            if (*p != 'H' && *p != 'f') return false;
            int newColumn = c == 0 ? 0 : c - 1;
            if (newColumn > kColumns - 1) newColumn = kColumns - 1;
            row = newRow;
            column = newColumn;
            return true;
        }
        case 'J':
            p = ReadNumber(p, &n, &present);
            if (!present || n != 2 || *p != 'J') return false;
            WindowRowsLeaving();
            FillCells(Cell(0, 0), Console.Screen.windowRows * kColumns, Console.Screen.attribute);
            row = 0;
            column = 0;
            return true;
        case 'K':
            FillCells(Cell(column, row), kColumns - column, Console.Screen.attribute);
            return true;
        case 'm':
            for (;;) {
                p = ReadNumber(p, &n, &present);
                if (!present) {
                    Console.Screen.attribute = kGrey;
                } else if (n < 48 && kSgr.entries[n].used) {
                    Console.Screen.attribute = static_cast<uint8_t>((Console.Screen.attribute & kSgr.entries[n].andMask) |
                                                           kSgr.entries[n].orValue);
                }
                if (*p == ';') {
                    ++p;
                    continue;
                }
                return *p == 'm';
            }
        case 's':
            Console.Screen.savedColumn = column;
            Console.Screen.savedRow = row;
            return true;
        case 'u':
            column = Console.Screen.savedColumn;
            row = Console.Screen.savedRow;
            return true;
        case 'h':
        case 'l':
        case 'p':
            return true;
        default:
            return false;
    }
}

bool HasHandler(uint8_t final) { return std::strchr("ABCDHfJKmsuhlp", final) != nullptr; }

// The cursor kind of a BIOS shape word: the kind whose table value it is.
int KindOfShape(uint16_t shape) {
    for (int kind = 3; kind >= 0; --kind) {
        if (kCursorShapes[Console.Screen.shapeClass][kind] == shape) return kind;
    }
    return -1;
}

}  // namespace

void InitVideo() {
    platform::InitScreen();
    Console.Screen.shapeClass = 2;  // a VGA's cursor shapes
    Console.VideoBuffer = platform::VideoMemory;
    Console.ColourDisplay = platform::ScreenHasColour() ? 1 : 0;
}

void SetWindowRows(int rows) {
    // The screen has 25 rows; a taller window would run past video memory.
    if (rows < 1) rows = 1;
    if (rows > kRows) rows = kRows;
    Console.Screen.windowRows = rows;
    platform::TranscriptWindowRows(rows);
}

int GetWindowRows() { return Console.Screen.windowRows; }

void LocalWrite(const char* text) {
    if (!text) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int column = Console.Screen.column, row = Console.Screen.row;
    bool stored = false;
    // A character: stored with the current attribute; after column 79 the
    // row advances at once.
    auto storeCharacter = [&](uint8_t b) {
        uint8_t* cell = Cell(column, row);
        cell[0] = b;
        cell[1] = Console.Screen.attribute;
        stored = true;
        if (++column > kColumns - 1) {
            column = 0;
            LineFeed(row);
        }
    };
    while (*p) {
        uint8_t b = *p++;
        if (b > 0x1B) {
            storeCharacter(b);
            continue;
        }
        switch (b) {
            case 7:
                Beep();
                break;
            case 8:
                if (column > 0) --column;
                break;
            case 9:
                column = (column / 8 + 1) * 8;
                if (column > kColumns - 1) {
                    column = 0;
                    LineFeed(row);
                }
                break;
            case 10:
                LineFeed(row);
                break;
            case 13:
                column = 0;
                break;
            case 26:
                break;
            case 27: {
                uint8_t next = *p;
                if (next <= 0x1B) break;  // ESC dropped; the byte is handled as it is
                if (next != '[') {
                    ++p;  // ESC and that byte are both dropped
                    break;
                }
                const uint8_t* params = p + 1;
                const uint8_t* q = params;
                while ((*q >= 0x30 && *q <= 0x40) || *q >= 0x76) ++q;
                if (*q < 0x30 || !HasHandler(*q)) {
                    p = params;  // resume right after ESC "["
                    break;
                }
                if (RunSequence(params, *q, column, row)) {
                    p = q + 1;
                } else {
                    // invalid: resume at the "[" (only ESC is lost)
                }
                stored = true;
                break;
            }
            default:  // 1..6, 11, 12, 14..25: shown as characters
                storeCharacter(b);
                break;
        }
    }
    bool moved = column != Console.Screen.column || row != Console.Screen.row;
    Console.Screen.column = column;
    Console.Screen.row = row;
    if (moved && !Console.Screen.redirected) platform::SetHardwareCursor(column, row);
    if (stored || moved) Changed();
}

uint8_t GetAttribute() { return Console.Screen.attribute; }
void SetAttribute(uint8_t attribute) { Console.Screen.attribute = attribute; }
int GetCursorColumn() { return Console.Screen.column; }
uint32_t WindowScrollCount() { return Console.ScrollCount; }
int GetCursorRow() { return Console.Screen.row; }

void SetCursor(int column, int row) {
    if (column < 0) column = 0;
    if (column > kColumns - 1) column = kColumns - 1;
    if (row < 0) row = 0;
    if (row > kRows - 1) row = kRows - 1;
    Console.Screen.column = column;
    Console.Screen.row = row;
    platform::SetHardwareCursor(column, row);
}

void SetHardwareCursor(int column, int row) { platform::SetHardwareCursor(column, row); }

int GetHardwareCursorRow() {
    int column = 0, row = 0;
    platform::GetHardwareCursor(&column, &row);
    return row;
}

void ClearWholeScreen() {
    WindowRowsLeaving();
    FillCells(Console.VideoBuffer, kCells, kGrey);
    Changed();
}

void FillRegion(int left, int top, int right, int bottom, uint8_t attribute) {
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > kColumns - 1) right = kColumns - 1;
    if (bottom > kRows - 1) bottom = kRows - 1;
    if (left > right || top > bottom) return;
    for (int row = top; row <= bottom; ++row) FillCells(Cell(left, row), right - left + 1, attribute);
    Changed();
}

void WriteAt(int column, int row, const char* text, uint8_t attribute) {
    if (!text || !*text || column < 0 || row < 0 || column >= kColumns || row >= kRows) return;
    int cell = row * kColumns + column;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p && cell < kCells; ++p, ++cell) {
        Console.VideoBuffer[cell * 2] = *p;
        Console.VideoBuffer[cell * 2 + 1] = attribute;
    }
    Changed();
}

void SaveScreen(uint8_t* buffer4000) {
    if (buffer4000) std::memcpy(buffer4000, Console.VideoBuffer, platform::kVideoBytes);
}

void RestoreScreen(const uint8_t* buffer4000) {
    if (!buffer4000 || buffer4000 == Console.VideoBuffer) return;
    std::memcpy(Console.VideoBuffer, buffer4000, platform::kVideoBytes);
    Changed();
}

void RedirectScreen(uint8_t* buffer4000) {
    if (!buffer4000) return;
    SaveScreen(buffer4000);
    int rows = Console.Screen.windowRows + 2 > kRows ? kRows : Console.Screen.windowRows + 2;
    FillCells(Console.VideoBuffer, rows * kColumns, 0x00);
    Changed();
    Console.Screen.savedVideo = Console.VideoBuffer;
    Console.VideoBuffer = buffer4000;
    Console.Screen.redirected = true;
    platform::TranscriptWindowCells(buffer4000);
}

void EndRedirect(uint8_t* buffer4000) {
    if (!Console.Screen.redirected) return;
    Console.VideoBuffer = Console.Screen.savedVideo;
    platform::TranscriptWindowCells(nullptr);
    RestoreScreen(buffer4000);
    platform::SetHardwareCursor(Console.Screen.column, Console.Screen.row);
    Console.Screen.redirected = false;
}

void SetCursorShape(int kind) {
    if (kind < 0 || kind > 3) return;
    SetBiosCursorShape(kCursorShapes[Console.Screen.shapeClass][kind]);
}

int GetCursorShape() {
    int kind = KindOfShape(Console.Screen.biosShape);
    return kind < 0 ? 1 : kind;
}

void SetBiosCursorShape(uint16_t shape) {
    Console.Screen.biosShape = shape;
    int kind = KindOfShape(shape);
    if (kind < 0) kind = (shape & 0x2000) ? 0 : 1;  // bit 5 of the start line hides it
    platform::SetCursorKind(kind);
}

void Tone(unsigned frequency, unsigned hundredths) {
    (void)frequency;  // the terminal's bell has its own pitch
    platform::Bell();
    Delay(hundredths);
}

// Every wait of the program goes through Delay or Idle, so both are safe
// points for a stop request (SIGTERM and the like): it is honoured within
// the tick, not at the end of a long wait.
void Delay(unsigned hundredths) {
    if (hundredths == 0) return;
    platform::SleepHundredths(hundredths);
    ServicePort();
    session::CheckStopRequest();
}

void Idle() {
    platform::IdleWait();
    ServicePort();  // the caller's bytes in, queued output out
    session::CheckStopRequest();
}

namespace {

// The screen takes the output again and the blanking copy is given back.
void EndBlanking() {
    if (Console.BlankingBuffer == nullptr) return;
    EndRedirect(Console.BlankingBuffer);
    TrackedFarFree(Console.BlankingBuffer);
    Console.BlankingBuffer = nullptr;
}

}  // namespace

void BlankScreen(int updateNodeFile) {
    if (Console.BlankingBuffer != nullptr) return;
    Console.BlankingBuffer = static_cast<uint8_t*>(TrackedFarAlloc(kScreenBytes));
    if (Console.BlankingBuffer == nullptr) return;
    RedirectScreen(Console.BlankingBuffer);
    Console.RememberedShape = GetCursorShape();
    SetCursorShape(0);
    Call.HideLocalDisplay();
    if (updateNodeFile) {
        Call.MarkScreenBlanked();
        session::WriteNodeFile();
    }
}

void ShowScreen(int updateNodeFile) {
    EndBlanking();
    if (Console.RememberedShape == 0 && Call.SessionKind != kSessionNone) Console.RememberedShape = 1;
    SetCursorShape(Console.RememberedShape);
    Call.ShowLocalDisplay();
    if (updateNodeFile) session::WriteNodeFile();
}

int PushScreen() {
    if (Console.ScreenDepth >= kScreenStackSize) return -1;
    SavedScreen& entry = Console.ScreenStack[Console.ScreenDepth++];
    entry = {};
    entry.buffer = static_cast<uint8_t*>(TrackedAlloc(kScreenBytes));
    if (entry.buffer == nullptr) return 0;
    entry.column = static_cast<uint8_t>(Console.Screen.column);
    entry.row = static_cast<uint8_t>(GetHardwareCursorRow());
    entry.attribute = Console.Screen.attribute;
    entry.scrolls = Console.ScrollCount;
    SaveScreen(entry.buffer);
    return 0;
}

namespace {

// One saved row through the console, in runs of equal attribute.
void ReplayRow(const uint8_t* line, int length) {
    SetColour(line[1]);
    int at = 0;
    while (at < length) {
        uint8_t attribute = line[at * 2 + 1];
        char run[kColumns + 1];
        int n = 0;
        while (at < length && line[at * 2 + 1] == attribute) {
            char c = static_cast<char>(line[at * 2]);
            run[n++] = c == '\0' ? ' ' : c;
            ++at;
        }
        run[n] = '\0';
        SetColour(attribute);
        PrintText(run);
    }
}

}  // namespace

void PopScreen() {
    if (Console.ScreenDepth == 0) return;
    SavedScreen entry = Console.ScreenStack[Console.ScreenDepth - 1];
    Console.ScreenStack[Console.ScreenDepth - 1] = {};
    --Console.ScreenDepth;
    if (entry.buffer == nullptr) return;
    uint8_t cells[kScreenBytes];
    std::memcpy(cells, entry.buffer, sizeof cells);
    TrackedFree(entry.buffer);

    uint8_t savedPaging = Console.PagingOn;
    uint8_t savedCount = Console.PageLineCount;
    Console.PagingOn = 0;

    int row = entry.row < kRows ? entry.row : kRows - 1;
    int first = row - Console.PageLength;
    if (first < 0) first = 0;
    if (Call.AnsiMode) ClearScreen();
    for (int r = first; r <= row; ++r) {
        const uint8_t* line = cells + r * kRowBytes;
        int length = kColumns;
        if (r == row && !Call.AnsiMode) {
            length = entry.column < kColumns ? entry.column : kColumns;
        } else {
            while (length > 0 && line[(length - 1) * 2] == kBlank && line[(length - 1) * 2 + 1] <= 0x0F) --length;
        }
        ReplayRow(line, length);
        if (r < row && length != kColumns) NewLine();
    }
    if (Call.AnsiMode) {
        char position[24];
        std::snprintf(position, sizeof position, "\x1b[%d;%dH", row + 1, entry.column + 1);
        PrintText(position);
        Console.Caller.column = entry.column;  // where the sequence put the caller's cursor
    }
    SetColour(entry.attribute);
    Console.PagingOn = savedPaging;
    Console.PageLineCount = savedCount;

    // The caller got the replay; the sysop gets the screen back as it was,
    // every cell (rows above the replayed ones, the status lines, the
    // colours of blanks), with the cursor where it stood. Rows remembered
    // before the save are where they were again.
    RestoreScreen(cells);
    Console.Screen.column = entry.column;
    Console.Screen.row = row;
    if (!Console.Screen.redirected) platform::SetHardwareCursor(Console.Screen.column, Console.Screen.row);
    Console.ScrollCount = entry.scrolls;
}

void DropSavedScreens() {
    while (Console.ScreenDepth > 0) {
        TrackedFree(Console.ScreenStack[Console.ScreenDepth - 1].buffer);
        Console.ScreenStack[--Console.ScreenDepth] = {};
    }
}

void ResetLocalScreen() {
    EndBlanking();
    DropSavedScreens();
    Console.RememberedShape = 0;
    Console.Screen = ScreenState{};
    Console.VideoBuffer = platform::VideoMemory;
    Console.ColourDisplay = 0;
    platform::TranscriptWindowRows(kRows);
    platform::TranscriptWindowCells(nullptr);
}
