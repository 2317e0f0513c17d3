// The caller log: line building, the path and the open/align/write cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/caller_log.h"
#include "host/config.h"

namespace {

std::string Line(const char* text, int indent) {
    uint8_t line[64];
    BuildCallerLogLine(text, indent, line);
    return std::string(reinterpret_cast<char*>(line), 64);
}

class CallerLogTest : public ::testing::Test {
protected:
    void TearDown() override { SystemConfig = {}; }
};

TEST_F(CallerLogTest, PlainAndIndentedLinesOfSeventyCharacters) {
    std::string seventy;
    for (int i = 0; i < 70; i++) seventy += static_cast<char>('A' + i % 26);
    EXPECT_EQ(Line(seventy.c_str(), 0), seventy.substr(0, 62) + "\r\n");
    EXPECT_EQ(Line(seventy.c_str(), 1), "      " + seventy.substr(0, 56) + "\r\n");
}

TEST_F(CallerLogTest, ShortAndEmptyTextsArePadded) {
    EXPECT_EQ(Line("", 0), std::string(62, ' ') + "\r\n");
    EXPECT_EQ(Line("", 1), std::string(62, ' ') + "\r\n");
    EXPECT_EQ(Line("FLOW TIMEOUT", 1), "      FLOW TIMEOUT" + std::string(44, ' ') + "\r\n");
}

TEST_F(CallerLogTest, PathGetsTheNodeNumberOnAMultiNodeBoard) {
    char path[80];
    strcpy(SystemConfig.CallerLogPath, "C:\\BBS\\CALLER");
    SystemConfig.NodeNumber = 3;
    SystemConfig.MultiNode = 0;
    CallerLogFilePath(path);
    EXPECT_STREQ(path, "C:\\BBS\\CALLER");
    SystemConfig.MultiNode = 1;
    CallerLogFilePath(path);
    EXPECT_STREQ(path, "C:\\BBS\\CALLER3");
}

}  // namespace
