// A node file that says the local display is off: the sysop's screen is
// blanked for the whole run, and the transcript is the run's log all the
// same, with the same text as a run with the display on, errors included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

TEST(DisplayOff, TranscriptIsTheRunsLog) {
    const std::vector<std::string> local{"--users", "5", "--conferences", "60", "--caller", "local"};
    const std::vector<std::string> remote{"--users", "5", "--conferences", "60", "--caller", "remote",
                                          "--com-port", "COM1"};
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"copy", local, {"3", "45"}, 0},
        {"out of range", local, {"3", "99"}, 1},
        {"usage", local, {"3"}, 1},
        // The port cannot be opened: the fatal message at the top of the
        // screen.
        {"fatal", remote, {"3", "45"}, 99},
    };
    const Environment env{{"VLDCOM1", "/nonexistent/port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir on, off;
        const std::vector<std::string>& options = c.options;
        ASSERT_TRUE(MakeBoard(on.Path(), options));
        ASSERT_TRUE(MakeBoard(off.Path(), options));
        std::string node = ReadFileOrEmpty(off.File("VELDARA.SYS"));
        ASSERT_EQ(node.substr(0, 2), "-1");
        node.replace(0, 2, " 0");
        ASSERT_TRUE(WriteFile(off.File("VELDARA.SYS"), node));

        RunResult shown = RunTransfix(on.Path(), c.args, env);
        RunResult blanked = RunTransfix(off.Path(), c.args, env);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(blanked.status, c.status);
        ASSERT_NE(shown.out, "");
        EXPECT_EQ(FirstDifference(shown.out, blanked.out), "");
        // Blanked at start-up, not by the sysop: the node file is as it was.
        EXPECT_EQ(FirstDifference(node, ReadFileOrEmpty(off.File("VELDARA.SYS"))), "");
        for (const char* name : {"USERS", "USERS.INF"}) {
            EXPECT_EQ(FirstDifference(ReadFileOrEmpty(on.File(name)), ReadFileOrEmpty(off.File(name))), "") << name;
        }
    }
}

}  // namespace
