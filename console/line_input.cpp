// Line input and the More prompt. The editor echoes everything through
// PrintText, so the sysop's screen shows what the caller sees, and takes its
// keys from the caller first and then from the local keyboard.
#include "console/line_input.h"

#include <cstring>
#include <initializer_list>

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/words.h"
#include "serial/port.h"
#include "system/values.h"

namespace {

constexpr int32_t kAutoContinueTicks = 182;  // 10 seconds

// The More answers: G, N, S and Y; and the empty set.
const uint8_t kMoreAnswers[] = {4, 'G', 'N', 'S', 'Y'};
const uint8_t kNoAnswers[] = {0};

bool IsSeparator(char c) { return c != '\0' && std::strchr(" ,.;:!?", c) != nullptr; }

// The local extended keys the editor knows, as the control keys it acts on.
int TranslateExtendedKey(int key) {
    switch (key) {
        case kKeyHome: return kKeyCtrlW;
        case kKeyUp: return kKeyCtrlE;
        case kKeyPgUp: return kKeyCtrlR;
        case kKeyLeft: return kKeyCtrlS;
        case kKeyRight: return kKeyCtrlD;
        case kKeyEnd: return kKeyCtrlP;
        case kKeyDown: return kKeyCtrlX;
        case kKeyPgDn: return kKeyCtrlC;
        case kKeyInsert: return kKeyCtrlV;
        case kKeyDelete: return kKeyCtrlG;
        case kKeyCtrlLeft: return kKeyCtrlA;
        case kKeyCtrlRight: return kKeyCtrlF;
        case kKeyCtrlEnd: return kKeyCtrlK;
        default: return kKeyNone;
    }
}

// One editing session of LineEdit.
struct Editor {
    char* buffer;
    int maxlen;
    bool field;      // field display and editing keys
    bool password;
    bool wrap;
    int cursor = 0;
    bool edited = false;

    char Pad() const { return field ? ' ' : '\0'; }

    // Index just past the last character that is neither space nor NUL.
    int TextEnd() const {
        int end = 0;
        for (int i = 0; i < maxlen && buffer[i] != '\0'; ++i)
            if (buffer[i] != ' ') end = i + 1;
        return end;
    }

    // Prints buffer[from, to) as the screen shows it: dots for a password
    // (spaces stay spaces), a NUL as a space.
    void Reprint(int from, int to) const {
        char text[256];
        int n = 0;
        for (int i = from; i < to; ++i) {
            char c = buffer[i] == '\0' ? ' ' : buffer[i];
            if (password && c != ' ') c = '.';
            text[n++] = c;
            if (n == static_cast<int>(sizeof text) - 1) {
                text[n] = '\0';
                PrintText(text);
                n = 0;
            }
        }
        text[n] = '\0';
        PrintText(text);
    }

    void MoveTo(int target) {
        if (target > cursor) CursorRight(target - cursor);
        else if (target < cursor) CursorLeft(cursor - target);
        cursor = target;
        edited = true;
    }

    void PadFrom(int from) {
        for (int i = from; i < maxlen; ++i) buffer[i] = Pad();
        buffer[maxlen] = '\0';
    }

    // Ctrl-G: the character under the cursor goes, the rest of the text
    // closes up.
    void DeleteUnderCursor() {
        int end = TextEnd();
        if (cursor >= end) {
            Backspace();
            return;
        }
        std::memmove(buffer + cursor, buffer + cursor + 1, static_cast<std::size_t>(end - cursor - 1));
        buffer[end - 1] = ' ';
        Reprint(cursor, end);
        CursorLeft(end - cursor);
        PadFrom(end - 1);
    }

    void Backspace() {
        if (cursor == 0) return;
        int end = TextEnd();
        --cursor;
        edited = true;
        if (cursor + 1 < end) {
            PrintText("\b");
            DeleteUnderCursor();
        } else {
            PrintText("\b \b");
            buffer[cursor] = Pad();
        }
    }

    void WordLeft() {
        int p = cursor;
        if (p > 1 && IsSeparator(buffer[p - 1])) --p;
        while (p > 0 && IsSeparator(buffer[p])) --p;
        while (p > 0 && !IsSeparator(buffer[p - 1])) --p;
        MoveTo(p);
    }

    void WordRight() {
        const int last = maxlen - 1;
        if (cursor >= last || cursor >= TextEnd()) return;
        auto separator = [](char c) { return c == '\0' || IsSeparator(c); };
        int p = cursor;
        while (p < last && !separator(buffer[p])) ++p;
        const int wordEnd = p;
        while (p < last && separator(buffer[p])) ++p;
        if (buffer[p] == '\0') return;
        if (p == last && separator(buffer[p])) p = wordEnd;
        if (p == cursor) return;
        if (Call.AnsiMode) CursorRight(p - cursor);
        else Reprint(cursor, p);
        cursor = p;
        edited = true;
    }

    void BlankToEnd() {
        for (int i = cursor; i < maxlen; ++i) buffer[i] = ' ';
        Reprint(cursor, maxlen);
        CursorLeft(maxlen - cursor);
        edited = true;
    }

    // A typed character; returns true when it ended the line (word wrap).
    bool Character(char c) {
        if (cursor >= maxlen) return false;
        if (field && !edited) {
            const int end = TextEnd();
            PadFrom(0);
            if (end > 0) {
                Reprint(0, end);
                CursorLeft(end);
            }
            edited = true;
        }
        int end = TextEnd();
        if (Console.InsertMode && cursor < end) {
            int newEnd = end < maxlen ? end + 1 : maxlen;
            std::memmove(buffer + cursor + 1, buffer + cursor, static_cast<std::size_t>(newEnd - cursor - 1));
            buffer[cursor] = c;
            Reprint(cursor, newEnd);
            if (newEnd - cursor - 1 > 0) CursorLeft(newEnd - cursor - 1);
            ++cursor;
            return false;
        }
        buffer[cursor] = c;
        if (wrap && cursor == maxlen - 1) {
            EndWrappedLine();
            return true;
        }
        ++cursor;
        char echo[2] = {password ? '.' : c, '\0'};
        PrintText(echo);
        return false;
    }

    // A word-wrapped line gets one more place, for the character that
    // crosses its end; an empty one starts with the word carried from the
    // line before, as much of it as the line holds.
    void TakeCarriedWord() {
        ++maxlen;
        if (buffer[0] == '\0') {
            std::size_t n = std::strlen(Console.WrapCarry);
            if (n > static_cast<std::size_t>(maxlen)) n = static_cast<std::size_t>(maxlen);
            std::memcpy(buffer, Console.WrapCarry, n);
            buffer[n] = '\0';
        }
        Console.WrapCarry[0] = '\0';
    }

    // The "?" after the prompt, the field (between brackets for ANSI
    // callers) with the default text, and the cursor where typing begins.
    void ShowOpening() {
        const int defaultLength = static_cast<int>(std::strlen(buffer));
        PrintText("?");
        if (field) {
            PrintText(" (");
            CursorRight(maxlen);
            PrintText(")");
            CursorLeft(maxlen + 1);
            SetDefaultColour();
            Reprint(0, defaultLength);
            if (wrap) {
                cursor = defaultLength;
                edited = true;
            } else if (defaultLength > 0) {
                CursorLeft(defaultLength);
            }
            PadFrom(defaultLength);
        } else {
            PrintText(" ");
            SetDefaultColour();
            if (wrap) {
                Reprint(0, defaultLength);
                cursor = defaultLength;
                PadFrom(defaultLength);
            } else {
                PadFrom(0);
            }
        }
    }

    // One key the editor takes (Enter aside); returns true when it ended
    // the line (word wrap).
    bool Edit(int code) {
        switch (code) {
            case kKeyCtrlA: WordLeft(); break;
            case kKeyCtrlD:
                if (cursor < maxlen - 1) {
                    PrintText("\x1b[C");
                    ++cursor;
                    edited = true;
                }
                break;
            case kKeyCtrlF: WordRight(); break;
            case kKeyCtrlG: edited = true; DeleteUnderCursor(); break;
            case kKeyBackspace: Backspace(); break;
            case kKeyTab: {
                const int stop = maxlen / 8 * 8;
                if (cursor < stop) MoveTo((cursor / 8 + 1) * 8);
                break;
            }
            case kKeyCtrlK: BlankToEnd(); break;
            case kKeyCtrlP: MoveTo(TextEnd()); break;
            case kKeyCtrlS:
                if (cursor > 0) {
                    PrintText("\x1b[D");
                    --cursor;
                    edited = true;
                }
                break;
            case kKeyCtrlV: Console.InsertMode = Console.InsertMode ? 0 : 1; break;
            case kKeyCtrlW: MoveTo(0); break;
            case kKeyCtrlB: case kKeyCtrlC: case kKeyCtrlE: case kKeyCtrlJ: case kKeyCtrlL: case kKeyCtrlN:
            case kKeyCtrlO: case kKeyCtrlQ: case kKeyCtrlR: case kKeyCtrlT: case kKeyCtrlU:
                break;
            default:
                return Character(static_cast<char>(code));
        }
        return false;
    }

    // The line is full: a word typed over its end goes to the next line.
    void EndWrappedLine() {
        if (buffer[cursor] == ' ') return;
        int space = -1;
        for (int i = cursor - 1; i >= 0; --i) {
            if (buffer[i] == ' ') {
                space = i;
                break;
            }
        }
        if (space >= 0) {
            const int length = cursor - space;  // the word with the new character
            const int copied = length < kWrapCarrySize - 1 ? length : kWrapCarrySize - 1;
            std::memcpy(Console.WrapCarry, buffer + space + 1, static_cast<std::size_t>(copied));
            Console.WrapCarry[copied] = '\0';
            if (length > 1) BackspaceErase(length - 1);
            for (int i = space + 1; i <= maxlen; ++i) buffer[i] = '\0';
        } else {
            Console.WrapCarry[0] = buffer[cursor];
            Console.WrapCarry[1] = '\0';
            buffer[cursor] = '\0';
        }
    }
};

// The editor over buffer, which holds maxlen + 1 bytes (maxlen + 2 with
// word wrap): the default text cut at the field's end, insert mode off.
Editor OpenEditor(char* buffer, int maxlen, uint16_t options) {
    if (maxlen < 0) maxlen = 0;
    Editor e{buffer, maxlen, (options & kEditField) && Call.AnsiMode, (options & kEditPassword) != 0,
             (options & kEditWordWrap) != 0};
    if (e.wrap) e.TakeCarriedWord();
    buffer[e.maxlen] = '\0';
    Console.InsertMode = 0;
    e.edited = (options & kEditDefaultEdited) || e.maxlen == 1 || e.TextEnd() == 0;
    return e;
}

// Keys are handled before more output goes out; true when one of the
// caller's control keys cancelled the output.
bool OutputCancelled() {
    if (ReceiveCount() != 0) HoldTransmitter();
    if (TransmitCount() == 0 || PeekControlKey() == 0) return false;
    CheckSession();
    return Console.OutputAborted != 0;
}

// The next key as the code the editor acts on; 0 for no key or one the
// editor refuses here.
int ReadEditCode(uint16_t options, int cursor) {
    int key = GetKey();
    if (key == -1) key = kKeyEnter;  // the call is ending
    if (key >= 256) key = TranslateExtendedKey(key);
    if (key < 0) key = 0;
    int code = Console.AllowedKeys[key];
    if ((code == ' ' || code == ';') && (options & kEditSpaces) && cursor == 0) code = 0;
    return code;
}

// How the editing of a line ended.
enum class LineEnd {
    Done,         // Enter, the line full with word wrap, or the auto-continue
    TimeWarning,  // a time warning was shown
    Cancelled,    // the caller cancelled the output
};

// Takes keys until the line is done. With nothing typed yet, the
// auto-continue and the time warning end it too.
LineEnd EditLine(Editor& e, uint16_t options, bool autoContinue) {
    for (;;) {
        if (OutputCancelled()) return LineEnd::Cancelled;
        const int code = ReadEditCode(options, e.cursor);
        if (code == kKeyNone) {
            if (e.cursor != 0) continue;
            if (autoContinue && TimeLeft(kTimerDeadline) <= 0) {
                StartTimer(kTimerInactivity, Console.InactivityTicks);
                return LineEnd::Done;
            }
            if (Console.MinutesWarning) {
                TimeWarning();
                return LineEnd::TimeWarning;
            }
            continue;
        }
        if (code == kKeyEnter || e.Edit(code)) return LineEnd::Done;
    }
}

// The answer without its trailing spaces, in upper case when asked; then
// the line erased or ended as asked.
void FinishAnswer(char* buffer, uint16_t options) {
    StripTrailing(buffer, ' ');
    if (options & kEditUpperCase) {
        const std::size_t length = std::strlen(buffer);
        for (std::size_t i = 0; i < length; ++i)
            if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
    }
    if (options & kEditEraseLine) BackspaceErase(GetCursorColumn());
    if (options & kEditNewLineAfter) NewLine();
    if (options & kEditSecondNewLine) NewLine();
}

}  // namespace

void BuildAllowedKeys(uint16_t options, int helpFlag, const uint8_t* charSetSetting) {
    std::memset(Console.AllowedKeys, 0, sizeof Console.AllowedKeys);
    Console.AllowedKeys[kKeyBackspace] = kKeyBackspace;
    Console.AllowedKeys[kKeyRubout] = kKeyBackspace;
    Console.AllowedKeys[kKeyEnter] = kKeyEnter;
    if ((options & kEditField) && Call.AnsiMode) {
        for (uint8_t k : {kKeyCtrlA, kKeyCtrlD, kKeyCtrlF, kKeyCtrlG, kKeyBackspace, kKeyTab, kKeyCtrlK, kKeyCtrlP,
                          kKeyCtrlS, kKeyCtrlV, kKeyCtrlW})
            Console.AllowedKeys[k] = k;
        Console.AllowedKeys[kKeyRubout] = kKeyCtrlG;
    }
    if (helpFlag) {
        for (uint8_t k : {'?', 'H'}) Console.AllowedKeys[k] = k;
    }
    if (options & kEditSpaces) {
        for (uint8_t k : {' ', ';'}) Console.AllowedKeys[k] = k;
    }
    if (charSetSetting != nullptr) {
        const int n = charSetSetting[0];
        for (int i = 1; i <= n; ++i) {
            const uint8_t c = charSetSetting[i];
            if (c != 0) {
                Console.AllowedKeys[c] = c;
                continue;
            }
            // A range: 0, lo, hi; one cut short by the count allows nothing.
            if (i + 2 > n) break;
            const int lo = charSetSetting[i + 1];
            const int hi = charSetSetting[i + 2];
            for (int k = lo; k <= hi; ++k) Console.AllowedKeys[k] = static_cast<uint8_t>(k);
            i += 2;
        }
    }
    if (options & kEditUpperCase) {
        for (int k = 'a'; k <= 'z'; ++k)
            if (Console.AllowedKeys[k - 'a' + 'A'] != 0) Console.AllowedKeys[k] = static_cast<uint8_t>(k);
    }
    if ((options & kEditHighAscii) && SystemConfig.AllowHighAscii) {
        for (int k = 128; k <= 255; ++k) Console.AllowedKeys[k] = static_cast<uint8_t>(k);
    }
}

int LineEdit(char* buffer, int maxlen, uint16_t options, int helpFlag, const uint8_t* charSetSetting) {
    if (Console.OutputAborted) ResumeOutput();
    BuildAllowedKeys(options, helpFlag, charSetSetting);
    Console.PageLineCount = 0;
    const uint8_t inactivityWasOn = Console.InactivityCheckOn;
    RestartInactivity();

    Editor e = OpenEditor(buffer, maxlen, options);
    e.ShowOpening();
    const bool autoContinue = (options & kEditAutoContinue) != 0;
    if (autoContinue) {
        WaitOutputDrained(kAutoContinueTicks);
        StartTimer(kTimerDeadline, kAutoContinueTicks);
    }
    const LineEnd end = EditLine(e, options, autoContinue);
    if (end == LineEnd::Cancelled) {
        Console.OutputAborted = 0;
        FreshLine();
        Console.InactivityCheckOn = inactivityWasOn;
        return kEditAgain;
    }
    FinishAnswer(buffer, options);
    Console.InactivityCheckOn = inactivityWasOn;
    if (helpFlag && (std::strcmp(buffer, "H") == 0 || std::strcmp(buffer, "?") == 0)) return kEditHelp;
    return end == LineEnd::TimeWarning ? kEditAgain : kEditDone;
}

void ShowFieldGuide(const char* buffer, int maxlen, uint16_t options) {
    char line[256];
    if (maxlen < 0) maxlen = 0;
    if (maxlen > static_cast<int>(sizeof line) - 3) maxlen = static_cast<int>(sizeof line) - 3;
    const bool dashes = buffer[0] == '\0' || (options & kEditPassword);
    int n = 0;
    line[n++] = '(';
    bool ended = false;
    for (int i = 0; i < maxlen; ++i) {
        if (dashes) {
            line[n++] = '-';
            continue;
        }
        if (!ended && buffer[i] == '\0') ended = true;
        line[n++] = ended ? ' ' : buffer[i];
    }
    line[n++] = ')';
    line[n] = '\0';
    PrintLine(line);
}

void ShowHelp(int helpFlag) {
    if (helpFlag == 0) return;
    const uint8_t pagingWasOn = Console.PagingOn;
    SetPagingMode(kPagingAsWordsAsk);
    if (helpFlag == 1) {
        session::ShowPrompt(kPromptMoreHelp, kShowNewLineBefore | kShowNewLineAfter);
        for (int prompt = kPromptMoreHelp + 1; prompt <= kPromptMoreHelpLast; ++prompt)
            session::ShowPrompt(prompt, kShowNewLineAfter);
    } else {
        SetPagingMode(kPagingAndWatch);
    }
    Console.PagingOn = pagingWasOn;
}

void InputWithPrompt(char* buffer, int prompt, int maxlen, uint16_t options, int helpFlag,
                     const uint8_t* charSetSetting) {
    if (Console.OutputAborted) ResumeOutput();
    Console.PageLineCount = 0;
    if (Console.MinutesWarning) TimeWarning();
    for (;;) {
        if (options & kEditNewLineBefore) NewLine();
        if (!Call.AnsiMode && (options & kEditFieldGuide)) {
            // The guide stands under the field: past the prompt and its "?".
            char text[81] = {};
            session::ReadPrompt(prompt, text);
            const std::size_t width = std::strlen(text + 1) + 1;
            char spaces[82];
            std::memset(spaces, ' ', width);
            spaces[width] = '\0';
            PrintText(spaces);
            ShowFieldGuide(buffer, maxlen, options);
        }
        session::ShowPrompt(prompt, 0);
        const int result = LineEdit(buffer, maxlen, options, helpFlag, charSetSetting);
        if (result == kEditDone) return;
        if (result == kEditHelp) {
            ShowHelp(helpFlag);
            buffer[0] = '\0';
        }
    }
}

void MorePrompt(int kind) {
    if (!Console.ConsoleActive) return;
    if (!Console.MorePromptAllowed) kind = kMoreEnter;
    char* wordCursor = nullptr;
    GetWordCursor(&wordCursor);
    const uint8_t attribute = GetAttribute();
    char answer[81] = {};
    if (kind == kMorePage) {
        const uint16_t options = kEditEraseLine | kEditSpaces | kEditUpperCase | (Console.AutoMore ? kEditAutoContinue : 0);
        InputWithPrompt(answer, kPromptMore, 3, options, 1, kMoreAnswers);
        // NS in the answer runs on without prompts; anything else pages on.
        const uint16_t words = ParseWords(answer);
        if (words > 0) {
            const char* first = NextWord();
            if (std::strcmp(first, "N") == 0 || std::strcmp(first, "NO") == 0) Console.OutputAborted = 1;
        }
        SetWordCursor(wordCursor);
    } else {
        InputWithPrompt(answer, kPromptPressEnter, 0, kEditEraseLine | kEditUpperCase, 0, kNoAnswers);
        BackspaceErase(GetCursorColumn());
    }
    SetColour(attribute);
}
