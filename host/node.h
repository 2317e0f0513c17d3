#pragma once
// The node file VELDARA.SYS: who is on line and how the call stands.
#include <cstdint>

constexpr int kNodeRecordSize = 144;

extern uint8_t LocalDisplayOn;
extern uint8_t PrinterOn;
extern uint8_t PageBell;
extern uint8_t ErrorCorrecting;
extern uint8_t GraphicsMode;
extern uint8_t DataBits;
extern uint8_t AnsiMode;
extern int32_t PortSpeed;
extern int32_t CarrierSpeed;
extern int32_t EffectiveSpeed;
extern uint8_t SessionKind;        // one of the kinds below
constexpr uint8_t kSessionNone = 0;    // no caller on line
constexpr uint8_t kSessionLocal = 1;   // the sysop at the local keyboard
constexpr uint8_t kSessionRemote = 2;  // a caller on the serial port
extern int32_t UserRecordNumber;
extern uint16_t LogonMinutes;
extern char LogonTime[9];
extern char LogonDate[9];
extern uint16_t LogonDay;
extern char Language[5];
extern uint16_t NodeSecurityLevel;
extern uint16_t TimeCreditMinutes;
extern uint16_t TimeAddedMinutes;
extern uint8_t NodeEventFlag;
extern uint8_t ScreenBlanked;

void ReadNodeFile();
void WriteNodeFile();
// Takes the call values from a node record of `length` bytes (144, or the
// older 128; the buffer holds 144 bytes). -1 for another length, 0 when no
// caller is on line, 1 for a caller.
int ApplyNodeRecord(const uint8_t* record144, int length);
// Sets the bytes of a 144-byte node record that the writer owns from the
// current values; every other byte is left as it is.
void BuildNodeRecord(uint8_t* record144);
