// Shared helpers for in-process tests.
#include "tests/unit/test_support.h"

#include "host/door.h"
#include "host/port_hooks.h"
#include "host/system_reports.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/test_screen.h"

namespace {
// The unit tests never take over the terminal they are started from: the
// screen stays in memory and the transcript goes only to a test's sink.
// The reports of the file layer and the memory tables reach the console and
// the caller log as in a run.
struct TestScreenOn {
    TestScreenOn() {
        platform::UseTestScreen(true);
        InstallSystemReports();
        InstallSessionHooks();
        InstallPortHooks();
    }
};
TestScreenOn testScreenOn;
}  // namespace

std::string ScreenText(int first, int last) {
    if (first < 0) first = 0;
    if (last > platform::kScreenRows - 1) last = platform::kScreenRows - 1;
    std::string text;
    for (int row = first; row <= last; ++row) {
        std::string line;
        for (int column = 0; column < platform::kScreenColumns; ++column) {
            char ch = static_cast<char>(platform::VideoMemory[(row * platform::kScreenColumns + column) * 2]);
            line += ch == '\0' ? ' ' : ch;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        if (row > first) text += '\n';
        text += line;
    }
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}
