// Value helpers: dates both ways, clock times, text handling, hexadecimal,
// thousands, names, decimal conversion, the printer status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "system/values.h"
#include "tests/fakes/fake_clock.h"

// Runs the value helpers on tables of inputs and expected results, and on single calls where one
// input is enough. Dates are 16-bit day numbers, with 1 for January 1, 1900 and 0 for no date, and
// the date tests take them to text and back. Tests of the current time switch on a fake clock, set
// it, read it through the helpers and switch it off again. Helpers that edit text in place work on
// a local array that the input is copied into first.
TEST(Values, ParseDateExamples) {
    struct Case {
        const char* text;
        uint16_t day;
    };
    // Two-digit years count from 1900, which has no February 29: 01-01-90 is 90 * 365 days, plus
    // 22 leap days, plus 1, giving 32873. A four-digit year is cut to its first two digits, so
    // 1999 reads as 1919.
    const Case cases[] = {
        {"01-01-90", 32873},
        {"06-15-92", 33769},
        {"12-31-1999", 7304},  // fields 12, 31, 19
        {"061592", 33769},     // six digits read like MM-DD-YY
        {"6/15/92", 33769},
        {"01-01-00", 1},
        {"00-00-00", 0},
        {"", 0},
        {"02-29-92", 33662},
        {"03-01-92", 33663},
        {"13-01-90", 0},  // no such month: no date
        {"00-05-90", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDate(c.text), c.day) << c.text;
}

TEST(Values, FormatDateExamples) {
    EXPECT_STREQ(FormatDate(0), "00-00-00");
    EXPECT_STREQ(FormatDate(33769), "06-15-92");
    EXPECT_STREQ(FormatDate(32873), "01-01-90");
    EXPECT_STREQ(FormatDate(7304), "12-31-19");
    EXPECT_STREQ(FormatDate(33662), "02-29-92");
    // 1992 is a leap year: January 1 is 33603, and 365 days later is still December 31.
    EXPECT_STREQ(FormatDate(33968), "12-31-92");
    // From 2000 on the year keeps its two-digit field.
    EXPECT_STREQ(FormatDate(36525), "01-01-00");
    // The largest 16-bit day number must still fill exactly the MM-DD-YY width.
    EXPECT_EQ(std::strlen(FormatDate(65535)), 8u);
}

// The range stops at 36524 because 36525 formats as 01-01-00, which parses back as 1.
TEST(Values, DatesRoundTripOverTheCentury) {
    // Every day from 1901 to 1999 comes back as the same text.
    for (uint16_t n = 366; n < 36525; ++n) {
        std::string text = FormatDate(n);
        // An assertion ends the test at the first bad day instead of reporting thousands of them.
        ASSERT_EQ(ParseDate(text.c_str()), n) << text;
    }
}

TEST(Values, TodayAndClockFromTheDosDate) {
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({2000, 1, 1, 13, 45, 30, 0});
    EXPECT_TRUE(platform::FakeClockOn());
    EXPECT_EQ(platform::Now().year, 2000);
    // The clock's full year counts here, so the result is 36525 and not the 1 that ParseDate gives
    // for the text 01-01-00.
    EXPECT_EQ(TodayDate(), 36525);
    EXPECT_EQ(MinutesNow(), 13 * 60 + 45);
    // Later tests in the same process must not go on reading the fixed time.
    platform::UseFakeClock(false);
    EXPECT_EQ(DayNumberFor(2000, 1, 1), 36525);
    EXPECT_EQ(DayNumberFor(1990, 1, 1), 32873);
}

TEST(Values, SecondsNowSinceMidnight) {
    const struct {
        uint8_t hour, minute, second;
        // The last second of a day, 86399, does not fit in 16 bits. 13:45:30 is 46800 + 2700 + 30
        // = 49530.
        int32_t seconds;
    } cases[] = {{0, 0, 0, 0}, {0, 0, 59, 59}, {0, 1, 0, 60}, {13, 45, 30, 49530}, {23, 59, 59, 86399}};
    platform::UseFakeClock(true);
    for (const auto& c : cases) {
        platform::FakeSetDateTime({2000, 1, 1, c.hour, c.minute, c.second, 0});
        EXPECT_EQ(SecondsNow(), c.seconds) << int(c.hour) << ":" << int(c.minute) << ":" << int(c.second);
    }
    platform::UseFakeClock(false);
}

TEST(Values, FindByte) {
    // The 2 stands at 1 and 3, and the search must return the first. The count bounds the search:
    // 3 stands at index 2, so it is found with count 3 but not with count 2.
    const uint8_t bytes[] = {1, 2, 3, 2, 0x1A};
    const struct {
        uint8_t byte;
        unsigned count;
        int at;   // -1: null
    } cases[] = {{2, 5, 1}, {9, 5, -1}, {3, 2, -1}, {3, 3, 2}, {1, 0, -1}, {0x1A, 5, 4}, {0x1A, 4, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindByte(bytes, c.byte, c.count), c.at < 0 ? nullptr : bytes + c.at)
            << int(c.byte) << " in " << c.count;
    EXPECT_EQ(FindByte(nullptr, 1, 3), nullptr);
}

TEST(Values, AppendCharAndPadRight) {
    // The width is a minimum: AB... asked for width 3 keeps its five characters and gets no fill.
    const struct {
        const char* text;
        char c;
        unsigned width;
        const char* padded;
    } pads[] = {{"AB", '.', 5, "AB..."}, {"AB...", '*', 3, "AB..."}, {"ABC", '-', 3, "ABC"},
                {"", ' ', 4, "    "},   {"", 'x', 0, ""},           {"A", '0', 2, "A0"}};
    for (const auto& c : pads) {
        char text[16];
        std::memset(text, '#', sizeof text);
        std::strcpy(text, c.text);
        PadRight(text, c.c, c.width);
        EXPECT_STREQ(text, c.padded) << c.text << " to " << c.width;
        EXPECT_EQ(text[15], '#');   // nothing written past the end of the padded text
    }
    const struct {
        const char* text;
        char c;
        const char* appended;
    } appends[] = {{"X", '\\', "X\\"}, {"", 'A', "A"}, {"C:\\BBS", '\\', "C:\\BBS\\"}};
    for (const auto& c : appends) {
        char text[16];
        std::memset(text, '#', sizeof text);
        std::strcpy(text, c.text);
        AppendChar(text, c.c);
        EXPECT_STREQ(text, c.appended);
        // The byte just after the new terminator must keep its '#', so appending moves the end by
        // exactly one.
        EXPECT_EQ(text[std::strlen(c.appended) + 1], '#');
    }
}

TEST(Values, TimeTextToMinutes) {
    EXPECT_EQ(TimeTextToMinutes("00:00"), 0);
    EXPECT_EQ(TimeTextToMinutes("13:45"), 825);
    EXPECT_EQ(TimeTextToMinutes("23:59"), 1439);
    EXPECT_EQ(TimeTextToMinutes("01"), 60);  // a short text reads no further
}

TEST(Values, FixedWidthText) {
    char text[16];
    std::strcpy(text, "AB  ");
    EXPECT_EQ(TrimmedLength(text, ' '), 2);
    StripTrailing(text, ' ');
    EXPECT_STREQ(text, "AB");
    std::strcpy(text, "    ");
    // Text made up of fill characters alone has length 0, and stripping it leaves an empty string.
    EXPECT_EQ(TrimmedLength(text, ' '), 0);
    StripTrailing(text, ' ');
    EXPECT_STREQ(text, "");
    std::strcpy(text, "00120");
    // Only the leading run goes, so the last zero of 00120 stays; 000 is stripped to nothing, with
    // no zero kept.
    StripLeading(text, '0');
    EXPECT_STREQ(text, "120");
    std::strcpy(text, "000");
    StripLeading(text, '0');
    EXPECT_STREQ(text, "");

    char small[5];
    std::memset(small, '#', sizeof small);
    // The size counts the terminator: 5 bytes hold ABCD and the NUL, and a size of 1 leaves room
    // for the NUL alone.
    BoundedCopy(small, "ABCDEFG", sizeof small);
    EXPECT_STREQ(small, "ABCD");
    BoundedCopy(small, "AB", sizeof small);
    EXPECT_STREQ(small, "AB");
    BoundedCopy(small, "ABC", 1);
    EXPECT_STREQ(small, "");
}

TEST(Values, ParseHex) {
    EXPECT_EQ(ParseHex("3F8"), 0x3F8);
    EXPECT_EQ(ParseHex("0x2F8"), 0x2F8);
    EXPECT_EQ(ParseHex("2f8h"), 0x2F8);
    EXPECT_EQ(ParseHex(""), 0);
    // The digits beyond the low four drop out at the top, without an error.
    EXPECT_EQ(ParseHex("12345"), 0x2345);  // 16 bits
}

TEST(Values, FormatThousands) {
    char buffer[20];
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {{0, "0"},         {999, "999"},          {1000, "1,000"},
                          {1234567, "1,234,567"}, {100000, "100,000"},
                          {2147483647, "2,147,483,647"}, {-1234, "-1,234"}};
    for (const Case& c : cases) {
        // The caller's buffer is also the return value, so a call can stand inside an expression.
        EXPECT_EQ(FormatThousands(buffer, c.value), buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(Values, CapitaliseName) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Particles such as de, la and von go lower case only with another word after them. A numeral
    // must be the whole word, so iii becomes III but iiix becomes Iiix, and Mc raises the next
    // letter only if there is one.
    const Case cases[] = {
        {"JOHN DE LA CRUZ III", "John de La Cruz III"},
        {"mary mcbride", "Mary McBride"},
        {"o'brien", "O'Brien"},
        {"jean-luc picard", "Jean-Luc Picard"},
        {"j.r. smith", "J.R. Smith"},
        {"hans von bach ii", "Hans von Bach II"},
        {"joe de", "Joe De"},          // de at the end is an ordinary word
        {"al iiix", "Al Iiix"},
        {"bob mc", "Bob Mc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[40];
        std::strcpy(text, c.in);
        CapitaliseName(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(Values, NumberAndDecimalText) {
    EXPECT_STREQ(NumberToText(0), "0");
    EXPECT_STREQ(NumberToText(-32768), "-32768");
    EXPECT_STREQ(NumberToText(INT32_MIN), "-2147483648");
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading blanks and one sign are taken, then digits up to the first other character. Values
    // out of range stop at the nearest 32-bit limit instead of wrapping.
    const Case cases[] = {{"42", 42},        {"  -17x", -17},         {"+8", 8},
                          {"abc", 0},        {"", 0},                 {"\t 3 4", 3},
                          {"99999999999", 2147483647}, {"-99999999999", INT32_MIN},
                          {"-2147483648", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
}

TEST(Values, PrinterStatusFollowsTheDevice) {
    setenv("VLDLPT1", "/nonexistent/transfix/lp", 1);
    // A printer that cannot be written shows out of paper, and busy.
    uint8_t status = PrinterStatus(1);
    EXPECT_NE(status & 0x20, 0);
    // The busy bit is inverted: 0x80 clear means busy.
    EXPECT_EQ(status & 0x80, 0);
    unsetenv("VLDLPT1");
}
