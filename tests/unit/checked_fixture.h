#pragma once
// Shared set-up for the file, buffered-file, error-log and timer tests: a
// scratch folder mapped as drive T:, the fake clock, a scripted keyboard, a
// caller log and a prompt file in the folder, and every process-wide value
// these modules touch put back to its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "host/prompts.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/file_errors.h"
#include "system/files.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/reset_state.h"
#include "tests/unit/test_support.h"

class CheckedFixture : public ::testing::Test {
protected:
    std::string dir;  // the scratch folder, drive T:

    void SetUp() override {
        char name[] = "/tmp/tfckXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        setenv("DOSDRIVE_T", dir.c_str(), 1);

        ResetAll();
        platform::UseFakeClock(true);
        platform::FakeSetDateTime({2024, 3, 1, 12, 0, 0, 0});
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        InitVideo();
        ClearWholeScreen();
        SetCursor(0, 0);
        Console.ConsoleActive = 1;
    }

    void TearDown() override {
        ResetAll();
        platform::UseFakeClock(false);
        platform::UseScriptedKeyboard(false);
        std::filesystem::remove_all(dir);
        unsetenv("DOSDRIVE_T");
    }

    static void ResetAll() { ResetProcessState(); }

    // The Linux path of a file in the scratch folder.
    std::string Host(const std::string& file) const { return dir + "/" + file; }

    void WriteFile(const std::string& file, const std::string& bytes) const {
        std::ofstream out(Host(file), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string ReadFile(const std::string& file) const {
        std::ifstream in(Host(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A caller log in the scratch folder, open for the reports.
    void OpenLog() {
        std::string path = "T:\\CALLER";
        std::strncpy(SystemConfig.CallerLogPath, path.c_str(), sizeof SystemConfig.CallerLogPath - 1);
        SystemConfig.MultiNode = 0;
        SystemConfig.CommitCallerLog = 0;
        OpenCallerLog();
        ASSERT_NE(Door.CallerLogHandle, 0);
    }

    // The texts of the caller-log lines, trailing blanks dropped (each line
    // is 62 characters and CR LF; indented notes start after 6 blanks).
    // The log's entries: a line indented by 8 blanks goes on the entry
    // before it (it was broken at a blank).
    std::vector<std::string> LogLines() const {
        std::string bytes = ReadFile("CALLER");
        std::vector<std::string> lines;
        for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64) {
            std::string line = bytes.substr(at, 62);
            line.erase(line.find_last_not_of(' ') + 1);
            if (!lines.empty() && line.rfind("        ", 0) == 0) {
                lines.back() += " " + line.substr(8);
                continue;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // An indented caller-log line as it is stored: 56 characters of text.
    // An indented entry as LogLines gives it: whole.
    static std::string Indented(const std::string& text) {
        std::string line = "      " + text;
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }

    // A prompt file of the right version with the given records, opened.
    void OpenPrompts(const std::vector<std::pair<int, std::string>>& records) {
        std::string bytes(616 * 80, ' ');
        auto put = [&](int n, const std::string& text) {
            std::string record = text.substr(0, 80);
            bytes.replace(static_cast<std::size_t>(n) * 80, record.size(), record);
        };
        put(0, "0VLDTEXT 14.5");
        for (const auto& [n, text] : records) put(n, text);
        WriteFile("VLDTEXT", bytes);
        std::strncpy(SystemConfig.PromptTextDir, "T:\\", sizeof SystemConfig.PromptTextDir - 1);
        OpenPromptFile("");
        ASSERT_GT(Door.PromptHandle, 0);
    }

    // The screen's text without the blank rows at its end.
    static std::string Screen() {
        std::string text = ScreenText();
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    }

    static int CountOf(const std::string& text, const std::string& piece) {
        int n = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    }
};
