// The scripted keyboard, installed in the keyboard's call table.
#include "tests/fakes/scripted_keyboard.h"

#include "platform/keyboard_sys.h"

namespace platform {

namespace {

constexpr int kScriptKeys = 256;

// A ring: head is the oldest key, count how many wait. With head 255 and count 2 the keys sit at
// 255 and 0, and the next goes to 1.
struct Script {
    int keys[kScriptKeys] = {};
    int head = 0, count = 0;
};
Script script;

bool Waiting() { return script.count > 0; }

int Read() {
    if (script.count == 0) return 0;
    int code = script.keys[script.head];
    script.head = (script.head + 1) % kScriptKeys;
    --script.count;
    return code;
}

// No descriptor stands behind the script, so there is nothing to poll.
int Descriptor() { return -1; }

constexpr KeyboardCalls kScriptedKeyboard = {
    .keyWaiting = &Waiting,
    .readKey = &Read,
    .descriptor = &Descriptor,
    .buffered = &Waiting,
};

}  // namespace

void UseScriptedKeyboard(bool on) {
    ClearScriptedKeys();
    if (on) {
        SetKeyboardCalls(kScriptedKeyboard);
    } else {
        ResetKeyboardCalls();
    }
}

void ScriptKey(int code) {
    // When full, writing on would overwrite the oldest unread key.
    if (script.count >= kScriptKeys) return;
    script.keys[(script.head + script.count) % kScriptKeys] = code;
    ++script.count;
}

void ClearScriptedKeys() {
    script.head = 0;
    script.count = 0;
}

}  // namespace platform
