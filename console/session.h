#pragma once
// The session as the console sees it: the board's configuration, the call's
// values from the node file, the online caller's record, and the few
// operations of the door that the console must ask for. The door's start-up
// (host/, a floor above) loads the values and installs the operations; until
// it does, the operations do nothing.
#include <cstdint>

// The board's system configuration file VELDARA.DAT, as read.
struct SystemConfigRecord {
    char Version[52];
    char SysopName[16];
    uint8_t SysopUsesRealName;
    char PromptTextDir[32];
    char UsersPath[32];
    char CallerLogPath[32];
    char CnamesPath[32];
    char ComPort[8];
    uint8_t DisableCtsRts;
    uint8_t AllowHighAscii;
    uint8_t OutOfFileHandles;      // set as the program ends for want of file handles
    uint8_t AllowSnowCheck;
    uint8_t SubscriptionMode;
    char YesAutoNoLetter;          // 'Y', 'A' or 'N' from the number -1, 1 or any other
    uint8_t KeyboardTimeout;
    uint8_t MultiNode;
    uint16_t NodeNumber;
    uint8_t FileRetrySeconds;
    char BoardName[66];
    char ExtensionWithoutDots[5];  // a short text, its leading dots taken away
    uint16_t HighestConference;
    uint16_t ConferenceCount;
    uint8_t DefaultColourNumber;
    uint8_t DefaultColourBright;
    uint8_t EventActive;
    char EventTime[8];
    uint8_t NodeFileFlag;          // written to the node file as "-1" or "0 "
    uint8_t PrinterPort;
    uint16_t HangupDelay;
    uint8_t ComIrq;
    uint16_t ComBase;
    uint8_t AllowDosShell;
    uint8_t CommitCallerLog;
    uint8_t ShareIrq;
    char UsersInfPath[32];
    char SysopStart[6];
    char SysopEnd[6];
    uint8_t NumberOrEight;         // a number; 0 is read as 8
};
extern SystemConfigRecord SystemConfig;

// The call, from the node file VELDARA.SYS.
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

// The online caller's record in the door user file USERS.SYS, and the values
// taken from it.
constexpr int kDoorUserRecordSize = 218;

struct DoorUserRecordData {
    char FullName[26];
    char City[25];
    char Password[13];
    char DataPhone[14];
    char HomePhone[14];
    uint16_t LastDateOn;
    char LastTimeOn[6];
    uint16_t SecurityLevel;
    uint16_t TimesOn;
    uint8_t PageLength;
    uint16_t FilesUploaded;
    uint16_t FilesDownloaded;
    int32_t BytesToday;
    char Comment1[31];
    char Comment2[31];
    uint16_t TotalMinutes;
    uint16_t ExpiryDate;
    uint16_t ExpiredSecurityLevel;
    int32_t BytesDownloaded;
    int32_t BytesUploaded;
    int32_t MessagesRead;
    int32_t MessagesLeft;
    uint8_t raw[kDoorUserRecordSize];  // the record as read
};
extern DoorUserRecordData DoorUserRecord;
extern char LastDateOnText[9];
extern uint16_t CurrentSecurityLevel;
extern char CallerFirstName[26];
extern char CallerName[26];

// The door's own values.
extern char ProgramTitle[21];    // shown on the status line
extern int16_t PrinterHandle;    // the open printer, 0 for none
extern char OpText[80];          // the text of the @OPTEXT@ code

// The operations of the door the console calls. Each field may be null.
struct SessionHooks {
    void (*checkStopRequest)();              // honour a pending stop request
    void (*endCall)(int reason);             // end the call (2: carrier, time or inactivity)
    void (*writeNodeFile)();                 // write the call values back to VELDARA.SYS
    void (*readPrompt)(int number, char* buffer81);
    void (*showPrompt)(int number, int options);
    void (*sysopShell)();                    // the sysop's shell (F5)
};
void SetSessionHooks(const SessionHooks& hooks);

// The console's way to the operations above.
namespace session {
void CheckStopRequest();
void EndCall(int reason);
void WriteNodeFile();
// Without a prompt file the text is empty.
void ReadPrompt(int number, char* buffer81);
void ShowPrompt(int number, int options);
void SysopShell();
}  // namespace session
