// Line input and the More prompt.
//
// The interactive More prompt (its answers G, N, S, Y, NS, H and ?) comes
// with the line editor. Until then a page-full only starts a new page count:
// no output is lost and a run without a keyboard never waits for an answer.
#include "console/line_input.h"

#include "console/output.h"

void MorePrompt(int /*kind*/) {
    if (!ConsoleActive) return;
    PageLineCount = 0;
}
