#pragma once
// The scripted keyboard: it stands in for the real one behind KeyWaiting,
// ReadKey, KeyboardDescriptor and KeysBuffered (platform/terminal.h).

namespace platform {

// While it is on, the keys come from the script and the real keyboard is not
// read. Switching (on or off) empties the script.
void UseScriptedKeyboard(bool on);
// Up to 256 keys wait; more are dropped.
void ScriptKey(int code);
void ClearScriptedKeys();

}  // namespace platform
