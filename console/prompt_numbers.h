#pragma once
// The prompts that the program shows by number (records of the prompt text
// file, VLDTEXT), and the display options of ShowPrompt.

// Prompt records.
constexpr int kPromptTimeUsedUp = 4;             // the caller's time is used up
constexpr int kPromptLocalDownloadPath = 17;     // replaced by a fixed text
constexpr int kPromptLocalUploadPath = 19;       // replaced by a fixed text
constexpr int kPromptKeyboardTimedOut = 55;      // the keyboard was idle too long
constexpr int kPromptSysopEndsCall = 59;         // the sysop ended the call (F2, F8)
constexpr int kPromptMinutesWarning = 76;        // minutes left; "( )" gets the digit
constexpr int kPromptMore = 196;                 // the More question
constexpr int kPromptFileNotFound = 326;         // the path in Call.OpText
constexpr int kPromptAfterShell = 327;           // back from the DOS shell
constexpr int kPromptChatStarts = 333;           // the sysop chat begins
constexpr int kPromptMoreHelp = 340;             // the first of the More help lines
constexpr int kPromptMoreHelpLast = 343;         // the last of them
constexpr int kPromptDiskFull = 352;             // a possible full disk
constexpr int kPromptHelpLineTop = 354;          // the status lines' help, top row
constexpr int kPromptHelpLineBottom = 355;       // and bottom row
constexpr int kPromptLongWait = 356;             // a retried file operation waits long
constexpr int kPromptPressEnter = 418;           // press Enter
constexpr int kPromptBeforeShell = 436;          // the sysop goes to the DOS shell

// Display options of ShowPrompt; other bits are ignored.
constexpr int kShowBeep = 0x2000;            // Beep first
constexpr int kShowNewLineBefore = 0x0040;   // NewLine before the text
constexpr int kShowNewLineAfter = 0x0020;    // NewLine after the text
constexpr int kShowExtraNewLine = 0x0080;    // one more NewLine after the text
constexpr int kShowLogIndented = 0x0100;     // the text also to the caller log, indented
constexpr int kShowLogPlain = 0x0200;        // or plain (when not indented)
