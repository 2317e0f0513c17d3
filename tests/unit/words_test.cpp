// Command words: splitting, upper-casing, the NS word and the word cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/words.h"

namespace {

// Checks how a command line is split into words and how the word NS changes the console's paging
// state. ParseWords rewrites the caller's buffer, returns the word count and sets a shared cursor,
// from which NextWord then hands out the words in order. The fixture gives the global Console
// known values before each test and clears them afterwards, so no test depends on the one before.
class WordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Values other than zero, so that a test can tell a reset from a field left alone.
        Console.PageLineCount = 5;
        Console.InactivityCheckOn = 1;
    }
    void TearDown() override {
        Console.NonStop = 0;
        Console.PagingOn = 0;
        Console.PageLineCount = 0;
        Console.InactivityCheckOn = 0;
    }
};

std::vector<std::string> ReadWords(int count) {
    std::vector<std::string> words;
    // Each word is copied into a string before the next call moves the cursor.
    for (int i = 0; i < count; ++i) words.emplace_back(NextWord());
    return words;
}

}  // namespace

TEST_F(WordsTest, EmptyTextLeavesNonStopAndPagingAlone) {
    char text[] = "";
    Console.NonStop = 1;
    Console.PagingOn = 0;
    EXPECT_EQ(ParseWords(text), 0);
    EXPECT_EQ(Console.NonStop, 1);
    EXPECT_EQ(Console.PagingOn, 0);
    EXPECT_EQ(Console.PageLineCount, 5);
    EXPECT_STREQ(NextWord(), "");
}

TEST_F(WordsTest, SplitsAndFindsNonStop) {
    struct Case {
        const char* text;
        int count;
        std::vector<std::string> words;
        bool nonStop;
    };
    // Semicolons and runs of blanks separate words. A leading blank gives an empty first word, and
    // so does a blank after a semicolon between the two, but a trailing blank adds none.
    const Case cases[] = {
        {"ns", 0, {}, true},
        {"1  2", 2, {"1", "2"}, false},
        {"a;ns;b", 2, {"A", "B"}, true},
        {"ns 5 7", 2, {"5", "7"}, true},
        {"5 7 ns", 2, {"5", "7"}, true},
        {"5 ns 7", 2, {"5", "7"}, true},
        {"nsx", 1, {"NSX"}, false},
        {"5 7 ", 2, {"5", "7"}, false},
        {" 5", 2, {"", "5"}, false},
        {"A; B", 3, {"A", "", "B"}, false},
        {"y;ns", 1, {"Y"}, true},
        {"ns ns", 1, {"NS"}, true},          // only the first NS goes
        {"n s", 2, {"N", "S"}, false},
        {"1     2   3", 3, {"1", "2", "3"}, false},
        {"go", 1, {"GO"}, false},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.text);
        Console.NonStop = c.nonStop ? 0 : 1;  // must be changed either way
        EXPECT_EQ(ParseWords(buffer), c.count) << c.text;
        EXPECT_EQ(ReadWords(c.count), c.words) << c.text;
        EXPECT_EQ(Console.NonStop, c.nonStop ? 1 : 0) << c.text;
        if (c.nonStop) {
            EXPECT_EQ(Console.PagingOn, 0) << c.text;
            EXPECT_EQ(Console.InactivityCheckOn, 0) << c.text;
        } else {
            EXPECT_EQ(Console.PagingOn, 1) << c.text;
            EXPECT_EQ(Console.PageLineCount, 0) << c.text;
        }
        // SetUp runs once per test, not per case, so the loop restores the starting values itself.
        Console.PagingOn = 0;
        Console.PageLineCount = 5;
        Console.InactivityCheckOn = 1;
    }
}

TEST_F(WordsTest, RewritesTheBufferInPlace) {
    char text[] = "ab;cd  ef ";
    EXPECT_EQ(ParseWords(text), 3);
    // Two blanks shrink to one \x01 and the trailing blank goes, so ten characters become eight.
    // The literal is split because C and E are hex digits and would join the escape.
    EXPECT_EQ(std::string(text, 8), std::string("AB\x01" "CD\x01" "EF", 8));
    EXPECT_EQ(text[8], '\0');
}

TEST_F(WordsTest, LastWordComesAgain) {
    char text[] = "A B";
    EXPECT_EQ(ParseWords(text), 2);
    // Reading past the count repeats the last word instead of giving an empty one, so callers have
    // to go by the count.
    EXPECT_EQ(ReadWords(3), (std::vector<std::string>{"A", "B", "B"}));
}

TEST_F(WordsTest, CursorCanBeSavedAroundAnInnerParse) {
    char outer[] = "one two three";
    ASSERT_EQ(ParseWords(outer), 3);
    EXPECT_STREQ(NextWord(), "ONE");
    char* saved = nullptr;
    GetWordCursor(&saved);
    // The inner parse gets its own array, so the outer words stay intact for the saved cursor,
    // which goes on at TWO.
    char inner[] = "y;ns";
    EXPECT_EQ(ParseWords(inner), 1);
    EXPECT_STREQ(NextWord(), "Y");
    SetWordCursor(saved);
    EXPECT_STREQ(NextWord(), "TWO");
    EXPECT_STREQ(NextWord(), "THREE");
}
