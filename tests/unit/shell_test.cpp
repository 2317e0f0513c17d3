// The sysop's shell with a fake child program (the steps around the child,
// the time credit, the start failures, the search along PATH) and with real
// children (exit status, a missing program, descriptors left behind).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "host/shell.h"
#include "platform/child.h"
#include "platform/child_sys.h"
#include "platform/environment.h"
#include "platform/serial_line.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_memory.h"
#include "tests/fakes/scripted_line.h"
#include "tests/unit/checked_fixture.h"

namespace {

// What the fake child program saw and did.
struct FakeChild {
    int calls = 0;
    std::string program, argument;
    std::string cwd;                    // the working directory it ran in
    std::string screen;                 // the local screen while it ran
    int cursorColumn = -1, cursorRow = -1, cursorShape = -1;
    bool errorHandlers = true;
    bool logCommitted = false;          // the caller log had been committed
    // What it does: the time it takes, a folder it changes to, what it
    // returns.
    uint32_t ticks = 0;
    std::string changeTo;
    int result = 0;
    int startError = platform::kExecStarted;
};
FakeChild child;

std::vector<std::string> steps;
int logFd = -1;

int RecordCommit(int fd) {
    if (fd == logFd) {
        steps.push_back("commit caller log");
        child.logCommitted = true;
    }
    return 0;
}

int RunFakeChild(const char* program, const char* argument, int* startError) {
    ++child.calls;
    steps.push_back("child");
    child.program = program;
    child.argument = argument;
    platform::CurrentDirectory(&child.cwd);
    child.screen = ScreenText();
    child.cursorColumn = GetCursorColumn();
    child.cursorRow = GetCursorRow();
    child.cursorShape = GetCursorShape();
    child.errorHandlers = ErrorHandlersInstalled();
    if (child.ticks != 0) platform::FakeAdvanceTicks(child.ticks);
    if (!child.changeTo.empty()) {
        EXPECT_EQ(chdir(child.changeTo.c_str()), 0);
    }
    *startError = child.startError;
    return child.result;
}

std::string childLogPath;

std::string transcript;
void KeepTranscript(const char* text, int length) { transcript.append(text, static_cast<std::size_t>(length)); }

int WriteToTheLog(const char*, const char*, int*) {
    std::FILE* log = std::fopen(childLogPath.c_str(), "ab");
    if (log == nullptr) return -1;
    std::string text = "CHILD LINE" + std::string(52, ' ') + "\r\nHALF";
    std::fputs(text.c_str(), log);
    std::fclose(log);
    return 0;
}

}  // namespace

class ShellTest : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        child = FakeChild{};
        steps.clear();
        logFd = -1;
        platform::SetChildProgramHook(&RunFakeChild);
        platform::SetFakeFarFreeBytes(1 << 20);
        std::strncpy(Door.CommandProcessor, "/bin/sh", sizeof Door.CommandProcessor - 1);
        SystemConfig.AllowDosShell = 1;
        Call.SessionKind = kSessionLocal;
        previous_ = std::filesystem::current_path();
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
    }

    void TearDown() override {
        platform::SetChildProgramHook(nullptr);
        platform::SetFakeFarFreeBytes(-1);
        std::filesystem::current_path(previous_);
        setenv("PATH", savedPath_.c_str(), 1);
        Door.CommandProcessor[0] = '\0';
        Call.TimeAddedMinutes = 0;
        Call.LogonMinutes = 0;
        CheckedFixture::TearDown();
    }

    // The caller log open, its commits recorded.
    void OpenRecordedLog() {
        OpenLog();
        logFd = platform::HandleDescriptor(Door.CallerLogHandle);
        platform::Sys.fsync = &RecordCommit;
    }

    // Some text on the screen and the cursor somewhere in it.
    static void FillScreen() {
        SetAttribute(0x1E);
        for (int row = 0; row < 25; ++row) {
            char text[40];
            std::snprintf(text, sizeof text, "row %d of the door", row);
            WriteAt(row, row, text, static_cast<uint8_t>(0x10 + row));
        }
        SetCursor(12, 7);
        SetCursorShape(2);
    }

    void MakeFile(const std::string& relative, const std::string& text = "x") {
        std::filesystem::path path = std::filesystem::path(dir) / relative;
        std::filesystem::create_directories(path.parent_path());
        WriteFile(relative, text);
    }

    std::filesystem::path previous_;
    std::string savedPath_;
};

TEST_F(ShellTest, StepsAroundTheChildAndTheDoorAsItWasAfter) {
    InstallErrorHandlers();
    OpenRecordedLog();
    WriteCallerLog("BEFORE THE SHELL", 0);
    FillScreen();
    uint8_t before[platform::kVideoBytes];
    std::memcpy(before, platform::VideoMemory, sizeof before);
    std::filesystem::create_directory(Host("elsewhere"));
    std::filesystem::current_path(dir);
    const std::string cwd = std::filesystem::current_path().string();
    // The child changes folder and leaves half a line in the caller log.
    child.changeTo = Host("elsewhere");
    child.result = 3;
    platform::Sys.fsync = &RecordCommit;
    platform::FakeAdvanceTicks(500);  // the inactivity timer is not new
    Call.SessionKind = kSessionNone;
    steps.clear();

    EXPECT_EQ(Shell("/bin/sh", ""), 3);

    EXPECT_EQ(child.calls, 1);
    EXPECT_EQ(child.program, "/bin/sh");
    EXPECT_EQ(child.argument, "");
    EXPECT_EQ(child.cwd, cwd);
    EXPECT_EQ(child.screen, std::string(31, ' ') + "(Veldara Shell)");
    EXPECT_EQ(child.cursorColumn, 0);
    EXPECT_EQ(child.cursorRow, 1);
    EXPECT_EQ(child.cursorShape, 1);
    EXPECT_FALSE(child.errorHandlers);
    EXPECT_EQ(steps, (std::vector<std::string>{"commit caller log", "child"}));

    EXPECT_EQ(std::memcmp(platform::VideoMemory, before, sizeof before), 0);
    EXPECT_EQ(GetCursorColumn(), 12);
    EXPECT_EQ(GetCursorRow(), 7);
    EXPECT_EQ(GetCursorShape(), 2);
    EXPECT_TRUE(ErrorHandlersInstalled());
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
    EXPECT_EQ(TimeLeft(kTimerInactivity), 3276);  // no caller: three minutes
}

TEST_F(ShellTest, CallerLogLinesAfterAChildThatWroteHalfALine) {
    OpenRecordedLog();
    WriteCallerLog("BEFORE THE SHELL", 0);
    // The child writes a line and a half to the log.
    childLogPath = Host("CALLER");
    platform::SetChildProgramHook(&WriteToTheLog);
    Shell("/bin/sh", "");
    WriteCallerLog("AFTER THE SHELL", 0);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"BEFORE THE SHELL", "CHILD LINE", "AFTER THE SHELL"}));
}

TEST_F(ShellTest, InactivityTimerRestartsWithTheCallersTimeOut) {
    Console.InactivityTicks = 1092 * 4;
    platform::FakeAdvanceTicks(700);
    child.ticks = 2000;
    Shell("/bin/sh", "");
    EXPECT_EQ(TimeLeft(kTimerInactivity), 1092 * 4);
}

TEST_F(ShellTest, TimeInTheShellIsCreditedToTheCaller) {
    struct Case {
        uint32_t ticks;            // time in the shell
        int32_t creditedTicks;     // what the limit gets back
        uint16_t addedMinutes;
    } cases[] = {
        {0, 0, 0},
        {5460, 5460, 5},   // five minutes
        {1110, 1092, 1},   // 61 s: 60 whole seconds come back
        {546, 546, 1},     // 30 s count as a minute added
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Call.LogonMinutes = 11 * 60;
        Call.TimeAddedMinutes = 0;
        SetTimeLimit(20 * 60, 0);
        const int32_t left = TimeLeft(kTimerTimeLimit);
        child.ticks = c.ticks;
        SysopShell();
        EXPECT_EQ(TimeLeft(kTimerTimeLimit), left - static_cast<int32_t>(c.ticks) + c.creditedTicks);
        EXPECT_EQ(Call.TimeAddedMinutes, c.addedMinutes);
    }
}

TEST_F(ShellTest, StartFailuresAreShownByTheirClass) {
    struct Case {
        int err;
        const char* text;
    } cases[] = {
        {E2BIG, "Argument list too long"},
        {EINVAL, "Invalid argument"},
        {ENOENT, "Path or filename not found!"},
        {ENOTDIR, "Path or filename not found!"},
        {ENOEXEC, "Exec format error"},
        {ENOMEM, "Insufficient memory"},
        {EAGAIN, "Insufficient memory"},
        {EACCES, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        ClearWholeScreen();
        SetCursor(0, 3);
        child.result = -1;
        child.startError = platform::ExecErrorClass(c.err);
        SysopShell();
        EXPECT_STREQ(ExecErrorText(-1), c.text);
        EXPECT_EQ(ScreenText(3, 3), c.text);
        EXPECT_EQ(GetCursorRow(), 4);  // a line, empty or not
        // Any other result has no text, and nothing is shown for it.
        EXPECT_STREQ(ExecErrorText(0), "");
        EXPECT_STREQ(ExecErrorText(8), "");
        ClearWholeScreen();
        SetCursor(0, 3);
        ShowExecError(2);
        EXPECT_EQ(GetCursorRow(), 3);
    }
}

TEST_F(ShellTest, ShortMemoryRunsNothing) {
    platform::SetFakeFarFreeBytes(40000);
    SetCursor(0, 2);
    EXPECT_EQ(RunProgram("/bin/sh", ""), 8);
    EXPECT_EQ(child.calls, 0);
    EXPECT_EQ(ScreenText(2, 2), "Insufficient memory for SHELL operation! (need 48000, have 40000)");
    platform::SetFakeFarFreeBytes(48000);
    EXPECT_EQ(RunProgram("/bin/sh", ""), 0);
    EXPECT_EQ(child.calls, 1);
}

TEST_F(ShellTest, F5RunsTheShellOnlyWhenTheBoardAllowsIt) {
    for (uint8_t allowed : {1, 0}) {
        SCOPED_TRACE(allowed);
        child.calls = 0;
        SystemConfig.AllowDosShell = allowed;
        EXPECT_EQ(SysopKey(1000 + 0x3F), 0);
        EXPECT_EQ(child.calls, allowed ? 1 : 0);
        if (allowed) {
            EXPECT_EQ(child.program, "/bin/sh");
        }
    }
}

TEST_F(ShellTest, PathEntries) {
    struct Case {
        const char* path;
        std::vector<std::string> entries;
    } cases[] = {
        {"/bin:/usr/bin", {"/bin", "/usr/bin"}},
        {"C:\\DOS::D:\\TOOLS", {"C:\\DOS", "", "D:\\TOOLS"}},
        {"/bin:", {"/bin", ""}},
        {":/bin", {"", "/bin"}},
        {"/only", {"/only"}},
        {"", {""}},
        {"a:b", {"a", "b"}},  // no backslash after the colon: no drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.path);
        std::vector<std::string> got;
        for (char* entry = NextPathEntry(text); entry != nullptr; entry = NextPathEntry(nullptr)) got.push_back(entry);
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(NextPathEntry(nullptr), nullptr);
    }
}

TEST_F(ShellTest, FindOnPath) {
    MakeFile("a/prog");
    MakeFile("b/prog");
    MakeFile("b/only");
    MakeFile("b/sub/tool");
    MakeFile("here/local");
    std::filesystem::current_path(Host("here"));
    const std::string a = Host("a"), b = Host("b");
    struct Case {
        std::string path;
        std::string name;
        std::size_t size;
        int result;
        std::string found;
    } cases[] = {
        {a + ":" + b, "prog", 66, 0, a + "\\prog"},          // the first entry that has it
        {a + ":" + b, "only", 66, 0, b + "\\only"},
        {a + "::" + b, "local", 66, 0, "local"},           // there as given: unchanged
        {a + "::" + b, "missing", 66, -1, "missing"},
        {"T:\\A:T:\\B", "only", 66, 0, "T:\\B\\only"},       // DOS entries, drive T:
        {"T:\\B\\", "only", 66, 0, "T:\\B\\only"},          // no second backslash
        {a + ":" + b, "sub/tool", 66, 0, b + "\\sub/tool"},  // a name with a folder
        {"", "prog", 66, -1, "prog"},
        {a, "prog", a.size() + 5, -1, "prog"},              // does not fit: not taken
        {a, "prog", a.size() + 6, 0, a + "\\prog"},
        {a + ":T:\\B", "only", a.size() + 5, 0, "T:\\B\\only"},
        {"T:\\A:" + b, "prog", 66, 0, "T:\\A\\prog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        setenv("PATH", c.path.c_str(), 1);
        char name[512];
        std::snprintf(name, sizeof name, "%s", c.name.c_str());
        EXPECT_EQ(FindOnPath(name, c.size), c.result);
        EXPECT_EQ(std::string(name), c.found);
    }
    unsetenv("PATH");
    char name[16] = "prog";
    EXPECT_EQ(FindOnPath(name, sizeof name), -1);
}

// A remote caller on the scripted line.
class RemoteShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::UseScriptedLine(true);
        Call.SessionKind = kSessionRemote;
        Port.Number = 1;
        Call.PortSpeed = Call.CarrierSpeed = 19200;
        Call.DataBits = 8;
        SystemConfig.ComIrq = 4;
        SystemConfig.ComBase = 0x3F8;
        std::strncpy(Call.CallerFirstName, "Jane", sizeof Call.CallerFirstName - 1);
        OpenPrompts({{436, "0The sysop has gone to DOS"}, {327, "0Welcome back,"}});
        ASSERT_EQ(OpenPort(), 0);
        platform::ScriptTakeSent();
        platform::SetChildProgramHook(&AsTheCaller);
        sentBefore.clear();
        portOpenDuring = -1;
        hangUpDuring = false;
    }
    void TearDown() override {
        platform::ScriptSetDcd(true);
        ClosePort(0);
        Port.Number = 0;
        Call.CallerFirstName[0] = '\0';
        platform::UseScriptedLine(false);
        ShellTest::TearDown();
    }

    // The child: what the caller had been sent, whether the port is open;
    // the caller types while the shell runs, or hangs up.
    static int AsTheCaller(const char* program, const char* argument, int* startError) {
        sentBefore = platform::ScriptTakeSent();
        portOpenDuring = Port.Opened;
        platform::ScriptFeed("typed meanwhile");
        if (hangUpDuring) platform::ScriptSetDcd(false);
        return RunFakeChild(program, argument, startError);
    }
    static inline std::string sentBefore;
    static inline int portOpenDuring = -1;
    static inline bool hangUpDuring = false;

    static std::string Received() {
        std::string text;
        for (int b; (b = ReceiveByte()) != -1;) text += static_cast<char>(b);
        return text;
    }
};

TEST_F(RemoteShellTest, TheCallerIsToldAndStaysOnLine) {
    WriteAt(0, 3, "THE DOOR'S SCREEN", 0x07);
    SetCursor(17, 3);
    uint8_t before[platform::kVideoBytes];
    std::memcpy(before, platform::VideoMemory, sizeof before);

    EXPECT_EQ(Shell("/bin/sh", ""), 0);

    EXPECT_NE(sentBefore.find("The sysop has gone to DOS"), std::string::npos) << sentBefore;
    EXPECT_EQ(sentBefore.find("Welcome back"), std::string::npos);
    EXPECT_EQ(portOpenDuring, 0);  // the port was closed for the child
    EXPECT_EQ(Port.Opened, 1);
    EXPECT_TRUE(platform::ScriptDtr());
    const std::string after = platform::ScriptTakeSent();
    const std::size_t welcome = after.find("Welcome back,Jane");
    ASSERT_NE(welcome, std::string::npos) << after;
    // The screen from before the shell is replayed to the caller after it,
    // and the welcome comes under it (the replay does not wipe it).
    const std::size_t replay = after.find("THE DOOR'S SCREEN");
    ASSERT_NE(replay, std::string::npos) << after;
    EXPECT_LT(replay, welcome) << after;
    EXPECT_EQ(Received(), "typed meanwhile");
    EXPECT_EQ(Console.CarrierLost, 0);
}

TEST_F(RemoteShellTest, ACallerWhoHungUpEndsTheCall) {
    hangUpDuring = true;
    CatchProgramEnd catcher;
    // The call ends inside the shell; its shutdown frees the screen the shell
    // saved for the caller and forgets it, so that the fixture's reset of
    // the local screen does not free it a second time.
    try {
        Shell("/bin/sh", "");
        ADD_FAILURE() << "the call went on without carrier";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Console.CarrierLost, 1);
    EXPECT_EQ(platform::ScriptTakeSent().find("Welcome back"), std::string::npos);
}

TEST_F(ShellTest, ALocalCallerSeesNoPrompts) {
    OpenPrompts({{436, "0The sysop has gone to DOS"}, {327, "0Welcome back,"}});
    Call.SessionKind = kSessionLocal;
    SetCursor(0, 4);
    transcript.clear();
    platform::SetTranscriptSink(&KeepTranscript);
    Shell("/bin/sh", "");
    platform::FinishScreen();
    platform::SetTranscriptSink(nullptr);
    // Everything the screen showed, the rows the shell's clear took away
    // included.
    EXPECT_EQ(CountOf(transcript, "sysop has gone"), 0) << transcript;
    EXPECT_EQ(CountOf(transcript, "Welcome back"), 0) << transcript;
    EXPECT_EQ(child.calls, 1);
}

// Real children, started through the platform.
class ChildProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::SetChildProgramHook(nullptr);
    }

    std::string Script(const std::string& name, const std::string& text) {
        WriteFile(name, text);
        return Host(name);
    }
};

TEST_F(ChildProgramTest, ExitStatusAndSignals) {
    struct Case {
        const char* text;
        int status;
    } cases[] = {
        {"exit 3\n", 3},
        {"exit 0\n", 0},
        {"kill -TERM $$\n", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int error = -1;
        EXPECT_EQ(platform::RunChildProgram("/bin/sh", Script("run.sh", c.text).c_str(), &error), c.status);
        EXPECT_EQ(error, platform::kExecStarted);
    }
    // The shell's way, with the program searched along PATH.
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(Shell("sh", Script("three.sh", "exit 3\n").c_str()), 3);
}

TEST_F(ChildProgramTest, StartFailures) {
    struct Case {
        std::string program;
        const char* text;
    } cases[] = {
        {Host("missing"), "Path or filename not found!"},
        {Host("nofolder/prog"), "Path or filename not found!"},
        {"no-such-program-anywhere", "Path or filename not found!"},
        {"Q:\\PROG", "Path or filename not found!"},  // an unmapped drive
    };
    setenv("PATH", dir.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        SetCursor(0, 5);
        EXPECT_EQ(RunProgram(c.program.c_str(), ""), -1);
        EXPECT_STREQ(ExecErrorText(-1), c.text);
    }
}

TEST_F(ChildProgramTest, OnlyTheStandardDescriptorsReachTheChild) {
    // A descriptor without close-on-exec, as a caller's line handed down by
    // the board, and a file of the file layer.
    const int line = 57;
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, line), line);
    close(fd);
    WriteFile("data", "x");
    int handle = platform::FileOpen("T:\\DATA", kOpenRead | kDenyNone, nullptr);
    ASSERT_GT(handle, 0);
    const int fileFd = platform::HandleDescriptor(handle);
    std::string script = "for n in 0 1 2 " + std::to_string(line) + " " + std::to_string(fileFd) +
                         "; do if [ -e /proc/$$/fd/$n ]; then echo \"$n open\"; else echo \"$n closed\"; fi; done >" +
                         Host("fds") + " 2>&1\n";
    EXPECT_EQ(platform::RunChildProgram("/bin/sh", Script("fds.sh", script).c_str(), nullptr), 0);
    // The standard descriptors are passed on as this process has them.
    std::string standard;
    for (int n = 0; n <= 2; ++n)
        standard += std::to_string(n) + (fcntl(n, F_GETFD) != -1 ? " open\n" : " closed\n");
    EXPECT_EQ(ReadFile("fds"), standard + std::to_string(line) + " closed\n" + std::to_string(fileFd) + " closed\n");
    close(line);
}

// The caller's pseudo-terminal across the shell's close and open: no
// hang-up for the caller's end, and what the caller typed meanwhile is read
// after it.
TEST(ShellLine, APseudoTerminalStaysOpenForTheCallerAcrossTheShell) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(platform::OpenSerialLine(slave.c_str(), 19200, 8), 0);

    struct Case {
        bool keep;
        int readError;      // what the caller's end reads while the line is closed
        std::string after;  // what the line reads once it is open again
    } cases[] = {
        {true, EAGAIN, "typed meanwhile"},
        {false, EIO, "typed meanwhile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        if (c.keep) platform::KeepLineForReopen();
        platform::CloseSerialLine(true);
        char byte;
        errno = 0;
        EXPECT_EQ(read(master, &byte, 1), -1);
        EXPECT_EQ(errno, c.readError);
        ASSERT_EQ(write(master, "typed meanwhile", 15), 15);
        ASSERT_EQ(platform::OpenSerialLine(slave.c_str(), 19200, 8), 0);
        uint8_t buffer[64];
        std::string got;
        for (int tries = 0; tries < 100 && got.size() < c.after.size(); ++tries) {
            int n = platform::LineRead(buffer, sizeof buffer);
            got.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
            if (n == 0) usleep(10000);
        }
        EXPECT_EQ(got, c.after);
    }
    platform::CloseSerialLine(true);
    close(master);
}
