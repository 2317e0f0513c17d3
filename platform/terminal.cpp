// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/terminal.h"

namespace platform {
uint8_t VideoMemory[kVideoBytes] = {};
void InitScreen() {}
bool ScreenHasColour() { return false; }
bool ScreenIsTerminal() { return false; }
void ScreenChanged() {}
void RenderNow() {}
void SetHardwareCursor(int column, int row) {}
void GetHardwareCursor(int* column, int* row) {}
void SetCursorKind(int kind) {}
int CursorKind() { return 0; }
void TranscriptRowLeaving(const uint8_t* rowCells) {}
void TranscriptWindowRows(int rows) {}
void FinishScreen() {}
void Bell() {}
bool KeyWaiting() { return false; }
int ReadKey() { return 0; }
void UseScriptedKeyboard(bool on) {}
void ScriptKey(int code) {}
void ClearScriptedKeys() {}
int DecodeKey(const uint8_t* in, int n, int* used) { return 0; }
const char* Cp437ToUtf8(uint8_t ch) { return nullptr; }
void SetPollDescriptor(int fd) {}
void SuspendTerminal() {}
void ResumeTerminal() {}
}  // namespace platform
