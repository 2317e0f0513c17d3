// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/node.h"

uint8_t LocalDisplayOn = {};
uint8_t PrinterOn = {};
uint8_t PageBell = {};
uint8_t ErrorCorrecting = {};
uint8_t GraphicsMode = {};
uint8_t DataBits = {};
uint8_t AnsiMode = {};
int32_t PortSpeed = {};
int32_t CarrierSpeed = {};
int32_t EffectiveSpeed = {};
uint8_t SessionKind = {};
int32_t UserRecordNumber = {};
uint16_t LogonMinutes = {};
char LogonTime[9] = {};
char LogonDate[9] = {};
uint16_t LogonDay = {};
char Language[5] = {};
uint16_t NodeSecurityLevel = {};
uint16_t TimeCreditMinutes = {};
uint16_t TimeAddedMinutes = {};
uint8_t NodeEventFlag = {};
uint8_t ScreenBlanked = {};
void ReadNodeFile() {}
void WriteNodeFile() {}
