#pragma once
// Small USERS / USERS.INF boards in a temporary folder for the user
// database, backup and copy tests, and the fixture that resets the
// process-wide state those tests touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "console/local_screen.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door_state.h"
#include "host/node.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "host/door_user.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/memory.h"
#include "system/files.h"
#include "system/memory.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/test_support.h"
#include "userdb/layout.h"

namespace userfiles {

// staticSize counts once in a USERS.INF record, confSize once for each conference.
struct App {
    uint16_t staticSize;
    uint16_t confSize;
};

struct BoardLayout {
    uint16_t flagSetBytes = 13;      // N = 100 conferences
    uint16_t conferenceCount = 100;  // SystemConfig.ConferenceCount
    uint16_t ext = 60;               // MsgPointers entries
    uint16_t staticSize = 30;
    std::vector<App> apps;
    int users = 3;
    int infRecords = -1;              // records in USERS.INF (-1: users)
    int infCut = 0;                   // bytes cut off the end of USERS.INF
    int usersExtra = 0;               // bytes after the last USERS record

    // The formula changes above 5 bytes per set: 5 gives 2 * 5 = 10, while 13 gives 5 * 13 - 15 =
    // 50.
    uint32_t FlagArea() const {
        return flagSetBytes > 5 ? 5u * flagSetBytes - 15 : 2u * flagSetBytes;
    }
    // An app with sizes 10 and 2 on a board of 100 conferences adds 10 + 2 * 100 = 210 bytes to
    // every record.
    uint32_t TpaBytes() const {
        uint32_t n = 0;
        for (const App& a : apps) n += a.staticSize + a.confSize * conferenceCount;
        return n;
    }
    uint32_t RecordSize() const { return staticSize + FlagArea() + 4u * ext + TpaBytes(); }
    uint32_t HeaderSize() const { return 16 + 34 * static_cast<uint32_t>(apps.size()); }
};

// The shifted term keeps the pattern from repeating every 256 bytes, since 131 * 256 is 0 modulo
// 256. With salt 1, position 0 gives 29 and position 256 gives 30, so data read from the wrong
// block shows up.
inline uint8_t PatternByte(uint32_t position, uint32_t salt) {
    return static_cast<uint8_t>((position * 131u + salt * 29u + (position >> 8)) & 0xFF);
}

inline std::string MakeInf(const BoardLayout& s) {
    std::string bytes(s.HeaderSize(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    PutLe16(p, 0x1234);
    PutLe16(p + 2, s.ext);
    PutLe16(p + 4, s.staticSize);
    PutLe32(p + 6, s.FlagArea() + 4u * s.ext);
    PutLe16(p + 10, static_cast<uint16_t>(s.apps.size()));
    PutLe32(p + 12, s.RecordSize());
    for (size_t i = 0; i < s.apps.size(); ++i) {
        uint8_t* e = p + 16 + 34 * i;
        for (int k = 0; k < 17; ++k) e[k] = static_cast<uint8_t>('A' + k);
        PutLe16(e + 17, s.apps[i].staticSize);
        PutLe16(e + 19, s.apps[i].confSize);
        for (int k = 21; k < 34; ++k) e[k] = static_cast<uint8_t>(k);
    }
    const int records = s.infRecords < 0 ? s.users : s.infRecords;
    const size_t start = bytes.size();
    bytes.resize(start + static_cast<size_t>(records) * s.RecordSize());
    for (size_t i = start; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(PatternByte(static_cast<uint32_t>(i), 1));
    bytes.resize(bytes.size() - static_cast<size_t>(s.infCut));
    return bytes;
}

inline std::string MakeUsers(const BoardLayout& s) {
    std::string bytes(static_cast<size_t>(s.users) * 400 + s.usersExtra, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(PatternByte(static_cast<uint32_t>(i), 2));
    return bytes;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    // Truncation matters when a test makes several boards in one folder: a shorter file must not
    // keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text too long for the field is cut to size - 1 characters and still terminated.
inline void SetField(char* field, size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// Resets the state the user-file code touches and gives each test a folder.
class UserFilesTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tfuXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        platform::ResetSysCalls();
        platform::FailNextAllocations(0);
        platform::CloseAllHandles();
        InitAllocTables();
        savedConfig_ = SystemConfig;
        savedFlagSetBytes_ = Door.FlagSetBytes;
        SetField(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath, File("USERS"));
        SetField(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath, File("USERS.INF"));
        SetField(SystemConfig.CnamesPath, sizeof SystemConfig.CnamesPath, File("CNAMES"));
    }
    void TearDown() override {
        Console.ConsoleActive = 0;
        platform::UseScriptedKeyboard(false);
        platform::UseFakeClock(false);
        platform::SetFakeTickHook(nullptr);
        platform::ResetSysCalls();
        platform::FailNextAllocations(0);
        platform::CloseAllHandles();
        for (auto& slot : Files.HandleNames) slot[0] = '\0';
        FreeAllTracked();
        SystemConfig = savedConfig_;
        Door.FlagSetBytes = savedFlagSetBytes_;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string File(const std::string& name) const { return dir_ + "/" + name; }

    // Messages go to the local screen (23-row window, no caller, no paging),
    // read back with Screen(); the clock is the fake one, so that waits of
    // the retry policy take no time.
    void ConsoleOn() {
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        platform::UseFakeClock(true);
        platform::FakeSetDateTime({2024, 5, 6, 12, 0, 0, 0});
        Call.SessionKind = 0;
        InitVideo();
        SetWindowRows(23);
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
        Console.ConsoleActive = 1;
        Console.OutputAborted = 0;
        Console.PagingOn = 0;
        Console.NonStop = 1;
    }
    // Rows 0 to 22 are the 23 rows of the window set in ConsoleOn.
    static std::string Screen() { return ScreenText(0, 22); }

    // Writes the two user files of `layout` and sets Door.FlagSetBytes and the
    // conference count to match.
    void MakeBoard(const BoardLayout& layout) {
        layout_ = layout;
        Door.FlagSetBytes = layout.flagSetBytes;
        SystemConfig.ConferenceCount = layout.conferenceCount;
        SystemConfig.HighestConference = static_cast<uint16_t>(layout.conferenceCount - 1);
        inf_ = MakeInf(layout);
        users_ = MakeUsers(layout);
        ASSERT_TRUE(WriteBytes(File("USERS.INF"), inf_));
        ASSERT_TRUE(WriteBytes(File("USERS"), users_));
    }

    // Runs f, which must end the program; returns the status it asked for.
    int EndStatus(const std::function<void()>& f) {
        // The guard must exist before f runs and outlive it. The end then arrives as a
        // ProgramEnded exception, which also destroys the locals of f on its way out.
        CatchProgramEnd guard;
        try {
            f();
        } catch (const ProgramEnded& e) {
            return e.status;
        }
        // Reached when f returns normally, so -1 tells a test that the program did not end.
        return -1;
    }

    std::string dir_;
    BoardLayout layout_;
    // The bytes as MakeBoard wrote them, kept for comparing with the files after the code has run.
    std::string inf_;
    std::string users_;
    SystemConfigRecord savedConfig_ = {};
    uint16_t savedFlagSetBytes_ = 0;
};

}  // namespace userfiles
