// The transcript: with standard output not a terminal, every row that
// leaves the text window, and at the end the rows it still holds, as plain
// UTF-8 lines.
#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/terminal_internal.h"

namespace platform {

namespace {

using namespace term;

void TranscriptOut(const char* text, size_t length) {
    if (screen.sink) {
        screen.sink(text, static_cast<int>(length));
    } else {
        WriteAll(STDOUT_FILENO, text, length);
    }
}

}  // namespace

namespace term {

bool TranscriptOn() {
    if (screen.finished) return false;
    if (screen.sink) return true;
    return screen.initialised && !screen.renderer;
}

// One row of cells as a line: trailing blanks dropped; blank rows are held
// back until a row with text follows, so that none start or end the text.
void TranscriptRow(const uint8_t* cells) {
    int end = kScreenColumns;
    while (end > 0 && (cells[(end - 1) * 2] == ' ' || cells[(end - 1) * 2] == 0)) --end;
    if (end == 0) {
        if (screen.transcriptStarted) ++screen.heldBlankRows;
        return;
    }
    std::string line(static_cast<size_t>(screen.heldBlankRows), '\n');
    screen.heldBlankRows = 0;
    screen.transcriptStarted = true;
    for (int column = 0; column < end; ++column) line += Cp437ToUtf8(cells[column * 2]);
    line += '\n';
    TranscriptOut(line.data(), line.size());
}

}  // namespace term

using namespace term;

void TranscriptRowLeaving(const uint8_t* rowCells) {
    if (TranscriptOn() && rowCells) TranscriptRow(rowCells);
}

void TranscriptWindowRows(int rows) {
    if (rows < 0) rows = 0;
    if (rows > kScreenRows) rows = kScreenRows;
    screen.windowRows = rows;
}

void TranscriptWindowCells(const uint8_t* cells) { screen.windowCells = cells; }

void SetTranscriptSink(TranscriptSink sink) { screen.sink = sink; }

}  // namespace platform
