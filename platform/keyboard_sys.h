#pragma once
// The keyboard's calls as a table that the functions of platform/terminal.h
// for keys go through. Only platform/terminal_keys.cpp and the test doubles
// (tests/fakes) include this: a double installs a table of its own with
// SetKeyboardCalls, and ResetKeyboardCalls puts the real keyboard back.
namespace platform {

// One member for each call of terminal.h: KeyWaiting, ReadKey,
// KeyboardDescriptor and KeysBuffered.
struct KeyboardCalls {
    bool (*keyWaiting)();
    int (*readKey)();
    int (*descriptor)();
    bool (*buffered)();
};
void SetKeyboardCalls(const KeyboardCalls& calls);
void ResetKeyboardCalls();

}  // namespace platform
