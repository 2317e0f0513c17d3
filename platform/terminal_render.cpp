// The renderer: mirrors video memory onto the terminal, sending only the
// cells that changed, at most about 30 times a second, and the hardware
// cursor's place and shape.
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/colours.h"
#include "platform/terminal_internal.h"

namespace platform {

namespace {

// Each draw compares video memory with a copy of the last draw and writes the difference to
// standard output as escape sequences. ScreenChanged marks the screen dirty and RenderIfDue waits
// out the interval unless a full redraw was requested; RenderNow skips the wait. Render takes the
// text for changed cells from BuildScreenUpdate, then records what it sent in the shown fields of
// screen, on which the next comparison depends.
constexpr int kRenderIntervalMs = 33;  // about 30 draws a second

long MillisSince(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 4.990 s to 5.010 s gives 1000 - 980 = 20 ms.
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

}  // namespace

namespace term {

void Render() {
    if (!screen.renderer || !screen.initialised || screen.finished || screen.suspended) return;
    std::string out;
    // The SIGCONT handler clears taken, so the first draw after a stop takes the terminal again
    // before writing.
    if (!tty.taken) TakeTerminal();
    if (tty.sizeChanged) {
        // Cleared before the size is read, so that a SIGWINCH arriving meanwhile sets it again for
        // the next draw.
        tty.sizeChanged = 0;
        ReadTerminalSize();
        // The give-back text holds a move to the last shown row, which depends on the size.
        BuildGiveBack();
    }
    if (tty.redrawRequested) {
        tty.redrawRequested = 0;
        out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
        screen.shownValid = false;
        // -1 stands for unknown, so the cursor's shape and place are sent again below.
        screen.shownKind = -1;
        screen.shownCursorColumn = screen.shownCursorRow = -1;
    }
    size_t before = out.size();
    BuildScreenUpdate(screen.shownValid ? screen.shown : nullptr, VideoMemory, screen.colour, ShownRows(),
                      ShownColumns(), out);
    // Writing cells moves the terminal's own cursor, so it must be put back even if screen's
    // cursor stayed where it was.
    bool drew = out.size() != before;
    if (screen.kind != screen.shownKind) {
        if (screen.kind == 0) {
            out += "\x1b[?25l";
        } else {
            // DECSCUSR: 3 blinking underline (the PC's normal cursor), 1
            // blinking block (block, and half: there is no half-height shape).
            if (screen.cursorShapes) out += screen.kind == 1 ? "\x1b[3 q" : "\x1b[1 q";
            out += "\x1b[?25h";
            if (screen.cursorShapes && !screen.shapeSent) {
                screen.shapeSent = true;
                // The give-back text resets the cursor shape only once shapeSent is set.
                BuildGiveBack();
            }
        }
        screen.shownKind = screen.kind;
    }
    if (drew || screen.cursorColumn != screen.shownCursorColumn || screen.cursorRow != screen.shownCursorRow) {
        int row = screen.cursorRow < ShownRows() ? screen.cursorRow : ShownRows() - 1;
        int column = screen.cursorColumn < ShownColumns() ? screen.cursorColumn : ShownColumns() - 1;
        AppendMove(out, row, column);
        // The unclamped place is kept, so a cursor beyond a small terminal's edge does not cause a
        // move on every draw.
        screen.shownCursorColumn = screen.cursorColumn;
        screen.shownCursorRow = screen.cursorRow;
    }
    if (!out.empty()) WriteAll(STDOUT_FILENO, out.data(), out.size());
    std::memcpy(screen.shown, VideoMemory, kVideoBytes);
    screen.shownValid = true;
    screen.dirty = false;
    clock_gettime(CLOCK_MONOTONIC, &screen.lastRender);
}

bool RenderPending() { return screen.dirty || tty.redrawRequested || !tty.taken; }

}  // namespace term

using namespace term;

std::string AttributeSgr(uint8_t attribute, bool colour) {
    std::string out = "\x1b[0";
    int fg = attribute & 0x07, bg = (attribute >> 4) & 0x07;
    bool bright = attribute & 0x08, blink = attribute & 0x80;
    if (colour) {
        if (blink) out += ";5";
        out += ';';
        AppendNumber(out, (bright ? 90 : 30) + SwapColourOrder(fg));
        out += ';';
        AppendNumber(out, 40 + SwapColourOrder(bg));
    } else {
        // A monochrome display: bright is bold, blue is the underline colour,
        // a background is reverse video.
        if (bright) out += ";1";
        // Attribute 0x09 is bright with foreground 1, giving 0;1;4: bold and underlined.
        if (fg == 1 && bg == 0) out += ";4";
        if (blink) out += ";5";
        if (bg != 0) out += ";7";
    }
    out += 'm';
    return out;
}

void BuildScreenUpdate(const uint8_t* shown, const uint8_t* now, bool colour, int rows, int columns,
                       std::string& out) {
    if (rows > kScreenRows) rows = kScreenRows;
    if (columns > kScreenColumns) columns = kScreenColumns;
    int atRow = -1, atColumn = -1;
    int attribute = -1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            int at = (row * kScreenColumns + column) * 2;
            if (shown && shown[at] == now[at] && shown[at + 1] == now[at + 1]) continue;
            // Neighbouring changed cells follow on without a move; a new row always gets one, so
            // line wrap is never relied on.
            if (row != atRow || column != atColumn) AppendMove(out, row, column);
            uint8_t ch = now[at];
            uint8_t attr = now[at + 1];
            // Monochrome: black on black is invisible, as on a mono screen.
            if (!colour && (attr & 0x77) == 0) ch = ' ';
            if (attr != attribute) {
                out += AttributeSgr(attr, colour);
                attribute = attr;
            }
            out += Cp437ToUtf8(ch);
            atRow = row;
            atColumn = column + 1;
        }
    }
}

void ScreenChanged() {
    if (!screen.renderer) return;
    screen.dirty = true;
    RenderIfDue();
}

void RenderIfDue() {
    if (!screen.renderer || !RenderPending()) return;
    // A change that comes too early stays dirty until a later call; nothing here sets a timer.
    if (tty.redrawRequested || MillisSince(screen.lastRender) >= kRenderIntervalMs) Render();
}

void RenderNow() {
    if (screen.renderer && RenderPending()) Render();
}

}  // namespace platform
