// The prompt text file: record tidying, the version and length checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config.h"
#include "host/prompts.h"

namespace {

// A raw 80-byte record: colour code, then the text padded with blanks.
void RawRecord(char* buffer81, char colour, const char* text) {
    memset(buffer81, ' ', 80);
    buffer81[80] = 'Z';  // tidying must terminate at 80
    buffer81[0] = colour;
    memcpy(buffer81 + 1, text, strnlen(text, 79));
}

class PromptsTest : public ::testing::Test {
protected:
    void TearDown() override {
        SystemConfig = {};
        OpText[0] = 0;
    }
};

TEST_F(PromptsTest, ColourCodesBecomeAttributes) {
    const uint8_t expected[10] = {0, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F, 0x03, 0};
    for (int code = 0; code < 10; code++) {
        char buffer[81];
        RawRecord(buffer, static_cast<char>('0' + code), "x");
        TidyPromptRecord(100, buffer);
        EXPECT_EQ(static_cast<uint8_t>(buffer[0]), expected[code]) << code;
    }
}

TEST_F(PromptsTest, TildesBecomeBlanksAndTrailingBlanksGo) {
    char buffer[81];
    RawRecord(buffer, '3', "Hello~there");
    TidyPromptRecord(100, buffer);
    EXPECT_EQ(buffer[0], 0x0E);
    EXPECT_STREQ(buffer + 1, "Hello there");
    RawRecord(buffer, '1', "End~~");
    TidyPromptRecord(100, buffer);
    EXPECT_STREQ(buffer + 1, "End  ");
}

TEST_F(PromptsTest, FullRecordIsCutAt79Characters) {
    char buffer[81];
    RawRecord(buffer, '1', std::string(79, 'A').c_str());
    TidyPromptRecord(100, buffer);
    EXPECT_EQ(strlen(buffer + 1), 79u);
}

TEST_F(PromptsTest, Prompts17And19AreFixed) {
    char buffer[81];
    RawRecord(buffer, '1', "whatever the file holds");
    TidyPromptRecord(17, buffer);
    EXPECT_EQ(buffer[0], 0x0E);
    EXPECT_STREQ(buffer + 1, "Local Download Path");
    RawRecord(buffer, '0', "");
    TidyPromptRecord(19, buffer);
    EXPECT_EQ(buffer[0], 0x0E);
    EXPECT_STREQ(buffer + 1, "Local Upload Path or Filename");
}

TEST_F(PromptsTest, VersionAndLengthChecks) {
    uint8_t record[80];
    memset(record, ' ', sizeof record);
    memcpy(record + 1, "VELDARA 14.5 TEXT", 17);
    EXPECT_EQ(CheckPromptFile(record, 49280), 0);
    EXPECT_EQ(CheckPromptFile(record, 49279), 2);
    memcpy(record + 1, "VELDARA 14.4 TEXT", 17);
    EXPECT_EQ(CheckPromptFile(record, 49280), 1);
    // The version at the very end of the text is seen; in the colour byte it is not.
    memset(record, ' ', sizeof record);
    memcpy(record + 76, "14.5", 4);
    EXPECT_EQ(CheckPromptFile(record, 60000), 0);
    memset(record, ' ', sizeof record);
    memcpy(record, "14.5", 4);
    EXPECT_EQ(CheckPromptFile(record, 60000), 1);
}

TEST_F(PromptsTest, PathIsDirectoryVldtextAndLanguage) {
    char path[80];
    strcpy(SystemConfig.PromptTextDir, "C:\\BBS\\GEN\\");
    PromptFilePath(path, "");
    EXPECT_STREQ(path, "C:\\BBS\\GEN\\VLDTEXT");
    PromptFilePath(path, ".FRE");
    EXPECT_STREQ(path, "C:\\BBS\\GEN\\VLDTEXT.FRE");
}

TEST_F(PromptsTest, ReadWithoutAFileGivesAnEmptyPrompt) {
    ASSERT_EQ(PromptHandle, 0);
    char buffer[81];
    memset(buffer, 'x', sizeof buffer);
    ReadPrompt(196, buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_STREQ(buffer + 1, "");
}

}  // namespace
