// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/door_user.h"

char DoorUserFilePath[66] = {};
DoorUserHeaderRecord DoorUserHeader = {};
DoorUserRecordData DoorUserRecord = {};
uint16_t FlagSetBytes = {};
char LastDateOnText[9] = {};
uint16_t CurrentSecurityLevel = {};
char CallerFirstName[26] = {};
char CallerName[26] = {};
int32_t* MessagePointers = {};
uint8_t* FlagSetsA = {};
uint8_t* FlagSetsB = {};
uint8_t* TpaUserData = {};
uint8_t* TpaConferenceData = {};
int ReadDoorUserFile(int flags) { return 0; }
void WriteDoorUserFile() {}
void FirstWord(char* destination, const char* name) {}
