// Command words: a line is split in place into words, upper-cased, with a
// space or ';' between words; the first word NS (non-stop) is taken out and
// switches paging off. The words are read through one word cursor.
#include "console/words.h"

#include <cstring>

#include "console/output.h"

namespace {

constexpr char kSeparator = 1;

char emptyWord[1] = {'\0'};

bool IsWordEnd(char c) { return c == kSeparator || c == '\0'; }

// Removes count bytes at p, moving the rest of the text (and its NUL) up.
void RemoveBytes(char* p, std::size_t count) {
    std::memmove(p, p + count, std::strlen(p + count) + 1);
}

// Takes out the first word NS with one separator; true when there was one.
bool RemoveNonStopWord(char* text) {
    char* word = text;
    for (;;) {
        if (word[0] == 'N' && word[1] == 'S' && IsWordEnd(word[2])) {
            if (word != text) {
                RemoveBytes(word - 1, 3);  // the separator before it
            } else if (word[2] == kSeparator) {
                RemoveBytes(word, 3);  // the first word: the separator after it
            } else {
                text[0] = '\0';  // the only word
            }
            return true;
        }
        char* next = std::strchr(word, kSeparator);
        if (next == nullptr) return false;
        word = next + 1;
    }
}

}  // namespace

uint16_t ParseWords(char* text) {
    if (text == nullptr) {
        Console.WordCursor = nullptr;
        return 0;
    }
    Console.WordCursor = text;
    if (*text == '\0') return 0;

    // Runs of spaces become one space.
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == ' ' && out != text && out[-1] == ' ') continue;
        *out++ = *in;
    }
    *out = '\0';

    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }

    // Spaces and ';' become separators; a trailing one ends the text.
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == ' ' || *p == ';') {
            if (p[1] != '\0') {
                *p = kSeparator;
            } else {
                *p = '\0';
                break;
            }
        }
    }

    if (RemoveNonStopWord(text)) {
        Console.NonStop = 1;
        SetPagingMode(kPagingNonStop);
        if (*text == '\0') return 0;
    } else {
        Console.NonStop = 0;
        SetPagingMode(kPagingAsWordsAsk);
    }

    uint16_t words = 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == kSeparator) ++words;
    }
    return words;
}

char* NextWord() {
    if (Console.WordCursor == nullptr) return emptyWord;
    char* word = Console.WordCursor;
    char* end = word;
    while (*end != '\0' && *end != kSeparator) ++end;
    if (*end == kSeparator) {
        *end = '\0';
        Console.WordCursor = end + 1;
    }
    // At the end of the text the cursor stays, so the last word comes again.
    return word;
}

void GetWordCursor(char** place) {
    if (place != nullptr) *place = Console.WordCursor;
}

void SetWordCursor(char* saved) { Console.WordCursor = saved; }
