#pragma once
// The board's system configuration file VELDARA.DAT: one value per line,
// meaning fixed by the line number.
#include <cstdint>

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
    uint8_t Line78;
    uint8_t AllowSnowCheck;
    uint8_t SubscriptionMode;
    char Line87;
    uint8_t KeyboardTimeout;
    uint8_t MultiNode;
    uint16_t NodeNumber;
    uint8_t FileRetrySeconds;
    char BoardName[66];
    char Line96[5];
    uint16_t HighestConference;
    uint16_t ConferenceCount;
    uint8_t DefaultColourNumber;
    uint8_t DefaultColourBright;
    uint8_t EventActive;
    char EventTime[8];
    uint8_t Line116;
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
    uint8_t Line198;
};
extern SystemConfigRecord SystemConfig;

void ReadSystemConfig();
int ReadConfigText(char* field, int width);
int32_t ReadConfigInteger();
int ReadConfigBoolean();
uint16_t ReadConfigHex();
