// Shared helpers for in-process tests.
#include "tests/unit/test_support.h"

#include <gtest/gtest.h>

#include "host/door.h"
#include "host/port_hooks.h"
#include "host/system_reports.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/test_screen.h"
#include "tests/unit/reset_state.h"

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

// Every test starts from the state of a fresh process: the records reset
// whole before the fixture's SetUp, whatever the test before it left.
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetProcessState(); }
};
struct ResetListenerOn {
    ResetListenerOn() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest); }
};
ResetListenerOn resetListenerOn;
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
