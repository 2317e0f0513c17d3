// The program end to end: start-up failures, the usage and range blocks and
// the exit statuses, on boards made by mkboard.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

// The harness itself: capture, status, environment and working folder.
TEST(HarnessTest, CapturesOutputStatusEnvironmentAndFolder) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(WriteFile(dir.File("in.txt"), std::string("a\0b", 3)));
    RunOptions options;
    options.args = {"-c", "cat in.txt; printf '[%s][%s]' \"$VLDDOOR\" \"$EXTRA\" >&2; exit 3"};
    options.cwd = dir.Path();
    options.env = CleanEnvironment({{"EXTRA", "x"}, {"EXTRA", "y"}});
    ::setenv("VLDDOOR", "3 7", 1);
    RunResult run = e2e::Run("/bin/sh", options);
    ::unsetenv("VLDDOOR");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, std::string("a\0b", 3));
    EXPECT_EQ(run.err, "[][y]");
    EXPECT_EQ(FirstDifference(run.out, std::string("a\0b", 3)), "");
    EXPECT_NE(FirstDifference("abc", "abd").find("offset 2"), std::string::npos);
}

TEST(HarnessTest, FeedsInputAndReportsSignals) {
    RunOptions options;
    options.args = {"-c", "read line; echo \"got $line\"; kill -TERM $$"};
    options.input = "hello\n";
    RunResult run = e2e::Run("/bin/sh", options);
    EXPECT_EQ(run.out, "got hello\n");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.signal, 15);
    EXPECT_EQ(Lines("one\r\ntwo\n"), (std::vector<std::string>{"one", "two"}));
}
