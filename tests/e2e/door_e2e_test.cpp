// The built transfix as a door with a remote caller on COM1: over a
// pseudo-terminal pair (the test is the caller's terminal) and over a
// connected socket handed down as fd:3 (the test is the caller's telnet
// client and holds the board's copy of the door's end). What reaches the
// caller is compared byte for byte, the user files record by record.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/door_support.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;
using door::DoorCall;
using door::Line;

namespace {

constexpr unsigned kConferences = 60;
constexpr unsigned kFlagSetBytes = 8;
constexpr unsigned kSource = 3, kDestination = 7;
constexpr int kUsers = 20;
constexpr int kHeldRecord = 5;
constexpr int kPromptRecordSize = 80;
constexpr int kBusyPrompt = 356;

const char kAnsiQuery[] = "\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b";
const char kBusyText[] = "A file is busy";
const char kTerminalReset[] = "\x1b[0m\x1b[?25h";
const char kCharsetProbe[] = "\x1b[6n\xc3\xa9\x1b[6n";

bool HasColour(const std::string& text) { return std::regex_search(text, std::regex("\x1b\\[[0-9;]*m")); }

class DoorTest : public ::testing::Test {
protected:
    void MakeSample(const std::vector<std::string>& extra, const std::string& dir) {
        std::vector<std::string> options = {"--users", std::to_string(kUsers), "--conferences",
                                            std::to_string(kConferences), "--caller", "remote",
                                            "--com-port", "COM1"};
        options.insert(options.end(), extra.begin(), extra.end());
        std::string log;
        ASSERT_TRUE(MakeBoard(dir, options, &log)) << log;
    }

    // A new board (and no other node on it) for the next case of a test.
    void FreshBoard() {
        ++cases_;
        node_ = std::make_unique<Background>();
        board_ = std::make_unique<TempDir>();
    }

    void MakeRemote(const std::vector<std::string>& extra = {}) {
        MakeSample(extra, Board());
        ASSERT_TRUE(ReadUserFiles(Board(), &original_));
        geometry_ = GeometryOf(original_.inf);
    }

    UserFiles CopiedUpTo(size_t last) {
        UserFiles expected = original_;
        for (size_t n = 1; n <= last; ++n) CopyFlags(expected, geometry_, kFlagSetBytes, n, kSource, kDestination);
        return expected;
    }

    // Another node holds the record's locks: for `seconds`, or until the
    // test ends (0).
    void Hold(int record, int seconds) {
        ASSERT_TRUE(node_->Start(ToolPath("nodesim"),
                                 {Board(), "hold", std::to_string(record), "--seconds", std::to_string(seconds)},
                                 NodeFile("out"), NodeFile("err")));
        ASSERT_TRUE(node_->WaitForLine("locked", 10)) << node_->Err();
    }

    // The output files of the node of this case (each case its own, so that
    // an earlier node's "locked" is not taken for this one's).
    std::string NodeFile(const char* what) const {
        return scratch_.File("node" + std::to_string(cases_) + "." + what);
    }

    // The door started by the board: no arguments, the words in VLDDOOR.
    bool StartDoor(DoorCall& call, Line line, const std::vector<std::string>& words = {"3", "7", "/O"}) {
        return call.Start(line, Board(), {}, scratch_.Path(), {{"VLDDOOR", Join(words)}});
    }

    const std::string& Board() const { return board_->Path(); }
    std::string BoardFile(const std::string& name) const { return board_->File(name); }

    static std::string Join(const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
        return text;
    }

    std::unique_ptr<TempDir> board_ = std::make_unique<TempDir>();
    TempDir scratch_;
    UserFiles original_;
    InfGeometry geometry_;
    std::unique_ptr<Background> node_ = std::make_unique<Background>();
    int cases_ = 0;
};

// ---- over a pseudo-terminal ---------------------------------------------------

struct GraphicsCase {
    const char* name;
    const char* graphics;  // mkboard --graphics
    bool query;            // the door asks whether the terminal knows ANSI
    bool ansi;             // the caller is known to have ANSI
};

class MainJobTest : public DoorTest, public ::testing::WithParamInterface<GraphicsCase> {};

// The whole main job with backups: the caller gets every line the job prints
// (not the local counter), in CR LF, after the ANSI query when the node file
// leaves the terminal unknown; the files are those of the same job run for a
// local caller, and the status is 0.
TEST_P(MainJobTest, LinesReachTheCallerByteForByte) {
    const GraphicsCase& c = GetParam();
    MakeRemote({"--graphics", c.graphics});
    TempDir local;
    MakeSample({"--graphics", c.graphics, "--caller", "local"}, local.Path());
    RunResult localRun = RunCopyIn(local.Path(), {"3", "7"});
    ASSERT_EQ(localRun.status, 0) << localRun.out;

    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal, {"3", "7"}));
    ASSERT_EQ(call.Wait(30), 0) << call.Out() << call.Err();

    // The job's lines as the local screen shows them, in CR LF; the count of
    // records is written on the local screen only.
    const std::string lines =
        "\r\n"
        "NOTE: TRANSFIX source dest /O will override backups\r\n"
        "\r\n"
        "Backing up CNAMES.@@@ to CNAMES.0@@\r\n"
        " File length: 32882...\r\n"
        "Backing up USERS.INF to USERS.0NF\r\n"
        " File length: 3316.\r\n"
        "Backing up CNAMES to CNAMES.0\r\n"
        " File length: 18832..\r\n"
        "Backing up USERS to USERS.0\r\n"
        " File length: 8000.\r\n"
        "\r\n"
        "Copying conference 3 user data to conference 7\r\n"
        "There are a total of 20 users.  Processing each record \r\n"
        "\r\n"
        "Returning to Board...\r\n";
    // An ANSI caller's terminal is reset as the last thing it gets.
    // An ANSI terminal is asked for its character set (this one does not
    // answer: two columns are wiped).
    const std::string expected = (c.query ? std::string(kAnsiQuery) : std::string()) +
                                 (c.ansi ? std::string(kCharsetProbe) + "\b \b\b \b" : std::string()) + lines +
                                 (c.ansi ? std::string(kTerminalReset) : std::string());
    EXPECT_EQ(FirstDifference(expected, call.Received()), "") << ::testing::PrintToString(call.Received());

    for (const char* name : {"USERS", "USERS.INF", "USERS.0", "USERS.0NF", "CNAMES.0", "CNAMES.0@@"}) {
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(local.File(name)), ReadFileOrEmpty(BoardFile(name))), "")
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, MainJobTest,
                         ::testing::Values(GraphicsCase{"Graphics", "yes", false, true},
                                           GraphicsCase{"NoGraphics", "no", false, true},
                                           GraphicsCase{"Unknown", "unknown", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A prompt's colour goes to a caller with graphics as an SGR sequence and
// to a caller without graphics not at all: the busy notice of a lock wait.
class ColourTest : public DoorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ColourTest, ColourOnlyForCallersWithGraphics) {
    const bool graphics = GetParam();
    MakeRemote({"--graphics", graphics ? "yes" : "no", "--retry-seconds", "20"});
    Hold(kHeldRecord, 5);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal));
    ASSERT_TRUE(call.WaitFor(kBusyText, 20)) << call.Received();
    EXPECT_EQ(call.Wait(30), 0) << call.Out();
    node_->Wait(10);
    const std::string& got = call.Received();
    const size_t busy = got.find(kBusyText);
    EXPECT_EQ(HasColour(got.substr(0, busy)), graphics) << got;
    ExpectUserFilesIn(Board(), CopiedUpTo(kUsers), "after the wait");
}

INSTANTIATE_TEST_SUITE_P(Graphics, ColourTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Graphics" : "NoGraphics"); });

// A lock wait that ends well takes its notice away at the caller's end as
// on the sysop's: an ANSI caller gets the cursor moved back to where the
// notice began and the rest erased; a caller without ANSI a line that says
// the file is free again. Nothing of an error comes after it.
struct EndsWellCase {
    const char* graphics;
    const char* after;  // what follows the report of the wait
};

class EndsWellTest : public DoorTest, public ::testing::WithParamInterface<EndsWellCase> {};

TEST_P(EndsWellTest, ALockWaitThatEndsWellTellsTheCallerToo) {
    const EndsWellCase& c = GetParam();
    MakeRemote({"--graphics", c.graphics, "--retry-seconds", "20"});
    Hold(kHeldRecord, 5);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal));
    EXPECT_EQ(call.Wait(30), 0) << call.Out();
    node_->Wait(10);
    const std::string& got = call.Received();
    const size_t report = got.find("(Lock violation)\r\n");
    ASSERT_NE(report, std::string::npos) << ::testing::PrintToString(got);
    const std::string rest = got.substr(report + 18);
    EXPECT_EQ(rest.rfind(c.after, 0), 0u) << ::testing::PrintToString(rest);
    EXPECT_NE(rest.find("Returning to Board..."), std::string::npos) << ::testing::PrintToString(rest);
    EXPECT_EQ(rest.find("Error"), std::string::npos) << ::testing::PrintToString(rest);
}

INSTANTIATE_TEST_SUITE_P(
    Graphics, EndsWellTest,
    // the notice began on the caller's line after the header, three rows up
    ::testing::Values(EndsWellCase{"yes", "\x1b[3A\r\x1b[J"}, EndsWellCase{"unknown", "The file is free again.\r\n"}),
    [](const auto& info) { return std::string(info.param.graphics); });

// The caller hangs up while the copy waits at a record another node holds:
// the wait's call checks notice the loss, the call ends with 98, the records
// before the held one are copied whole, the held one and the rest untouched.
TEST_F(DoorTest, HangUpAtAHeldRecordEndsTheCallWithRecordsWhole) {
    MakeRemote({"--retry-seconds", "255"});
    Hold(kHeldRecord, 0);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal));
    ASSERT_TRUE(call.WaitFor("(33:", 20)) << call.Received();
    call.HangUp();
    EXPECT_EQ(call.Wait(30), 98) << call.Out();
    ExpectUserFilesIn(Board(), CopiedUpTo(kHeldRecord - 1), "after the hang-up");
    // The sysop's screen and the caller log say where the copy stood and
    // that it is not finished; the run's own line gives its status.
    char reached[80];
    std::snprintf(reached, sizeof reached, "Carrier lost at record %d of %d", kHeldRecord, kUsers);
    EXPECT_NE(call.Out().find(std::string(reached) + ": the copy is not finished."), std::string::npos) << call.Out();
    const std::string log = ReadFileOrEmpty(BoardFile("CALLERS"));
    std::string line = std::string(reached) + ": copy not finished";
    line.resize(62, ' ');
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("TRANSFIX 3 7 /O: 20 users, status 98"), std::string::npos) << log;
}

// Ctrl-S pauses the door where it stands (here in a lock wait, which then
// goes no further though the record is free again); a cursor report does not
// resume it; Ctrl-Q does, and the job ends well.
TEST_F(DoorTest, CtrlSPausesAndCtrlQResumes) {
    MakeRemote({"--retry-seconds", "20"});
    Hold(kHeldRecord, 4);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal));
    ASSERT_TRUE(call.WaitFor(kBusyText, 20)) << call.Received();
    ASSERT_TRUE(call.Send("\x13"));
    EXPECT_EQ(node_->Wait(10), 0);  // the record is free again
    ASSERT_TRUE(call.Send("\x1b[12;40R"));
    // Still paused: no more of the job arrives, and it does not end.
    const size_t before = call.Received().size();
    EXPECT_FALSE(call.WaitFor("Returning to Board", 2, before)) << call.Received();
    ASSERT_TRUE(call.Send("\x11"));
    EXPECT_TRUE(call.WaitFor("Returning to Board", 20, before)) << call.Received();
    EXPECT_EQ(call.Wait(20), 0) << call.Out();
    ExpectUserFilesIn(Board(), CopiedUpTo(kUsers), "after the pause");
}

// The caller holds the output (Ctrl-S) through a lock wait for longer than
// the retry window; the record comes free meanwhile. The pause fails
// nothing: the wait gets the record, and after Ctrl-Q the whole copy is done
// with status 0, on either line.
class LineTest : public DoorTest, public ::testing::WithParamInterface<Line> {};

std::string LineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::kSocket ? "Socket" : "PseudoTerminal";
}

TEST_P(LineTest, APauseLongerThanTheRetryWindowDoesNotFailTheCopy) {
    const Line line = GetParam();
    MakeRemote({"--retry-seconds", "3"});
    Hold(kHeldRecord, 0);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, line));
    // Held after the report of the eighth failure, in the retries that
    // follow it; the record comes free then, and the output stays held past
    // the end of the window (3 s from the notice).
    ASSERT_TRUE(call.WaitFor("(Lock violation)", 20)) << call.Received();
    ASSERT_TRUE(call.Send("\x13"));
    node_->Signal(SIGTERM);
    node_->Wait(10);  // the record is free again
    const size_t before = call.Received().size();
    EXPECT_FALSE(call.WaitFor("Returning to Board", 3, before)) << call.Received();
    ASSERT_TRUE(call.Send("\x11"));
    EXPECT_EQ(call.Wait(30), 0) << call.Out() << ::testing::PrintToString(call.Received());
    EXPECT_EQ(call.Received().find("Error encountered"), std::string::npos) << call.Received();
    ExpectUserFilesIn(Board(), CopiedUpTo(kUsers), "after the pause");
}

// Ctrl-K (and Ctrl-X) from the caller during a lock wait ends the wait: the
// copy stops at the held record as when the wait runs out (the error of the
// USERS.INF lock, status 18, its message silenced with the rest of the
// output), the records before it copied.
class AbortKeyTest : public DoorTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AbortKeyTest, AbortKeyEndsALockWait) {
    const char* key = GetParam();
    MakeRemote({"--retry-seconds", "255"});
    Hold(kHeldRecord, 0);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kPseudoTerminal));
    ASSERT_TRUE(call.WaitFor(kBusyText, 20)) << call.Received();
    ASSERT_TRUE(call.Send(key));
    const size_t sent = call.Received().size();
    EXPECT_EQ(call.Wait(30), 18) << call.Out();
    ExpectUserFilesIn(Board(), CopiedUpTo(kHeldRecord - 1), "after the abort");
    // The sysop's screen and the caller log say why; the caller's
    // output stays cancelled.
    const std::string why = "USERS.INF record " + std::to_string(kHeldRecord) + ": cancelled by the caller";
    EXPECT_NE(call.Out().find(why), std::string::npos) << call.Out();
    EXPECT_NE(ReadFileOrEmpty(BoardFile("CALLERS")).find(why), std::string::npos)
        << ReadFileOrEmpty(BoardFile("CALLERS"));
    EXPECT_EQ(call.Received().find("cancelled", sent), std::string::npos) << call.Received();
    node_->Signal(SIGTERM);
    node_->Wait(10);
}

INSTANTIATE_TEST_SUITE_P(Keys, AbortKeyTest, ::testing::Values("\x0b", "\x18"),
                         [](const auto& info) { return std::string(info.param[0] == 0x0b ? "CtrlK" : "CtrlX"); });

// A line that cannot be opened ends the start with the line's name and the
// reason, on the sysop's screen (the transcript), before anything is sent.
TEST_F(DoorTest, InvalidCommPortNamesTheLineAndTheReason) {
    MakeRemote();
    RunResult run = RunTransfix(Board(), {"3", "7"}, {{"VLDCOM1", "/dev/ttyUSB-none"}});
    EXPECT_EQ(run.status, 99) << run.out;
    EXPECT_NE(run.out.find("Invalid comm port: VLDCOM1=/dev/ttyUSB-none (No such file or directory)"),
              std::string::npos)
        << run.out;
    ExpectUserFilesIn(Board(), original_, "after the failed start");
}

// ---- over a socket (fd:3) -------------------------------------------------------

// Telnet commands from the caller are taken out of the stream, whole or
// split across sends, with subnegotiations and their bytes: a Ctrl-S or
// Ctrl-K inside a command acts as no key, so the job ends well.
TEST_F(DoorTest, TelnetCommandsAreStrippedEvenWhenSplit) {
    MakeRemote({"--retry-seconds", "20"});
    Hold(kHeldRecord, 5);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kSocket));
    ASSERT_TRUE(call.WaitFor(kBusyText, 20)) << call.Received();
    const std::vector<std::string> sends = {
        "\xff\xfd\x13",                     // DO 19, whole
        "\xff", "\xfb", "\x0b",             // WILL 11, a byte a send
        "\xff\xfa\x18", "\x13\x0b\x18\xff", "\xf0",  // SB 24 ... SE, split inside and at IAC SE
        "\xff\xff",                         // a doubled 0xFF: one data byte, no key
        "\xff\xf1",                         // NOP
    };
    for (const std::string& s : sends) {
        ASSERT_TRUE(call.Send(s));
        call.Pump(60);
    }
    EXPECT_EQ(call.Wait(30), 0) << call.Out();
    ExpectUserFilesIn(Board(), CopiedUpTo(kUsers), "after the telnet commands");
}

// A 0xFF byte of the door's text is doubled to a socket caller and sent as
// it is on a pseudo-terminal.
TEST_P(LineTest, FfIsDoubledOnSocketsOnly) {
    const Line line = GetParam();
    const bool socket = line == Line::kSocket;
    MakeRemote({"--retry-seconds", "20", "--graphics", "no"});
    // The busy notice with a 0xFF (a non-breaking space in code page 437).
    std::string prompts = ReadFileOrEmpty(BoardFile("VLDTEXT"));
    const std::string text = "Busy\xff" "file";
    prompts.replace(static_cast<size_t>(kBusyPrompt * kPromptRecordSize + 1), text.size(), text);
    ASSERT_TRUE(WriteFile(BoardFile("VLDTEXT"), prompts));
    Hold(kHeldRecord, 4);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, line));
    EXPECT_EQ(call.Wait(30), 0) << call.Out();
    node_->Wait(10);
    const std::string& got = call.Received();
    EXPECT_NE(got.find(socket ? "Busy\xff\xff" "file" : "Busy\xff" "file"), std::string::npos) << got;
    if (!socket) {
        EXPECT_EQ(got.find("\xff\xff"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTest, ::testing::Values(Line::kPseudoTerminal, Line::kSocket), LineName);

// After a normal end the connection stays open for the board (the door's
// end still takes and gives bytes); after a hang-up (SIGHUP is loss of
// carrier) it is shut down, though the board still holds a descriptor.
TEST_F(DoorTest, ConnectionStaysOpenAfterANormalEndAndIsShutDownAfterAHangUp) {
    {
        MakeRemote();
        DoorCall call;
        ASSERT_TRUE(StartDoor(call, Line::kSocket));
        ASSERT_EQ(call.Wait(30), 0) << call.Out();
        EXPECT_FALSE(call.LineShutDown());
        ASSERT_TRUE(call.Send("still there"));
        char buffer[16] = {};
        EXPECT_EQ(read(call.BoardEnd(), buffer, sizeof buffer), 11);
        ASSERT_EQ(write(call.BoardEnd(), "yes", 3), 3);
        EXPECT_TRUE(call.WaitFor("yes", 5)) << call.Received();
    }
    {
        FreshBoard();
        MakeRemote({"--retry-seconds", "255"});
        Hold(kHeldRecord, 0);
        DoorCall call;
        ASSERT_TRUE(StartDoor(call, Line::kSocket));
        ASSERT_TRUE(call.WaitFor(kBusyText, 20)) << call.Received();
        ASSERT_EQ(call.Signal(SIGHUP), 0);
        EXPECT_EQ(call.Wait(30), 98) << call.Out();
        EXPECT_TRUE(call.LineShutDown());
        ExpectUserFilesIn(Board(), CopiedUpTo(kHeldRecord - 1), "after the hang-up");
        node_->Signal(SIGTERM);
        node_->Wait(10);
    }
}

// A caller whose connection stalls (it never reads, and the connection is
// full from the start) while the copy waits at a record another node holds:
// the door's lines stay in its rings. SIGTERM and SIGINT end the run with
// 128 + N and the "Stopped by signal" line, SIGHUP (the caller's line gone)
// with 98; every one within a few seconds, with no drain, no wait for room
// and no hang-up delay for a caller who takes nothing, and the records
// before the held one copied whole.
struct StallCase {
    const char* name;
    int signal;
    int status;
    const char* line;  // in the transcript, or nullptr
};

class StalledCallerTest : public DoorTest, public ::testing::WithParamInterface<StallCase> {
protected:
    // The copy's long wait has been reported: its lines were sent after
    // the stall, so they are still in the door's rings.
    bool WaitForLongWaitReport(int seconds) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ReadFileOrEmpty(BoardFile("CALLERS")).find("Error Locking File") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_P(StalledCallerTest, StopEndsTheRunAtOnce) {
    const StallCase& c = GetParam();
    MakeRemote({"--retry-seconds", "255"});
    Hold(kHeldRecord, 0);
    DoorCall call;
    ASSERT_TRUE(StartDoor(call, Line::kSocket));
    ASSERT_GT(call.Stall(), 0u);
    ASSERT_TRUE(WaitForLongWaitReport(30)) << call.Out();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(call.Signal(c.signal), 0);
    const int status = call.Wait(120);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count() /
        1000.0;
    EXPECT_EQ(status, c.status) << call.Out();
    // The faults this guards against took 35 seconds and more.
    EXPECT_LT(seconds, 5.0);
    if (c.line != nullptr) {
        EXPECT_NE(call.Out().find(c.line), std::string::npos) << call.Out();
    }
    ExpectUserFilesIn(Board(), CopiedUpTo(kHeldRecord - 1), "after the stop");
    node_->Signal(SIGTERM);
    node_->Wait(10);
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledCallerTest,
                         ::testing::Values(StallCase{"Term", SIGTERM, 128 + SIGTERM, "Stopped by signal 15 (SIGTERM)."},
                                           StallCase{"Int", SIGINT, 128 + SIGINT, "Stopped by signal 2 (SIGINT)."},
                                           StallCase{"HangUp", SIGHUP, 98, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
