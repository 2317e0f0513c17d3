// The sysop's chat: both ends type into one screen, the sysop in green, the
// caller in the default colour; a word typed past column 77 moves to the
// next line whole.
#include "console/chat.h"

#include <cstdint>
#include <cstring>

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/status_lines.h"

namespace {

constexpr int kWrapColumn = 78;
constexpr int kLineLength = 80;
constexpr uint8_t kSysopColour = 0x0A;
constexpr uint8_t kChatHeadingColour = 0x0F;

// What a key becomes in the chat: the control characters other than
// Backspace and Return are dropped, DEL is a Backspace, and without high
// ASCII allowed the letters and symbols a caller's terminal may not show
// are dropped too.
int FilterChatKey(int key) {
    if (key < 0 || key > 255) return kKeyNone;
    if (key <= kKeyCtrlZ) return key == kKeyBackspace || key == kKeyEnter ? key : kKeyNone;
    if (key == kKeyRubout) return kKeyBackspace;
    if (!SystemConfig.AllowHighAscii) {
        if ((key >= 128 && key <= 168) || (key >= 224 && key <= 246) || (key >= 251 && key <= 253))
            return kKeyNone;
    }
    return key;
}

// The line typed so far; position i is screen column i.
struct ChatLine {
    char text[kLineLength + 1] = {};
    int length = 0;

    void StartAt(int column) {
        if (column > kLineLength) column = kLineLength;
        std::memset(text, ' ', static_cast<size_t>(column));
        length = column;
        text[length] = '\0';
    }
    void Cut(int at) {
        if (at < 0) at = 0;
        if (at < length) length = at;
        text[length] = '\0';
    }
    void Append(char c) {
        if (length >= kLineLength) return;
        text[length++] = c;
        text[length] = '\0';
    }
    int LastSpace() const {
        for (int i = length - 1; i >= 0; --i) {
            if (text[i] == ' ') return i;
        }
        return -1;
    }
};

void PrintCharacter(int key) {
    char text[2] = {static_cast<char>(key), '\0'};
    PrintText(text);
}

// A character at column 78 or beyond: a space ends the line; any other
// character takes the word it ends to the next line.
void WrapLine(ChatLine& line, int key) {
    if (key == ' ') {
        PrintText("\r\n");
        line.Cut(0);
        return;
    }
    int space = line.LastSpace();
    if (space < 0) {
        PrintText("\r\n");
        line.Cut(0);
    } else {
        BackspaceErase(line.length - space);
        PrintText("\r\n");
        char word[kLineLength + 1];
        std::strcpy(word, line.text + space + 1);
        line.Cut(0);
        for (const char* p = word; *p; ++p) line.Append(*p);
        PrintText(word);
    }
    PrintCharacter(key);
    line.Append(static_cast<char>(key));
}

void ChatLoop() {
    ChatLine line;
    line.StartAt(GetCursorColumn());
    for (;;) {
        int column = GetCursorColumn();
        int key = GetKey();
        if (key == -1) {
            Console.OutputAborted = 1;
            return;
        }
        int c = FilterChatKey(key);
        if (c == kKeyNone) continue;  // a key the chat does not take
        if (c == kKeyBackspace) {
            if (column > 0) {
                PrintText("\b \b");
                line.Cut(column - 1);
            }
            continue;
        }
        if (c == kKeyEsc) {
            if (Console.LastKeyLocal) return;
            continue;
        }
        if (c == kKeyEnter) {
            PrintText("\r\n");
            line.Cut(0);
            continue;
        }
        if (Console.LastKeyLocal) {
            SetColour(kSysopColour);
        } else {
            SetDefaultColour();
        }
        if (column >= kWrapColumn) {
            WrapLine(line, c);
            continue;
        }
        PrintCharacter(c);
        line.Append(static_cast<char>(c));
    }
}

}  // namespace

void StartChat() {
    if (Console.InChat || Call.SessionKind == kSessionNone) return;
    bool consoleWasOff = !Console.ConsoleActive;
    if (consoleWasOff) Console.ConsoleActive = 1;
    Console.InChat = 1;
    Console.InactivityCheckOn = 0;
    Console.TimeLimitCheckOn = 0;

    NewLine();
    SetColour(kChatHeadingColour);
    NewLine();
    std::strcpy(Call.OpText, "Sysop");
    session::ShowPrompt(kPromptChatStarts, kShowNewLineBefore);
    DrawStatusLines();

    const int32_t before = TimeLeft(kTimerOnline);
    ChatLoop();
    CreditTimeSince(before);

    Console.InChat = 0;
    RestartInactivity();
    Console.TimeLimitCheckOn = 1;
    if (consoleWasOff) Console.ConsoleActive = 0;
}
