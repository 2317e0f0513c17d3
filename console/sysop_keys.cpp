// The sysop's function keys at the local keyboard: end the call, the shell,
// blank and show the screen, chat, beep, the status-line modes and the
// sysop flag letter; the editing keys are passed on to the line editor.
#include <cstdint>

#include "console/chat.h"
#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/status_lines.h"

namespace {

// Alt-N and Alt-X: the letter set, or taken away when it was that letter;
// the call's line shows it and the node file keeps it.
void ToggleFlagLetter(uint8_t letter) {
    Console.SysopFlagLetter = Console.SysopFlagLetter == letter ? ' ' : letter;
    if (Console.StatusMode != kStatusOff) StatusLinesOn();
    session::WriteNodeFile();
}

}  // namespace

int SysopKey(int key) {
    switch (key) {
    case kKeyF2:
    case kKeyF8:
        session::ShowPrompt(kPromptSysopEndsCall, kShowNewLineBefore | kShowNewLineAfter);
        session::EndCall(2);
        return 0;
    case kKeyF5:
        if (SystemConfig.AllowDosShell) session::SysopShell();
        return 0;
    case kKeyF9:
        if (Call.LocalDisplayOn) {
            BlankScreen(1);
        } else {
            ShowScreen(1);
        }
        return 0;
    case kKeyF10:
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
    case kKeyAltB:
        Beep();
        return 0;
    case kKeyAltH:
        NextStatusMode();
        return 0;
    case kKeyAltN:
        ToggleFlagLetter('N');
        return 0;
    case kKeyAltX:
        ToggleFlagLetter('X');
        return 0;
    default:
        // Home .. Del: the line editor's keys.
        if (key >= kKeyHome && key <= kKeyDelete) return key;
        return 0;
    }
}
