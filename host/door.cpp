// Start-up of the door library: DoorStart finds and reads the board's files
// and sets up the screen, the port and the caller log; it registers the way
// out (host/way_out) first.
#include "host/door.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/caller_charset.h"
#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/status_lines.h"
#include "console/text_codes.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door_user.h"
#include "host/node.h"
#include "host/port_hooks.h"
#include "host/prompts.h"
#include "host/shell.h"
#include "host/system_reports.h"
#include "platform/colours.h"
#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

namespace {

// Door.BoardDir from VLDDRIVE and VLDDIR. A value that does not fit is cut: to
// 29 characters, and with VLDDIR to 28 so that the backslash still fits.
void SetBoardDir() {
    Door.BoardDir[0] = '\0';
    const char* drive = platform::GetEnv("VLDDRIVE");
    if (drive == nullptr) return;
    BoundedCopy(Door.BoardDir, drive, sizeof Door.BoardDir);
    const char* dir = platform::GetEnv("VLDDIR");
    if (dir == nullptr) return;
    constexpr size_t kRoomForBackslash = sizeof Door.BoardDir - 1;
    size_t used = std::strlen(Door.BoardDir);
    if (used > kRoomForBackslash - 1) used = kRoomForBackslash - 1;
    BoundedCopy(Door.BoardDir + used, dir, kRoomForBackslash - used);
    AddTrailingBackslash(Door.BoardDir, static_cast<int>(sizeof Door.BoardDir));
}

// Finds VELDARA.DAT: the current folder first, else the path in VLDDAT.
// Ends the program when neither has it.
void FindSystemConfig() {
    platform::SetRelativeBase("");
    if (ProbeFile("VELDARA.DAT") != kNoSuchFile) {
        Door.UseConfigInCurrentFolder();
        return;
    }
    Door.ConfigFilePath = platform::GetEnv("VLDDAT");
    const int found = Door.ConfigFilePath == nullptr ? kNoSuchFile : ProbeFile(Door.ConfigFilePath);
    if (found == kNoSuchFile || (found & kFolderAttribute) != 0) {
        // The second line says where the file was looked for, or that
        // VLDDAT names a folder where it should name the file.
        std::string where = "(looked in " + platform::ShownPath(".");
        if (Door.ConfigFilePath == nullptr)
            where += "; VLDDAT is not set)";
        else if (found == kNoSuchFile)
            where += " and at " + platform::ShownPath(Door.ConfigFilePath) + ")";
        else
            where += "; VLDDAT names the folder " + platform::ShownPath(Door.ConfigFilePath) +
                     ", not the file VELDARA.DAT)";
        ClearWholeScreen();
        WriteAt(0, 0, "Can't find veldara.dat", 0x0F);
        WriteAt(0, 1, where.c_str(), 0x0F);
        platform::NoteFailureLine(("Can't find veldara.dat " + where).c_str());
        // Nothing of the job can be done: a failure, not a success.
        EndProgram(platform::kExitFatal);
    }
    SetBoardDir();
}

// The board's relative paths, as the board would open them: the user files,
// the prompt file and, while VLDDRIVE does not name the board's folder,
// USERS.SYS.
std::vector<std::string> RelativeBoardPaths() {
    std::vector<std::string> paths;
    for (const char* path : {SystemConfig.UsersPath, SystemConfig.UsersInfPath})
        if (platform::IsRelativeDosPath(path)) paths.push_back(path);
    if (platform::IsRelativeDosPath(SystemConfig.PromptTextDir) || SystemConfig.PromptTextDir[0] == '\0')
        paths.push_back(std::string(SystemConfig.PromptTextDir) + "VLDTEXT");
    if (Door.BoardDir[0] == '\0' || platform::IsRelativeDosPath(Door.BoardDir)) paths.push_back(std::string(Door.BoardDir) + "USERS.SYS");
    return paths;
}

// VELDARA.DAT found through VLDDAT in another folder than the current one:
// when none of the board's relative paths names a file from the current
// folder and one of them does from VELDARA.DAT's folder, relative paths
// start from VELDARA.DAT's folder (the node file stays in the current
// folder). When VLDDAT names a symbolic link and the link's folder holds
// none of them either, the folder of the link's target is tried next. A
// board whose files are found from the current folder is read from there
// as before.
void ChooseRelativeBase() {
    if (std::strcmp(Door.ConfigFilePath, "VELDARA.DAT") == 0) return;
    const std::vector<std::string> paths = RelativeBoardPaths();
    auto anyFound = [&paths] {
        for (const std::string& path : paths)
            if (ProbeFile(path.c_str()) != kNoSuchFile) return true;
        return false;
    };
    if (anyFound()) return;
    for (const std::string& folder :
         {platform::FolderHolding(Door.ConfigFilePath), platform::TargetFolderHolding(Door.ConfigFilePath)}) {
        if (folder.empty() || platform::IsWorkingFolder(folder)) continue;
        platform::SetRelativeBase(folder);
        if (anyFound()) return;
        platform::SetRelativeBase("");
    }
}

void OpenPrinter() {
    if (SystemConfig.PrinterPort == 0) return;
    int handle = DosOpenDevice(platform::PrinterDevicePath(SystemConfig.PrinterPort), kOpenWrite | kShareCompatibility);
    if (handle == -1) {
        ForgetPrinterPort();
        return;
    }
    Call.PrinterHandle = static_cast<int16_t>(handle);
    platform::RegisterExitHandler(&ClosePrinter);
}

// The ANSI colour number 30..37 (and the bright flag) as a PC attribute.
uint8_t DefaultColourFromConfig() {
    int number = SystemConfig.DefaultColourNumber;
    // Numbers outside 30..37 name no colour: grey, the board's usual one.
    uint8_t colour = 7;
    if (number >= 30 && number <= 37) colour = platform::SwapColourOrder(static_cast<unsigned>(number - 30));
    if (SystemConfig.DefaultColourBright == 1) colour = static_cast<uint8_t>(colour + 8);
    return colour;
}

uint8_t PortNumberFromConfig() {
    const char* port = SystemConfig.ComPort;
    if (std::strncmp(port, "COM", 3) != 0) return 0;
    char digit = port[3];
    if (digit < '0' || digit > '8') return 0;
    return static_cast<uint8_t>(digit - '0');
}

}  // namespace

void ClearCallState() {
    Call.Reset();
    Console.SetSysopFlagLetter(' ');
    Door.MinutesBeforeLimit = 0;
    Door.MinutesAfterLimit = 0;
}


namespace {

void ClearDoorScreen() {
    ClearWholeScreen();
    SetCursor(0, 2);
    SetAttribute(0x07);
}

// The local screen, the shell's command processor and the door's words
// from the environment, the memory tables and a call without values.
void StartLocalSide() {
    InitVideo();
    SetWindowRows(23);
    Console.SetDateSeparator('-');

    BoundedCopy(Door.CommandProcessor, platform::CommandProcessorPath(), sizeof Door.CommandProcessor);
    Door.DoorWordsText = platform::GetEnv("VLDDOOR");

    ClearDoorScreen();

    ChooseStatusColours();
    InitAllocTables();
    ClearCallState();

    Call.LocalDisplayOn = 1;
    Console.Activate();
    Console.SetPageLength(23);
    SetWindowRows(25);
}

// The reports and hooks installed, then the board's configuration, the
// prompt file and the printer.
void OpenBoardFiles(const char* title) {
    InstallErrorHandlers();
    InstallSystemReports();
    InstallSessionHooks();
    InstallPortHooks();
    FindSystemConfig();
    ReadSystemConfig();
    ChooseRelativeBase();
    OpenPromptFile("");
    BoundedCopy(Call.ProgramTitle, title, sizeof Call.ProgramTitle);
    OpenPrinter();

    Console.SetDefaultColourAttribute(DefaultColourFromConfig());
}

// The keyboard time-out and the call checks the program asked for.
void StartCallChecks(uint16_t keyboardTimeout, uint16_t flags) {
    if (keyboardTimeout != 0) SetKeyboardTimeout(static_cast<uint8_t>(keyboardTimeout));
    // 1092 ticks to the minute; time-outs above 60 minutes do not fit the
    // 16-bit count and are held at its largest value (just over an hour).
    uint32_t ticks = static_cast<uint32_t>(SystemConfig.KeyboardTimeout) * 1092u;
    Console.StartCallChecks(static_cast<uint16_t>(ticks > 0xFFFFu ? 0xFFFFu : ticks),
                            (flags & kDoorCheckInactivity) != 0, (flags & kDoorCheckTimeLimit) != 0);

    Console.AllowMorePrompts();
    Call.SessionKind = kSessionNone;
    Call.DataBits = 8;
    StartTimer(kTimerInactivity, Console.InactivityTicks);
}

// The call from the node file, the program's time limit, and for a remote
// caller the port and the caller's terminal.
void StartCall(uint16_t timeLimit) {
    Port.SetNumber(PortNumberFromConfig());
    ReadNodeFile();

    if (timeLimit != 0 && MinutesLeft() > timeLimit) {
        Door.MinutesBeforeLimit = static_cast<uint16_t>(MinutesLeft());
        SetTimeLimit(static_cast<int32_t>(timeLimit) * 60, 0);
        Door.MinutesAfterLimit = static_cast<uint16_t>(MinutesLeft());
    }

    if (Call.SessionKind == kSessionRemote) {
        // A port left closed for want of its IRQ or base would end the call
        // at the first carrier check without a word: it ends here, saying
        // what to set.
        if (OpenPort() == -1 || (Port.Number > 2 && !Port.Opened)) FatalExit(PortFailureText());
        if (Call.SessionKind == kSessionRemote && CarrierPresent()) DetectAnsi();
    } else {
        Call.AnsiMode = 1;
    }
}

}  // namespace

int DoorStart(const char* title, uint16_t timeLimit, uint16_t keyboardTimeout, uint16_t flags) {
    // First of all, so that every end from here on closes the host last.
    platform::RegisterExitHandler(&EndOfDoor);
    platform::InstallSignalHandlers();

    StartLocalSide();
    OpenBoardFiles(title);
    StartCallChecks(keyboardTimeout, flags);
    StartCall(timeLimit);
    OpenCallerLog();

    if (flags & kDoorReadUser) {
        if (ReadDoorUserFile(flags) == -1) return -1;
    }

    ClearDoorScreen();

    if (flags & kDoorStatusLines) {
        Console.SetPageLength(21);
        SetWindowRows(23);
        Console.SetStatusRows(23, 24);
        StatusLinesOn();
    }
    TellIgnoredCharsetSetting();
    return 0;
}


void DoorExit(int writeBack) {
    if (writeBack) WriteDoorUserFile();
    WaitOutputDrained(30);
    Shutdown();
}


void InstallSessionHooks() {
    SessionHooks hooks = {};
    hooks.checkStopRequest = &CheckStopRequest;
    hooks.endCall = &EndCall;
    hooks.writeNodeFile = &WriteNodeFile;
    hooks.readPrompt = &ReadPrompt;
    hooks.showPrompt = &ShowPrompt;
    hooks.sysopShell = &SysopShell;
    SetSessionHooks(hooks);
    SetMorePrompt(&MorePrompt);
}


