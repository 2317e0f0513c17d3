// Start-up and shutdown: finding VELDARA.DAT, the board folder, the values
// DoorStart derives from the configuration and the node file, and the ways
// out with their exit statuses.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "serial/port.h"
#include "host/prompts.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "system/values.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/reset_state.h"
#include "tests/unit/test_support.h"

namespace {

// A short folder name: the board's paths go into VELDARA.DAT fields of 32.
std::string MakeFolder() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array. A
    // failure gives an empty string, which SetUp checks for.
    char pattern[] = "/tmp/tfdXXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

// Binary mode keeps the CR LF pairs and zero bytes exactly as passed, and trunc lets a test
// replace a file it wrote earlier.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// VELDARA.DAT of 198 lines: zero everywhere but the lines given, with the
// board's files under `prefix`.
void WriteConfig(const std::string& folder, const std::string& prefix,
                 std::map<int, std::string> lines = {}) {
    // The keys are line numbers counted from 1. The file names take the prefix as it stands, so a
    // folder passed here has to end in its own separator, and an empty prefix gives bare names.
    std::map<int, std::string> values = {
        {1, "VELDARA 14.5"}, {2, "John Q Sysop"}, {27, prefix}, {29, prefix + "USERS"},
        {30, prefix + "CALLER"}, {31, prefix + "CNAMES"}, {52, "NONE"}, {108, "9"},
        {110, "37"}, {111, "0"}, {180, prefix + "USERS.INF"}};
    // Applied after the defaults, so the caller's line wins: {110, "34"} replaces the "37" above.
    for (const auto& [line, text] : lines) values[line] = text;
    std::string file;
    for (int line = 1; line <= 198; ++line) {
        auto found = values.find(line);
        file += (found != values.end() ? found->second : std::string("0")) + "\r\n";
    }
    WriteBytes(folder + "/VELDARA.DAT", file);
}

// A prompt file of the minimum size with the version in record 0.
void WritePrompts(const std::string& folder) {
    std::string file(49280, ' ');
    // The array has 14 bytes with its terminator. Copying sizeof - 1 puts the 13 visible
    // characters over the blanks and keeps the zero byte out of the file.
    const char version[] = "0VLDTEXT 14.5";
    std::memcpy(file.data(), version, sizeof version - 1);
    WriteBytes(folder + "/VLDTEXT", file);
}

// Stores the low byte first whatever the byte order of the host: 710 is 0x02C6 and becomes C6 02.
void Put16(std::string& record, int offset, unsigned value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// VELDARA.SYS for a local caller who logged on at 11:50 with `minutesLeft`.
void WriteLocalCaller(const std::string& folder, unsigned minutesLeft) {
    // Text fields may stay blank, but each number has to be written even when it is 0, because two
    // untouched blanks would read as 0x2020, which is 8224.
    std::string record(kNodeRecordSize, ' ');
    record.replace(0, 2, "-1");
    record.replace(2, 2, " 0");
    record.replace(6, 2, " 0");
    record.replace(9, 2, " 0");
    record[11] = 'Y';
    record.replace(13, 5, "9600 ");
    record.replace(18, 5, "Local");
    Put16(record, 23, 2);
    record.replace(25, 15, "MARY           ");
    // The logon time as minutes after midnight, 11 * 60 + 50 = 710. It has to agree with the text
    // "11:50" written at offset 56.
    Put16(record, 52, 710);
    record.replace(56, 5, "11:50");
    Put16(record, 76, 0);
    Put16(record, 78, 0);
    Put16(record, 109, minutesLeft);
    record[128] = 1;
    record[140] = 0;
    Put16(record, 142, 20);
    WriteBytes(folder + "/VELDARA.SYS", record);
}

// The same caller on line at 2400 bit/s through the modem.
void WriteRemoteCaller(const std::string& folder) {
    // Builds on the local record, so the two callers differ only in the five bytes at offset 18.
    // "Local" and "2400 " are equally long, which keeps every later offset in place.
    WriteLocalCaller(folder, 60);
    std::ifstream in(folder + "/VELDARA.SYS", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The whole file is in memory before WriteBytes truncates it.
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    record.replace(18, 5, "2400 ");
    WriteBytes(folder + "/VELDARA.SYS", record);
}

void ResetDoorState() { ResetProcessState(); }

// Each test gets a board folder that holds only the prompt file and a second, empty folder. Tests
// write the configuration and the node file themselves, because their contents are what varies.
// The clock stands at noon, ten minutes after the logon time that WriteLocalCaller records.
class DoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDoorState();
        // Values set in the shell that runs the tests would otherwise steer the search for the
        // configuration.
        for (const char* name : {"VLDDAT", "VLDDRIVE", "VLDDIR", "VLDDOOR", "COMSPEC"}) ::unsetenv(name);
        platform::UseFakeClock(true);
        platform::FakeSetDateTime({1994, 1, 2, 12, 0, 0, 0});
        board_ = MakeFolder();
        elsewhere_ = MakeFolder();
        ASSERT_FALSE(board_.empty());
        ASSERT_FALSE(elsewhere_.empty());
        // The current folder belongs to the whole process and Start changes it, so it is
        // remembered here for TearDown.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        oldCwd_ = here;
        WritePrompts(board_);
    }
    void TearDown() override {
        ResetDoorState();
        // Goes back before the folders are deleted, so that the next test does not begin in a
        // folder that no longer exists.
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        for (const char* name : {"VLDDAT", "VLDDRIVE", "VLDDIR", "VLDDOOR"}) ::unsetenv(name);
        platform::ClearStopSignal();
        platform::UseFakeClock(false);
        // With an error code remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(board_, ec);
        std::filesystem::remove_all(elsewhere_, ec);
        ResetDoorState();
    }

    // DoorStart in `cwd`; returns its result, or the exit status (as
    // 1000 + status) when the program ended.
    int Start(const std::string& cwd, const char* title = "CONFERENCE MOVE", uint16_t timeLimit = 0,
              uint16_t flags = 0) {
        // EXPECT is used because ASSERT expands to a plain return, which a function returning int
        // cannot contain.
        EXPECT_EQ(chdir(cwd.c_str()), 0);
        try {
            return DoorStart(title, timeLimit, 0, flags);
        } catch (const ProgramEnded& end) {
            // The offset keeps an exit apart from a normal return: an end with status 0 comes back
            // as 1000, while a start that succeeds returns 0.
            return 1000 + end.status;
        }
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    CatchProgramEnd catcher_;
    std::string board_, elsewhere_, oldCwd_;
};

// A configuration in the current folder wins over all three variables: the path stays the bare
// file name and the board folder stays empty, although VLDDRIVE and VLDDIR are set.
TEST_F(DoorTest, ConfigInCurrentFolderIgnoresTheEnvironment) {
    WriteConfig(board_, "");
    ::setenv("VLDDAT", "/nowhere/VELDARA.DAT", 1);
    ::setenv("VLDDRIVE", "C:", 1);
    ::setenv("VLDDIR", "\\BBS", 1);
    ASSERT_EQ(Start(board_), 0);
    EXPECT_STREQ(Door.ConfigFilePath, "VELDARA.DAT");
    EXPECT_STREQ(Door.BoardDir, "");
    EXPECT_EQ(SystemConfig.HighestConference, 9);
    EXPECT_GT(Door.PromptHandle, 0);
    EXPECT_GT(Door.CallerLogHandle, 0);
}

TEST_F(DoorTest, ConfigThroughVlddatAndTheBoardFolder) {
    struct Case {
        const char* drive;
        const char* dir;
        const char* expected;
    };
    // VLDDIR counts only together with VLDDRIVE, and a drive alone gets no backslash. Both long
    // cases end at 29 characters: with a folder, 28 characters of path and the backslash; with a
    // drive alone, 29 characters of its text.
    const Case cases[] = {
        {"C:", "\\BBS", "C:\\BBS\\"},
        {"C:", "\\BBS\\", "C:\\BBS\\"},
        {"C:", nullptr, "C:"},
        {nullptr, "\\BBS", ""},
        // Too long for the field: cut, and the backslash still fits.
        {"C:", "\\A234567890123456789012345678901234", "C:\\A234567890123456789012345\\"},
        {"D:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", nullptr, "D:ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
    };
    // The prefix has to be a full path here, because the program starts in the other folder and
    // relative names would be looked up there.
    WriteConfig(board_, board_ + "/");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive ? c.drive : "-") + " " + (c.dir ? c.dir : "-"));
        // Every case is a fresh start. The start before it left its files open and its values in
        // the globals.
        ResetDoorState();
        platform::CloseAllHandles();
        ::setenv("VLDDAT", (board_ + "/VELDARA.DAT").c_str(), 1);
        // A null entry removes the variable, so that a value from the case before does not carry
        // over.
        if (c.drive) ::setenv("VLDDRIVE", c.drive, 1); else ::unsetenv("VLDDRIVE");
        if (c.dir) ::setenv("VLDDIR", c.dir, 1); else ::unsetenv("VLDDIR");
        ASSERT_EQ(Start(elsewhere_), 0);
        EXPECT_EQ(std::string(Door.ConfigFilePath), board_ + "/VELDARA.DAT");
        EXPECT_STREQ(Door.BoardDir, c.expected);
        EXPECT_LT(std::strlen(Door.BoardDir), sizeof Door.BoardDir);
        EXPECT_EQ(SystemConfig.HighestConference, 9);
    }
}

// Checks both dead ends: no VLDDAT at all, then a VLDDAT that names a file which does not exist.
TEST_F(DoorTest, NoConfigAnywhereEndsWith99) {
    EXPECT_EQ(Start(elsewhere_), 1000 + platform::kExitFatal);
    EXPECT_EQ(ScreenText(0, 0), "Can't find veldara.dat");
    // In text mode each cell is a character byte followed by its attribute. Byte 1 is therefore
    // the colour of the top left character, and 0x0F is bright white on black.
    EXPECT_EQ(platform::VideoMemory[1], 0x0F);
    ResetDoorState();
    ::setenv("VLDDAT", (elsewhere_ + "/VELDARA.DAT").c_str(), 1);
    EXPECT_EQ(Start(elsewhere_), 1000 + platform::kExitFatal);
}

// An empty path stays empty, as a lone backslash would name the root folder, and an existing
// backslash is not doubled. "ABCD" with max 6 just fits: four characters, the backslash and the
// terminator.
TEST_F(DoorTest, AddTrailingBackslash) {
    struct Case {
        const char* path;
        int max;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\BBS", 30, "C:\\BBS\\"},
        {"C:\\BBS\\", 30, "C:\\BBS\\"},
        {"", 30, ""},
        {"ABCD", 6, "ABCD\\"},
        // One character short of max: appending would leave no room for the
        // terminator in a buffer of max bytes, so nothing is appended.
        {"ABCDE", 6, "ABCDE"},
        {"ABCDEF", 6, "ABCDEF"},
    };
    for (const Case& c : cases) {
        // Larger than every max in the table, so it is the max argument and not the array that
        // limits the result.
        char buffer[40] = {};
        std::strcpy(buffer, c.path);
        AddTrailingBackslash(buffer, c.max);
        EXPECT_STREQ(buffer, c.expected) << c.path << " " << c.max;
    }
}

TEST_F(DoorTest, DefaultColourComPortAndTitle) {
    struct Case {
        const char* colour;
        const char* bright;
        const char* comPort;
        uint8_t expectedColour;
        uint8_t expectedPort;
    };
    // The colours are ANSI numbers turned into PC attributes, which order them differently: 34 is
    // blue, PC colour 1, and 33 becomes 6. A bright value of "1" adds 8, so 34 gives 9 and 37
    // gives 15, while "2" adds nothing. COM2 and COM8 yield their digit; COM9, lower case, a
    // missing digit and NONE all yield port 0.
    const Case cases[] = {
        {"34", "1", "COM9", 9, 0}, {"34", "0", "NONE", 1, 0}, {"30", "0", "COM2", 0, 2},
        {"37", "1", "COM8", 15, 8}, {"33", "2", "com1", 6, 0}, {"31", "0", "COM", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.colour) + " " + c.bright + " " + c.comPort);
        ResetDoorState();
        platform::CloseAllHandles();
        WriteConfig(board_, "", {{110, c.colour}, {111, c.bright}, {52, c.comPort}});
        ASSERT_EQ(Start(board_, "A door title of thirty chars.."), 0);
        EXPECT_EQ(Console.DefaultColour, c.expectedColour);
        EXPECT_EQ(Port.Number, c.expectedPort);
        // The title is cut to 20 characters.
        EXPECT_STREQ(Call.ProgramTitle, "A door title of thir");
    }
}

TEST_F(DoorTest, TimeLimitArgumentLowersOnlyALongerLimit) {
    WriteConfig(board_, "");
    WriteLocalCaller(board_, 30);
    // The node file grants 30 minutes and the argument allows 10, so the smaller value holds and
    // both are recorded as before and after.
    ASSERT_EQ(Start(board_, "T", 10), 0);
    EXPECT_EQ(Call.SessionKind, 1);
    EXPECT_EQ(MinutesLeft(), 10);
    EXPECT_EQ(Door.MinutesBeforeLimit, 30);
    EXPECT_EQ(Door.MinutesAfterLimit, 10);

    ResetDoorState();
    platform::CloseAllHandles();
    // A limit of 40 is above the 30 minutes left, so nothing is lowered and MinutesBeforeLimit
    // stays 0.
    ASSERT_EQ(Start(board_, "T", 40), 0);
    EXPECT_EQ(MinutesLeft(), 30);
    EXPECT_EQ(Door.MinutesBeforeLimit, 0);
}

TEST_F(DoorTest, StatusLineFlagKeepsTwoRows) {
    WriteConfig(board_, "");
    ASSERT_EQ(Start(board_, "T", 0, 8), 0);
    // Two of the 25 rows go to the status line, which leaves a window of 23. The page length is
    // two less again, 21.
    EXPECT_EQ(Console.PageLength, 21);
    EXPECT_EQ(GetWindowRows(), 23);
}

TEST_F(DoorTest, ShutdownRunsOnceAndEndsWithZero) {
    try {
        Shutdown();
        FAIL() << "Shutdown returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 0);
    }
    // The flag outlives the exception, and the calls below return normally because of it.
    EXPECT_EQ(Door.ShuttingDown, 1);
    // A second Shutdown, and an EndCall while the first runs, do nothing more.
    Shutdown();
    // Cleared by hand so that a change would show: outside a shutdown EndCall(2) sets this flag,
    // as the next test checks.
    Door.HangUpOnExit = 0;
    EndCall(2);
    EXPECT_EQ(Door.HangUpOnExit, 0);
}

// With the job unfinished, EndCall(2) reports an ended call and asks for a hang-up. With
// JobFinished set, EndCall(1) ends with 0 and leaves the line alone.
TEST_F(DoorTest, EndCallStatusDependsOnTheJob) {
    try {
        EndCall(2);
        FAIL() << "EndCall returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Door.HangUpOnExit, 1);

    ResetDoorState();
    // The first half ended with a non-zero status, and the first non-zero request decides. Without
    // this reset that status could carry over into the second half, which expects 0.
    platform::ResetExitState();
    Door.JobFinished = 1;
    try {
        EndCall(1);
        FAIL() << "EndCall returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(Door.HangUpOnExit, 0);
}

// The exit handler of the program ends through Shutdown with 0; the first
// non-zero request still decides the status.
TEST_F(DoorTest, FatalExitKeeps99ThroughTheExitHandlers) {
    // The handler makes a second exit request, with status 0, while the fatal exit is already
    // under way.
    platform::RegisterExitHandler([] { DoorExit(0); });
    try {
        FatalExit("Unable to open VELDARA.DAT");
        FAIL() << "FatalExit returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitFatal);
    }
    EXPECT_EQ(Door.ShuttingDown, 1);
    EXPECT_EQ(ScreenText(0, 1), "Unable to open VELDARA.DAT\nExiting to DOS!");
    EXPECT_EQ(platform::VideoMemory[1], 0x0F);
}

TEST_F(DoorTest, StopSignalEndsWithItsStatus) {
    platform::InstallSignalHandlers();
    Console.ConsoleActive = 1;
    // raise returns only after the handler has run, so the signal can be checked on the next line.
    // The handler merely records it; the program ends later, in CheckStopRequest.
    std::raise(SIGTERM);
    ASSERT_EQ(platform::StopSignal(), SIGTERM);
    try {
        CheckStopRequest();
        FAIL() << "CheckStopRequest returned";
    } catch (const ProgramEnded& end) {
        // Follows the shell convention of 128 plus the signal number, here 128 + 15 = 143.
        EXPECT_EQ(end.status, 128 + SIGTERM);
    }
    // The request is used up when it is handled, so a later check does not act on it again.
    EXPECT_EQ(platform::StopSignal(), 0);
    EXPECT_NE(ScreenText().find("Stopped by signal 15 (SIGTERM)."), std::string::npos);
    Console.ConsoleActive = 0;
}

TEST_F(DoorTest, HangUpInARemoteCallIsLossOfCarrier) {
    platform::InstallSignalHandlers();
    // The session kind decides the outcome: in a remote call SIGHUP counts as a lost carrier and
    // ends with kExitCallEnded, not with 128 + SIGHUP.
    Call.SessionKind = 2;
    std::raise(SIGHUP);
    try {
        CheckStopRequest();
        FAIL() << "CheckStopRequest returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Console.CarrierLost, 1);
    EXPECT_EQ(Door.HangUpOnExit, 1);
}

TEST_F(DoorTest, UnusablePortEndsTheStartBeforeTheCallerLog) {
    WriteConfig(board_, board_ + "/", {{52, "COM1"}});
    WriteRemoteCaller(board_);
    const std::string plain = board_ + "/VELDARA.DAT";
    // Three ways to fail: a path that does not exist, a descriptor number that is not open, and a
    // file that opens but is no terminal.
    const struct {
        std::string value;
        const char* reason;
    } lines[] = {{"/nonexistent/ttyS0", "No such file or directory"},
                 {"fd:999", "Bad file descriptor"},
                 {plain, "not a serial device or terminal"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.value);
        ResetDoorState();
        platform::CloseAllHandles();
        ::setenv("VLDCOM1", line.value.c_str(), 1);
        EXPECT_EQ(Start(board_), 1000 + platform::kExitFatal);
        // A message longer than a row goes on on the next.
        std::string message = "Invalid comm port: VLDCOM1=" + line.value + " (" + line.reason + ")";
        // Only the plain file needs this. Its message has 27 + 26 + 2 + 31 + 1 = 87 characters, so
        // seven of them go to the second row.
        if (message.size() > 80) message.insert(80, "\n");
        EXPECT_EQ(ScreenText(0, 2), message + "\nExiting to DOS!");
        // The missing log shows the order of the start: the port is tried before the caller log is
        // created.
        EXPECT_FALSE(std::filesystem::exists(board_ + "/CALLER"));
    }

    // A line that opens: the caller log follows.
    int master = -1, slave = -1;
    // A pseudo-terminal passes as a serial line without any hardware. The master end stays open
    // until the test is done, since closing it would hang up the slave.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ResetDoorState();
    platform::CloseAllHandles();
    ::setenv("VLDCOM1", ttyname(slave), 1);
    EXPECT_EQ(Start(board_), 0);
    EXPECT_EQ(Call.SessionKind, kSessionRemote);
    EXPECT_EQ(Port.Opened, 1);
    EXPECT_TRUE(std::filesystem::exists(board_ + "/CALLER"));
    ClosePort(0);
    ::unsetenv("VLDCOM1");
    close(master);
    close(slave);
}

// A remote caller on COM3 with no IRQ or no base address: the port would
// stay closed and the call end at its first check without a word; the start
// ends at once, saying what to set.
TEST_F(DoorTest, ComPortWithoutIrqOrBaseSaysWhatToSet) {
    for (const char* line158 : {"0", "5"}) {
        SCOPED_TRACE(line158);
        WriteConfig(board_, board_ + "/", {{52, "COM3"}, {158, line158}, {159, "0"}});
        WriteRemoteCaller(board_);
        ResetDoorState();
        platform::CloseAllHandles();
        EXPECT_EQ(Start(board_), 1000 + platform::kExitFatal);
        // The message has 79 characters and so just fits on one row of 80.
        EXPECT_EQ(ScreenText(0, 2),
                  "COM3 has no IRQ or no base address: set both in VELDARA.DAT (lines 158 and 159)\n"
                  "Exiting to DOS!");
    }
}

TEST_F(DoorTest, NoStopRequestDoesNothing) {
    CheckStopRequest();
    EXPECT_EQ(Door.ShuttingDown, 0);
}

TEST_F(DoorTest, PrinterOpensOrIsSwitchedOff) {
    WriteConfig(board_, "", {{119, "1"}});
    // An ordinary empty file is enough for the printer to open.
    WriteBytes(board_ + "/PRN", "");
    ::setenv("VLDLPT1", (board_ + "/PRN").c_str(), 1);
    ASSERT_EQ(Start(board_), 0);
    EXPECT_GT(Call.PrinterHandle, 0);
    EXPECT_EQ(SystemConfig.PrinterPort, 1);

    ResetDoorState();
    platform::CloseAllHandles();
    ::setenv("VLDLPT1", (board_ + "/missing/PRN").c_str(), 1);
    ASSERT_EQ(Start(board_), 0);
    // A printer that cannot be opened does not stop the start: it still returns 0, and the port is
    // set to 0 in the configuration in memory.
    EXPECT_EQ(SystemConfig.PrinterPort, 0);
    ::unsetenv("VLDLPT1");
}

TEST_F(DoorTest, PrinterDevicePath) {
    ::unsetenv("VLDLPT1");
    // Printers count from 1 and the devices from 0, so printer 3 is lp2. A VLDLPT variable with
    // the printer's number replaces the device path.
    EXPECT_STREQ(platform::PrinterDevicePath(1), "/dev/usb/lp0");
    EXPECT_STREQ(platform::PrinterDevicePath(3), "/dev/usb/lp2");
    ::setenv("VLDLPT2", "/tmp/printer", 1);
    EXPECT_STREQ(platform::PrinterDevicePath(2), "/tmp/printer");
    ::unsetenv("VLDLPT2");
}

}  // namespace

// A start that fails after the prompt file is open goes out the one way:
// the door's exit handler closes the host (the prompt file too), as every
// other end does.
TEST_F(DoorTest, AFailedStartClosesTheHostOnTheWayOut) {
    WriteConfig(board_, "", {{30, "NOFOLDER\\CALLER"}});
    ASSERT_EQ(Start(board_), 1000 + platform::kExitFatal);
    EXPECT_EQ(Door.ShuttingDown, 1);
    // A start that succeeds leaves a handle above 0 here, so 0 shows that the exit handler closed
    // the file.
    EXPECT_EQ(Door.PromptHandle, 0);
}
