#pragma once
// The sysop's chat with the caller (F10).

// Runs the chat when none is running and a caller is on line: the sysop's
// and the caller's keys are shown at both ends until the sysop presses ESC
// or the call ends. The time of the chat is given back to the caller.
void StartChat();
