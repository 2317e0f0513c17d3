// Fuzz target: the prompt text file VLDTEXT and the display options of
// ShowPrompt. The input gives the first records and the file's length; the
// rest of the file is blank records.
//
// What must hold, whatever the bytes:
// - the file is refused (the run ends) exactly when record 0's text lacks
//   "14.5" or the file is shorter than 49280 bytes;
// - every prompt read has an attribute of the colour table, a text ended
//   within 79 characters, and is the record as the file describes it: the
//   text up to a NUL, trailing blanks removed, "~" made a blank, the first
//   "@OPTEXT@" replaced when the result still fits 79 characters; prompts
//   17 and 19 are their fixed texts in attribute 0Eh;
// - ShowPrompt writes the caller log exactly when the options ask for it
//   (0100h indented, else 0200h plain), one line holding the prompt's text.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/session.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/prompts.h"
#include "platform/files.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

std::string folder;
constexpr int kRecords = 616;

// The text of record `record` (80 bytes) as a prompt shows it.
std::string Expected(int number, const std::string& record, uint8_t* attribute) {
    if (number == 17 || number == 19) {
        *attribute = 0x0E;
        return number == 17 ? "Local Download Path" : "Local Upload Path or Filename";
    }
    static const uint8_t kColours[10] = {0x00, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F, 0x03, 0x00};
    const uint8_t code = static_cast<uint8_t>(record[0]);
    *attribute = code >= '0' && code <= '9' ? kColours[code - '0'] : 0;
    std::string text = record.substr(1);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (char& c : text)
        if (c == '~') c = ' ';
    const size_t at = text.find("@OPTEXT@");
    if (at != std::string::npos) {
        std::string replaced = text;
        replaced.replace(at, 8, Call.OpText);
        if (replaced.size() <= 79) text = replaced;
    }
    return text;
}

std::string LogLine(const std::string& text, bool indent) {
    std::string line = indent ? "      " + text.substr(0, 56) : text.substr(0, 62);
    line.resize(62, ' ');
    return line + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    folder = fuzz::MakeScratchFolder();
    std::snprintf(SystemConfig.PromptTextDir, sizeof SystemConfig.PromptTextDir, "%s/", folder.c_str());
    std::snprintf(SystemConfig.CallerLogPath, sizeof SystemConfig.CallerLogPath, "%s/CALLER", folder.c_str());
    std::strcpy(Call.OpText, "C:\\FILES\\NEWS.ZIP");
    return 0;
}

// Input: the display options (2 bytes, little-endian), the prompt to show
// (2 bytes, taken modulo 616), the file's length (a byte: 0 the full 616
// records, n > 0 a file n bytes short of them, or n - 128 bytes longer from
// 128 on), then the first records of the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int options = data[0] | (data[1] << 8);
    const int shown = (data[2] | (data[3] << 8)) % kRecords;
    const int adjust = data[4] == 0 ? 0 : data[4] < 128 ? -data[4] : data[4] - 128;
    std::string file(reinterpret_cast<const char*>(data) + 5, size - 5);
    const size_t length = static_cast<size_t>(kRecords * 80 + adjust);
    if (file.size() > length) file.resize(length);
    file.resize(length, ' ');
    fuzz::WriteWhole(folder + "/VLDTEXT", file.data(), file.size());

    ClosePromptFile();
    bool refused = false;
    {
        CatchProgramEnd guard;
        try {
            OpenPromptFile("");
        } catch (const ProgramEnded&) {
            refused = true;
        }
    }
    const bool version = file.substr(1, 79).find("14.5") != std::string::npos;
    fuzz::Require(refused == !(version && length >= 49280), "the prompt file was refused or taken against the rules");
    if (refused) {
        platform::CloseAllHandles();
        Door.PromptHandle = 0;
        FreeAllTracked();
        return 0;
    }

    const int inputRecords = static_cast<int>((size - 5 + 79) / 80);
    for (int n = 0; n <= inputRecords && n < kRecords; ++n) {
        char buffer[81];
        ReadPrompt(n, buffer);
        uint8_t attribute = 0;
        const std::string expected = Expected(n, file.substr(static_cast<size_t>(n) * 80, 80), &attribute);
        fuzz::Require(std::memchr(buffer + 1, 0, 80) != nullptr, "a prompt's text runs past its record");
        fuzz::Require(static_cast<uint8_t>(buffer[0]) == attribute, "a prompt's attribute is not its colour's");
        fuzz::Require(expected == buffer + 1, "a prompt's text is not its record's");
    }

    fuzz::WriteWhole(folder + "/CALLER", "", 0);
    OpenCallerLog();
    uint8_t attribute = 0;
    const std::string text = Expected(shown, file.substr(static_cast<size_t>(shown) * 80, 80), &attribute);
    // A More prompt among the codes waits for a key: Enter answers it.
    platform::ClearScriptedKeys();
    for (int i = 0; i < 64; ++i) platform::ScriptKey('\r');
    {
        CatchProgramEnd guard;
        try {
            ShowPrompt(shown, options);
        } catch (const ProgramEnded&) {
            fuzz::Require(false, "showing a prompt ended the program");
        }
    }
    CloseCallerLog();
    // A text that shows a file or holds codes may write lines of its own.
    const size_t first = text.find_first_not_of(' ');
    if ((first == std::string::npos || text[first] != '%') && text.find('@') == std::string::npos) {
        const std::string log = fuzz::ReadWhole(folder + "/CALLER");
        const std::string line = (options & 0x0100) ? LogLine(text, true) : (options & 0x0200) ? LogLine(text, false) : "";
        fuzz::Require(log == line, "the caller log is not what the options ask for");
    }
    ClosePromptFile();
    platform::CloseAllHandles();
    FreeAllTracked();
    return 0;
}
