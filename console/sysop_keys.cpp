// The sysop's function keys at the local keyboard: end the call, the shell,
// blank and show the screen, chat, beep, the status-line modes and the
// sysop flag letter; the editing keys are passed on to the line editor.
#include <cstdint>

#include "console/chat.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/status_lines.h"

namespace {

// Scan codes of the sysop's keys.
constexpr int kScanAltH = 0x23;
constexpr int kScanAltX = 0x2D;
constexpr int kScanAltB = 0x30;
constexpr int kScanAltN = 0x31;
constexpr int kScanF2 = 0x3C;
constexpr int kScanF5 = 0x3F;
constexpr int kScanF8 = 0x42;
constexpr int kScanF9 = 0x43;
constexpr int kScanF10 = 0x44;
constexpr int kScanHome = 0x47;  // Home .. Del: the line editor's keys
constexpr int kScanDel = 0x53;

// Alt-N and Alt-X: the letter set, or taken away when it was that letter;
// the call's line shows it and the node file keeps it.
void ToggleFlagLetter(uint8_t letter) {
    Console.SysopFlagLetter = Console.SysopFlagLetter == letter ? ' ' : letter;
    if (Console.StatusMode != kStatusOff) StatusLinesOn();
    session::WriteNodeFile();
}

}  // namespace

int SysopKey(int key) {
    int scan = key - 1000;
    switch (scan) {
    case kScanF2:
    case kScanF8:
        session::ShowPrompt(kPromptSysopEndsCall, kShowNewLineBefore | kShowNewLineAfter);
        session::EndCall(2);
        return 0;
    case kScanF5:
        if (SystemConfig.AllowDosShell) session::SysopShell();
        return 0;
    case kScanF9:
        if (Call.LocalDisplayOn) {
            BlankScreen(1);
        } else {
            ShowScreen(1);
        }
        return 0;
    case kScanF10:
        if (Console.InChat) return key;
        // With three screens saved already this one is not, and the chat
        // leaves the stack as it found it.
        // The chat's lines do not count towards the door's page.
        {
            const uint8_t pageLines = Console.PageLineCount;
            const bool saved = PushScreen() != -1;
            StartChat();
            if (saved) PopScreen();
            Console.PageLineCount = pageLines;
        }
        return 0;
    case kScanAltB:
        Beep();
        return 0;
    case kScanAltH:
        NextStatusMode();
        return 0;
    case kScanAltN:
        ToggleFlagLetter('N');
        return 0;
    case kScanAltX:
        ToggleFlagLetter('X');
        return 0;
    default:
        if (scan >= kScanHome && scan <= kScanDel) return key;
        return 0;
    }
}
