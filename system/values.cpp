// Value helpers for the host's text and date conventions.
//
// A DayNumber counts days from 1 January 1900 (day 1), with every year
// divisible by 4 a leap year; 0 is no date. Years are worked in hundredths
// of days (365.25 days = 36525) as the board does it.
#include "system/values.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/environment.h"

namespace {

constexpr int kCommonMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kLeapMonthStart[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// Printer status bits (BIOS printer services).
constexpr uint8_t kPrinterReady = 0x90;     // not busy, selected
constexpr uint8_t kPrinterNotReady = 0x28;  // out of paper, I/O error

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsBlank(char c) { return c == ' '; }

// Steps shared by ParseDate and TodayDate: four-digit year, month 1..12.
uint16_t DayNumberOf(int32_t year, int month, int day) {
    int32_t y = year * 36525;
    if (y % 100 == 0 && (month == 1 || month == 2)) y -= 1;
    int32_t days = (y - 69397500) / 100 + kCommonMonthStart[month - 1] + day;
    return static_cast<uint16_t>(days);
}

// True when `word` (lower case) stands at p and ends at a blank, or at the
// end of the text when endMayFinish is set.
bool WordAt(const char* p, const char* word, bool endMayFinish) {
    const std::size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0) return false;
    return IsBlank(p[n]) || (endMayFinish && p[n] == '\0');
}

}  // namespace

const char* NumberToText(int32_t value) {
    static char text[20];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return text;
}

uint16_t DayNumberFor(int year, int month, int day) {
    if (month < 1 || month > 12) return 0;
    return DayNumberOf(year, month, day);
}

uint16_t ParseDate(const char* text) {
    int fields[3] = {0, 0, 0};  // month, day, year
    if (text != nullptr) {
        int field = 0;
        int digits = 0;
        for (const char* p = text; *p != '\0' && field < 3; ++p) {
            if (IsDigit(*p)) {
                if (digits == 2) {  // a third digit in a row starts the next field
                    if (++field == 3) break;
                    digits = 0;
                }
                fields[field] = fields[field] * 10 + (*p - '0');
                ++digits;
            } else {
                ++field;  // a non-digit ends the field and is skipped
                digits = 0;
            }
        }
    }
    const int month = fields[0], day = fields[1];
    int year = fields[2];
    if (month + day + year == 0) return 0;
    if (year < 100) year += 1900;
    // A month outside 1..12 has no month start: the text is no date.
    return DayNumberFor(year, month, day);
}

const char* FormatDate(uint16_t dayNumber) {
    static char text[12];
    if (dayNumber == 0) {
        std::memcpy(text, "00-00-00", 9);
        return text;
    }
    const int32_t n = dayNumber;
    const int32_t y = n * 100 / 36525;  // years since 1900
    const int32_t t = y * 36525;
    int32_t r = n - t / 100;
    const int* starts = kCommonMonthStart;
    if (t % 100 == 0) {
        r += 1;
        starts = kLeapMonthStart;
    }
    int month = 1;
    for (int m = 12; m >= 1; --m) {
        if (starts[m - 1] < r) {
            month = m;
            break;
        }
    }
    const int32_t day = r - starts[month - 1];
    // The field is two digits wide: years from 2000 on show their last two.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, static_cast<int>(day),
                  static_cast<int>(y % 100));
    return text;
}

uint16_t TodayDate() {
    const platform::DosDateTime now = platform::Now();
    return DayNumberFor(now.year, now.month, now.day);
}

uint16_t TimeTextToMinutes(const char* text) {
    // Positions 0, 1, 3 and 4 of HH:MM; a shorter text reads as '0' there.
    char c[5] = {'0', '0', '0', '0', '0'};
    if (text != nullptr) {
        for (int i = 0; i < 5 && text[i] != '\0'; ++i) c[i] = text[i];
    }
    const int minutes = (c[0] - '0') * 600 + (c[1] - '0') * 60 + (c[3] - '0') * 10 + (c[4] - '0');
    return static_cast<uint16_t>(minutes);
}

uint16_t MinutesNow() {
    const platform::DosDateTime now = platform::Now();
    return static_cast<uint16_t>(now.hour * 60 + now.minute);
}

int32_t SecondsNow() {
    const platform::DosDateTime now = platform::Now();
    return (static_cast<int32_t>(now.hour) * 60 + now.minute) * 60 + now.second;
}

const uint8_t* FindByte(const uint8_t* buffer, uint8_t byte, unsigned count) {
    if (buffer == nullptr) return nullptr;
    for (unsigned i = 0; i < count; ++i) {
        if (buffer[i] == byte) return buffer + i;
    }
    return nullptr;
}

void BoundedCopy(char* destination, const char* source, unsigned size) {
    if (destination == nullptr || size == 0) return;
    unsigned i = 0;
    if (source != nullptr) {
        for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
    }
    destination[i] = '\0';
}

void AppendChar(char* text, char c) {
    std::size_t n = std::strlen(text);
    text[n] = c;
    text[n + 1] = '\0';
}

void AddTrailingBackslash(char* path, int max) {
    int n = static_cast<int>(std::strlen(path));
    if (n > 0 && n < max - 1 && path[n - 1] != '\\') AppendChar(path, '\\');
}

void PadRight(char* text, char c, unsigned width) {
    std::size_t n = std::strlen(text);
    if (n >= width) return;
    std::memset(text + n, c, width - n);
    text[width] = '\0';
}

void StripLeading(char* text, char c) {
    if (text[0] != c) return;
    std::size_t skip = 0;
    while (text[skip] == c && text[skip] != '\0') ++skip;
    std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void StripTrailing(char* text, char c) {
    text[TrimmedLength(text, c)] = '\0';
}

uint16_t TrimmedLength(const char* text, char c) {
    std::size_t n = std::strlen(text);
    if (c != '\0') {
        while (n > 0 && text[n - 1] == c) --n;
    }
    return static_cast<uint16_t>(n);
}

uint16_t ParseHex(const char* text) {
    uint16_t value = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (*p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else if (*p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else {
            continue;
        }
        value = static_cast<uint16_t>((value << 4) + digit);
    }
    return value;
}

char* FormatThousands(char* buffer, int32_t value) {
    char digits[12];
    const bool negative = value < 0;
    int64_t magnitude = negative ? -static_cast<int64_t>(value) : value;
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(magnitude));
    const int count = static_cast<int>(std::strlen(digits));
    char* out = buffer;
    if (negative) *out++ = '-';
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) *out++ = ',';
        *out++ = digits[i];
    }
    *out = '\0';
    return buffer;
}

uint8_t PrinterStatus(int printer) {
    // A printer that takes bytes is ready; one that cannot be written to
    // shows as out of paper with an I/O error, so nothing waits on it.
    return platform::DeviceAcceptsWrites(platform::PrinterDevicePath(printer)) ? kPrinterReady
                                                                      : kPrinterNotReady;
}

void CapitaliseName(char* text) {
    if (text == nullptr || *text == '\0') return;
    for (char* p = text; *p != '\0'; ++p) *p = Lower(*p);
    text[0] = Upper(text[0]);

    char* p = text;
    while (*p != '\0') {
        char* next = p + 1;
        if (IsBlank(*p)) {
            char* word = p + 1;
            if (WordAt(word, "de", false) || WordAt(word, "von", false)) {
                next = word + std::strcspn(word, " ");  // stays lower case
            } else if (WordAt(word, "iii", true) || WordAt(word, "ii", true)) {
                char* end = word + std::strcspn(word, " ");
                for (char* q = word; q < end; ++q) *q = Upper(*q);
                next = end;
            } else if (word[0] == 'm' && word[1] == 'c') {
                word[0] = 'M';
                word[2] = Upper(word[2]);
                next = word + 2;
            } else {
                *word = Upper(*word);
            }
        } else if (*p == '\'' || *p == '-' || *p == '.') {
            p[1] = Upper(p[1]);
        }
        p = next;
    }
}

int32_t DecimalValue(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > 2147483648LL) value = 2147483648LL;  // saturate like strtol
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int32_t>(value);
}
