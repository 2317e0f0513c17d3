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
// Read once at start-up, read-only after it.
extern SystemConfigRecord SystemConfig;

// The online caller's record in the door user file USERS.SYS.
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

// The kinds of session.
constexpr uint8_t kSessionNone = 0;    // no caller on line
constexpr uint8_t kSessionLocal = 1;   // the sysop at the local keyboard
constexpr uint8_t kSessionRemote = 2;  // a caller on the serial port

// The call: the values of the node file VELDARA.SYS, the online caller's
// record in USERS.SYS and the values taken from it, and the door's own
// values of the call. Call.Reset() forgets the call.
struct CallRecord {
    // From the node file.
    uint8_t LocalDisplayOn = 0;
    uint8_t PrinterOn = 0;
    uint8_t PageBell = 0;
    uint8_t ErrorCorrecting = 0;
    uint8_t GraphicsMode = 0;
    uint8_t DataBits = 0;
    uint8_t AnsiMode = 0;
    int32_t PortSpeed = 0;
    int32_t CarrierSpeed = 0;
    int32_t EffectiveSpeed = 0;
    uint8_t SessionKind = kSessionNone;  // one of the kinds above
    int32_t UserRecordNumber = 0;
    uint16_t LogonMinutes = 0;
    char LogonTime[9] = {};
    char LogonDate[9] = {};
    uint16_t LogonDay = 0;
    char Language[5] = {};
    uint16_t NodeSecurityLevel = 0;
    uint16_t TimeCreditMinutes = 0;
    uint16_t TimeAddedMinutes = 0;
    uint8_t NodeEventFlag = 0;
    uint8_t ScreenBlanked = 0;

    // The online caller's record and the values taken from it.
    DoorUserRecordData DoorUserRecord = {};
    char LastDateOnText[9] = {};
    uint16_t CurrentSecurityLevel = 0;
    char CallerFirstName[26] = {};
    char CallerName[26] = {};

    // The door's own values.
    char ProgramTitle[21] = {};    // shown on the status line
    int16_t PrinterHandle = 0;     // the open printer, 0 for none
    char OpText[80] = {};          // the text of the @OPTEXT@ code

    // The console's writes, each named for what it does: the host owns the
    // rest of the record.
    void UseAnsi() { AnsiMode = 1; }
    // Minutes the caller is given back (the sysop's chat), rounded.
    void AddTimeMinutes(uint16_t minutes) { TimeAddedMinutes = static_cast<uint16_t>(TimeAddedMinutes + minutes); }
    void HideLocalDisplay() { LocalDisplayOn = 0; }
    void MarkScreenBlanked() { ScreenBlanked = 1; }
    void ShowLocalDisplay() {
        LocalDisplayOn = 1;
        ScreenBlanked = 0;
    }

    void Reset() { *this = CallRecord{}; }
};
extern CallRecord Call;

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
