// VELDARA.DAT: 198 positional lines read in order into SystemConfig.
#include "host/config.h"

#include <cstring>
#include <string>

#include "host/way_out.h"
#include "platform/files.h"
#include "system/buffered.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// The checked operations' attempts before the long wait, in whole seconds:
// seven waits of 4 ticks, the report's pause and one wait of 18 ticks.
constexpr int kFirstAttemptsSeconds = 3;

// Lines whose values this program does not use are still consumed in order,
// since every later line is found by its position.
void SkipText(int width, int count = 1) {
    char scratch[100];
    for (int i = 0; i < count; i++) ReadConfigText(scratch, width);
}
// Each value is parsed and thrown away; what matters is that every call moves Door.ConfigFile on
// by one line. A count that is one too high or too low shifts every later setting onto its
// neighbour's value.
void SkipNumbers(int count) {
    for (int i = 0; i < count; i++) ReadConfigInteger();
}
// Uses up one line per switch, just as SkipNumbers does per number. The separate name keeps the
// lists below in step with the kind of value that stands on each line.
void SkipBooleans(int count) {
    for (int i = 0; i < count; i++) ReadConfigBoolean();
}

// Keeps the low eight bits and does not clamp, so 300 becomes 44 and -1 becomes 255.
uint8_t Low8(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

}  // namespace

// Reads the next line of Door.ConfigFile into a field of `width` bytes and returns 0, or -1 at a
// failed read. The readers below ignore the result, so a failed read must still leave a usable
// field: it becomes an empty string.
int ReadConfigText(char* field, int width) {
    // The line is read into a large buffer and cut afterwards, so a value longer than its field
    // still uses up one line and the count of positions stays right.
    char line[2048];
    if (BufferedReadLine(line, sizeof line, &Door.ConfigFile) == -1) {
        if (width > 0) field[0] = 0;
        return -1;
    }
    // Blanks are stripped before the copy, so padding at the end of a line never takes up room in
    // a narrow field. Leading blanks are kept.
    StripTrailing(line, ' ');
    if (width > 0) BoundedCopy(field, line, static_cast<unsigned>(width));
    return 0;
}

// Goes through ReadConfigText with room for nine characters and the NUL. When the read fails,
// DecimalValue is given an empty string and not leftover stack bytes.
int32_t ReadConfigInteger() {
    char text[10];
    ReadConfigText(text, sizeof text);
    return DecimalValue(text);
}

// Yes is written as -1, whose low sixteen bits are 0xFFFF. Any other number counts as no, even 1:
// the text -1 gives 1, while 0 and 1 both give 0.
int ReadConfigBoolean() { return Low16(ReadConfigInteger()) == 0xFFFF ? 1 : 0; }

// For values written in hexadecimal: the text 3E8 is the port base 0x3E8, where ReadConfigInteger
// would take it for a decimal number.
uint16_t ReadConfigHex() {
    char text[10];
    ReadConfigText(text, sizeof text);
    return ParseHex(text);
}

namespace {

// Lines 2 to 51: the sysop, the prompt folder and the board's file paths.
void ReadSysopAndPaths(SystemConfigRecord& c) {
    // The numbers at the ends of these lines are positions in the file. A value that comes into
    // use must be taken out of the skip around it, and the remaining counts must still add up to
    // the same positions.
    ReadConfigText(c.SysopName, sizeof c.SysopName);              // 2
    SkipText(14);                                                 // 3
    c.SysopUsesRealName = static_cast<uint8_t>(ReadConfigBoolean());  // 4
    SkipBooleans(1);                                              // 5
    SkipNumbers(18);                                              // 6-23
    SkipText(32, 3);                                              // 24-26
    // Start-up joins VLDTEXT straight onto this text, so the value has to end in its own
    // separator. An empty value stands for the folder that relative paths start from.
    ReadConfigText(c.PromptTextDir, sizeof c.PromptTextDir);      // 27
    SkipText(32);                                                 // 28
    ReadConfigText(c.UsersPath, sizeof c.UsersPath);              // 29
    ReadConfigText(c.CallerLogPath, sizeof c.CallerLogPath);      // 30
    ReadConfigText(c.CnamesPath, sizeof c.CnamesPath);            // 31
    SkipText(32, 19);                                             // 32-50
    SkipNumbers(1);                                               // 51
}

// Lines 52 to 93: the COM port, the switches, the keyboard time-out and the node.
void ReadPortAndSwitches(SystemConfigRecord& c) {
    ReadConfigText(c.ComPort, sizeof c.ComPort);                  // 52
    c.ComPort[4] = 0;
    SkipNumbers(1);                                               // 53
    SkipBooleans(1);                                              // 54
    SkipText(42);                                                 // 55
    SkipText(32);                                                 // 56
    c.DisableCtsRts = static_cast<uint8_t>(ReadConfigBoolean());  // 57
    SkipBooleans(8);                                              // 58-65
    SkipText(6, 2);                                               // 66-67
    SkipBooleans(3);                                              // 68-70
    c.AllowHighAscii = static_cast<uint8_t>(ReadConfigBoolean()); // 71
    SkipBooleans(6);                                              // 72-77
    c.OutOfFileHandles = static_cast<uint8_t>(ReadConfigBoolean());  // 78
    SkipBooleans(1);                                              // 79
    c.AllowSnowCheck = static_cast<uint8_t>(ReadConfigBoolean()); // 80
    c.SubscriptionMode = static_cast<uint8_t>(ReadConfigBoolean());  // 81
    SkipBooleans(5);                                              // 82-86
    {
        // This line has three answers, so ReadConfigBoolean will not do: -1 gives 'Y', 1 gives
        // 'A', and 0 or any other number gives 'N'.
        uint16_t letter = Low16(ReadConfigInteger());             // 87
        c.YesAutoNoLetter = letter == 0xFFFF ? 'Y' : letter == 1 ? 'A' : 'N';
    }
    SkipBooleans(1);                                              // 88
    // Whole minutes, at most 255. Start-up multiplies them by 1092 ticks, so 60 minutes give 65520
    // and still fit sixteen bits, while 61 give 66612 and are held at 65535.
    c.KeyboardTimeout = Low8(ReadConfigInteger());                // 89
    c.MultiNode = static_cast<uint8_t>(ReadConfigBoolean());      // 90
    c.NodeNumber = Low16(ReadConfigInteger());                    // 91
    // Seconds of the long wait for a busy file. ReadSystemConfig adds them to the first attempts
    // to set the limit for lock calls, so this line must be read before that step.
    c.FileRetrySeconds = Low8(ReadConfigInteger());               // 92
    SkipNumbers(1);                                               // 93
}

// Lines 94 to 120: the board's name, the conferences, the colours, the event and the printer.
void ReadBoardAndEvent(SystemConfigRecord& c) {
    ReadConfigText(c.BoardName, sizeof c.BoardName);              // 94
    SkipText(32);                                                 // 95
    ReadConfigText(c.ExtensionWithoutDots, sizeof c.ExtensionWithoutDots);  // 96
    // The extension is kept without its leading dots, whichever way the board wrote it: .ABC and
    // ABC both end as ABC.
    StripLeading(c.ExtensionWithoutDots, '.');
    SkipText(62, 10);                                             // 97-106
    SkipText(100);                                                // 107
    c.HighestConference = Low16(ReadConfigInteger());             // 108
    // Conferences are numbered from 0, so a highest number of 9 means 10 conferences.
    c.ConferenceCount = static_cast<uint16_t>(c.HighestConference + 1);
    SkipNumbers(1);                                               // 109
    c.DefaultColourNumber = Low8(ReadConfigInteger());            // 110
    // Kept as a number and not read as a switch, because start-up adds the bright bit only when
    // the value is exactly 1.
    c.DefaultColourBright = Low8(ReadConfigInteger());            // 111
    c.EventActive = static_cast<uint8_t>(ReadConfigBoolean());    // 112
    ReadConfigText(c.EventTime, sizeof c.EventTime);              // 113
    SkipNumbers(1);                                               // 114
    SkipBooleans(1);                                              // 115
    c.NodeFileFlag = static_cast<uint8_t>(ReadConfigBoolean());   // 116
    SkipNumbers(1);                                               // 117
    SkipBooleans(1);                                              // 118
    c.PrinterPort = Low8(ReadConfigInteger());                    // 119
    SkipNumbers(1);                                               // 120
}

// Lines 121 to 198: the hang-up delay, the port's IRQ and base, the shell, USERS.INF and the sysop's hours.
void ReadPortDetailsAndHours(SystemConfigRecord& c) {
    SkipNumbers(33);                                              // 121-153
    SkipText(32);                                                 // 154
    SkipNumbers(1);                                               // 155
    c.HangupDelay = Low16(ReadConfigInteger());                   // 156
    SkipNumbers(1);                                               // 157
    // The IRQ and the base are read for every port, since their lines must be used up even when
    // the fixed values below replace them.
    c.ComIrq = Low8(ReadConfigInteger());                         // 158
    c.ComBase = ReadConfigHex();                                  // 159
    SkipBooleans(1);                                              // 160
    if (strcmp(c.ComPort, "COM1") == 0) {
        c.ComIrq = 4;
        c.ComBase = 0x3F8;
    } else if (strcmp(c.ComPort, "COM2") == 0) {
        c.ComIrq = 3;
        c.ComBase = 0x2F8;
    }
    SkipNumbers(1);                                               // 161
    SkipBooleans(2);                                              // 162-163
    SkipNumbers(1);                                               // 164
    SkipBooleans(2);                                              // 165-166
    c.AllowDosShell = static_cast<uint8_t>(ReadConfigBoolean());  // 167
    c.CommitCallerLog = static_cast<uint8_t>(ReadConfigBoolean());  // 168
    SkipNumbers(3);                                               // 169-171
    SkipNumbers(1);                                               // 172
    SkipNumbers(1);                                               // 173
    SkipNumbers(1);                                               // 174
    c.ShareIrq = static_cast<uint8_t>(ReadConfigBoolean());       // 175
    SkipBooleans(1);                                              // 176
    SkipNumbers(1);                                               // 177
    SkipBooleans(1);                                              // 178
    SkipText(32);                                                 // 179
    ReadConfigText(c.UsersInfPath, sizeof c.UsersInfPath);        // 180
    SkipBooleans(1);                                              // 181
    SkipNumbers(1);                                               // 182
    SkipBooleans(1);                                              // 183
    SkipNumbers(2);                                               // 184-185
    SkipText(9);                                                  // 186
    SkipBooleans(2);                                              // 187-188
    ReadConfigText(c.SysopStart, sizeof c.SysopStart);            // 189
    ReadConfigText(c.SysopEnd, sizeof c.SysopEnd);                // 190
    SkipBooleans(7);                                              // 191-197
    c.NumberOrEight = Low8(ReadConfigInteger());                  // 198
    // Zero means the value was left unset, and 8 takes its place. The test comes after the cut to
    // eight bits, so 256 ends as 8 too.
    if (c.NumberOrEight == 0) c.NumberOrEight = 8;
}

}  // namespace

// Port 0 means no printer, which is also what OpenPrinter tests before it tries to open one.
void ForgetPrinterPort() { SystemConfig.PrinterPort = 0; }

// Must be called before the console's call checks start, because the tick count is worked out from
// this field only once. Start-up does not call it for 0, so the board's own time-out then stands.
void SetKeyboardTimeout(uint8_t minutes) { SystemConfig.KeyboardTimeout = minutes; }

void NoteOutOfFileHandles() { SystemConfig.OutOfFileHandles = 1; }

// Fills SystemConfig from top to bottom through one shared file position, Door.ConfigFile. The
// code after each FatalExit relies on that call not coming back.
void ReadSystemConfig() {
    SystemConfigRecord& c = SystemConfig;
    // Opened for reading and without denying others, so that other nodes can have the same file
    // open.
    if (BufferedOpen(Door.ConfigFilePath, kOpenRead | kDenyNone, &Door.ConfigFile) == -1) {
        Door.ConfigFile = {};
        FatalExit(("Unable to open VELDARA.DAT (" + platform::ShownPath(Door.ConfigFilePath) + ")").c_str());
    }
    ReadConfigText(c.Version, sizeof c.Version);                  // 1
    // The version is checked before any setting is read, since a file of another version may hold
    // other values at the same positions. The number may stand anywhere within the first line.
    if (strstr(c.Version, "14.5") == nullptr) {
        BufferedClose(&Door.ConfigFile);
        FatalExit("Wrong version of VELDARA.DAT file");
    }
    // The four readers must run in this order, because each one starts at the line where the one
    // before it stopped.
    ReadSysopAndPaths(c);
    ReadPortAndSwitches(c);
    ReadBoardAndEvent(c);
    ReadPortDetailsAndHours(c);
    BufferedClose(&Door.ConfigFile);
    // A lock call that the file system never answers ends the run after as
    // long as a lock that never comes free would: the attempts before the
    // long wait (about three seconds) and the long wait itself.
    platform::SetUnansweredLockLimit(kFirstAttemptsSeconds + c.FileRetrySeconds);
}
