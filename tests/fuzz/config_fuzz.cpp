// Fuzz target: the system configuration file VELDARA.DAT, arbitrary bytes
// read by ReadSystemConfig.
//
// What must hold, whatever the bytes:
// - the file is refused (the run ends) exactly when its first line, as
//   kept, lacks "14.5";
// - every text field ends within its width, ComPort within 4 characters,
//   the booleans are 0 or 1, NumberOrEight is never 0 and ConferenceCount is
//   HighestConference + 1 in 16 bits;
// - the values are those of the file's lines, found here by a line reader
//   of its own: lines end at CR LF, CR or LF, a Ctrl-Z ends the file, a
//   line of 2047 characters or more comes in pieces of 2047; a text keeps
//   what comes before a NUL, less trailing blanks, cut to its width; a
//   number is the decimal value of the first 9 characters of its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/door.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

std::string path;

std::vector<std::string> Lines(std::string bytes) {
    const size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t stop = bytes.find_first_of("\r\n", at);
        const bool ended = stop != std::string::npos;
        if (!ended) stop = bytes.size();
        std::string line = bytes.substr(at, stop - at);
        while (line.size() >= 2047) {
            lines.push_back(line.substr(0, 2047));
            line.erase(0, 2047);
        }
        if (ended || !line.empty()) lines.push_back(line);
        at = stop;
        if (ended) at += (bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n') ? 2 : 1;
    }
    return lines;
}

// Line n (from 1) as a text field of `width` bytes.
std::string Text(const std::vector<std::string>& lines, size_t n, size_t width) {
    if (n > lines.size()) return "";
    std::string text = lines[n - 1].substr(0, lines[n - 1].find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.substr(0, width - 1);
}
int32_t Number(const std::vector<std::string>& lines, size_t n) {
    return static_cast<int32_t>(std::strtol(Text(lines, n, 10).c_str(), nullptr, 10));
}
uint8_t Boolean(const std::vector<std::string>& lines, size_t n) {
    return (Number(lines, n) & 0xFFFF) == 0xFFFF ? 1 : 0;
}

template <size_t N>
void RequireText(const char (&field)[N], const std::string& expected, const char* what) {
    fuzz::Require(std::memchr(field, 0, N) != nullptr, what);
    fuzz::Require(expected == field, what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    path = fuzz::MakeScratchFolder() + "/VELDARA.DAT";
    Door.ConfigFilePath = path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::WriteWhole(path, bytes.data(), bytes.size());
    SystemConfig = {};
    bool refused = false;
    {
        CatchProgramEnd guard;
        try {
            ReadSystemConfig();
        } catch (const ProgramEnded&) {
            refused = true;
        }
    }
    platform::CloseAllHandles();
    FreeAllTracked();
    const std::vector<std::string> lines = Lines(bytes);
    const SystemConfigRecord& c = SystemConfig;
    const bool version = Text(lines, 1, sizeof c.Version).find("14.5") != std::string::npos;
    fuzz::Require(refused == !version, "the file was refused or taken against its first line");
    if (refused) return 0;

    RequireText(c.Version, Text(lines, 1, sizeof c.Version), "Version is not line 1");
    RequireText(c.SysopName, Text(lines, 2, sizeof c.SysopName), "SysopName is not line 2");
    RequireText(c.PromptTextDir, Text(lines, 27, sizeof c.PromptTextDir), "PromptTextDir is not line 27");
    RequireText(c.UsersPath, Text(lines, 29, sizeof c.UsersPath), "UsersPath is not line 29");
    RequireText(c.CallerLogPath, Text(lines, 30, sizeof c.CallerLogPath), "CallerLogPath is not line 30");
    RequireText(c.CnamesPath, Text(lines, 31, sizeof c.CnamesPath), "CnamesPath is not line 31");
    RequireText(c.ComPort, Text(lines, 52, sizeof c.ComPort).substr(0, 4), "ComPort is not line 52 cut to 4");
    RequireText(c.BoardName, Text(lines, 94, sizeof c.BoardName), "BoardName is not line 94");
    std::string line96 = Text(lines, 96, sizeof c.ExtensionWithoutDots);
    line96.erase(0, line96.find_first_not_of('.') == std::string::npos ? line96.size() : line96.find_first_not_of('.'));
    RequireText(c.ExtensionWithoutDots, line96, "ExtensionWithoutDots is not line 96 without its leading dots");
    RequireText(c.EventTime, Text(lines, 113, sizeof c.EventTime), "EventTime is not line 113");
    RequireText(c.UsersInfPath, Text(lines, 180, sizeof c.UsersInfPath), "UsersInfPath is not line 180");
    RequireText(c.SysopStart, Text(lines, 189, sizeof c.SysopStart), "SysopStart is not line 189");
    RequireText(c.SysopEnd, Text(lines, 190, sizeof c.SysopEnd), "SysopEnd is not line 190");

    fuzz::Require(c.SysopUsesRealName == Boolean(lines, 4), "SysopUsesRealName is not line 4");
    fuzz::Require(c.AllowHighAscii == Boolean(lines, 71), "AllowHighAscii is not line 71");
    fuzz::Require(c.MultiNode == Boolean(lines, 90), "MultiNode is not line 90");
    fuzz::Require(c.AllowDosShell == Boolean(lines, 167), "AllowDosShell is not line 167");
    for (uint8_t b : {c.SysopUsesRealName, c.DisableCtsRts, c.AllowHighAscii, c.OutOfFileHandles, c.AllowSnowCheck,
                      c.SubscriptionMode, c.MultiNode, c.EventActive, c.NodeFileFlag, c.AllowDosShell,
                      c.CommitCallerLog, c.ShareIrq})
        fuzz::Require(b == 0 || b == 1, "a boolean other than 0 or 1");
    const char letter = (Number(lines, 87) & 0xFFFF) == 0xFFFF ? 'Y' : (Number(lines, 87) & 0xFFFF) == 1 ? 'A' : 'N';
    fuzz::Require(c.YesAutoNoLetter == letter, "YesAutoNoLetter is not the letter of line 87");
    fuzz::Require(c.KeyboardTimeout == static_cast<uint8_t>(Number(lines, 89)), "KeyboardTimeout is not line 89");
    fuzz::Require(c.NodeNumber == static_cast<uint16_t>(Number(lines, 91)), "NodeNumber is not line 91");
    fuzz::Require(c.FileRetrySeconds == static_cast<uint8_t>(Number(lines, 92)), "FileRetrySeconds is not line 92");
    fuzz::Require(c.HighestConference == static_cast<uint16_t>(Number(lines, 108)), "HighestConference is not line 108");
    fuzz::Require(c.ConferenceCount == static_cast<uint16_t>(c.HighestConference + 1),
                  "ConferenceCount is not HighestConference + 1");
    const uint8_t line198 = static_cast<uint8_t>(Number(lines, 198));
    fuzz::Require(c.NumberOrEight == (line198 == 0 ? 8 : line198), "NumberOrEight is not line 198 (0 read as 8)");
    if (std::strcmp(c.ComPort, "COM1") != 0 && std::strcmp(c.ComPort, "COM2") != 0) {
        uint16_t hex = 0;
        for (char ch : Text(lines, 159, 10)) {
            const int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            if (digit >= 0) hex = static_cast<uint16_t>(hex * 16 + digit);
        }
        fuzz::Require(c.ComBase == hex, "ComBase is not the hexadecimal value of line 159");
    } else {
        fuzz::Require(c.ComBase == (c.ComPort[3] == '1' ? 0x3F8 : 0x2F8), "COM1 or COM2 without its base");
    }
    return 0;
}
