#pragma once
// The scripted serial line: it stands in for the real line behind the calls
// of platform/serial_line.h, and the tests feed it and read what was sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_line.h"

namespace platform {

// What LineKind gives while the scripted line is open.
constexpr int kLineScripted = 4;

// While it is on, OpenSerialLine opens the script whatever the value (unless
// told to refuse). Switching starts it afresh: carrier and CTS on, no bytes
// either way, unlimited room, kind 16550A. Switching on closes a real line
// that is open; switching off puts the real line back.
void UseScriptedLine(bool on);
void ScriptRefuseOpen(bool refuse);
void ScriptFeed(const std::string& bytes);
void ScriptSetDcd(bool on);
void ScriptSetCts(bool on);
void ScriptBreak();
void ScriptErrors(uint32_t overrun, uint32_t parity, uint32_t framing);
// How many more bytes the line takes before it is full (-1: no limit).
void ScriptSetRoom(int bytes);
void ScriptSetUartKind(int kind);
// What was sent since the last call, taken away.
std::string ScriptTakeSent();
size_t ScriptPendingInput();
bool ScriptDtr();
bool ScriptRts();
int32_t ScriptSpeed();
int ScriptDataBits();
// How many times the line's format was set (SetLineFormat) since it was switched on.
int ScriptFormatCalls();

}  // namespace platform
