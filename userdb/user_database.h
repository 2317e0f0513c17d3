#pragma once
// UserDatabase: reads and rewrites one user's records of USERS and
// USERS.INF under byte-range locks.
#include <cstdint>

class UserDatabase {
public:
    UserDatabase();           // never returns on failure
    virtual ~UserDatabase();
    UserDatabase(const UserDatabase&) = delete;
    UserDatabase& operator=(const UserDatabase&) = delete;

    void ReadRecord(int32_t n);
    void WriteRecord();
    int32_t UserCount() const;
    [[noreturn]] void ReportUserFileError(int code);
    void MemoryReport(uint32_t size);

    // Conference items (record in memory).
    int GetFlagA(uint16_t conf); int SetFlagA(uint16_t conf, int value);
    int GetFlagB(uint16_t conf); int SetFlagB(uint16_t conf, int value);
    int GetFlagC(uint16_t conf); int SetFlagC(uint16_t conf, int value);
    int GetFlagD(uint16_t conf); int SetFlagD(uint16_t conf, int value);
    int GetFlagE(uint16_t conf); int SetFlagE(uint16_t conf, int value);
    int32_t GetMsgPointer(uint16_t conf);
    int32_t SetMsgPointer(uint16_t conf, int32_t value);

    // Whether the files give conference `conf` a place for the items the
    // copy reads (withPointer: the message pointer too); *reason says why not.
    bool ConferenceHasPlace(uint16_t conf, bool withPointer, const char** reason) const;

    // Sizes (tests, tools).
    uint16_t InfHeaderSize() const { return infHeaderSize_; }
    uint16_t FlagAreaSize() const { return flagAreaSize_; }
    int16_t MsgPointerSize() const { return msgPointerSize_; }
    int16_t TpaDataSize() const { return tpaDataSize_; }
    uint32_t InfRecordSize() const { return infRecordSize_; }
    const uint8_t* UsersRecordBytes() const { return usersRecord_; }
    uint8_t* UsersRecordBytes() { return usersRecord_; }

protected:
    uint16_t infHeaderSize_ = 0;
    uint16_t extendedSetSize_ = 0;
    uint16_t flagAreaSize_ = 0;
    int16_t msgPointerSize_ = 0;
    int16_t tpaDataSize_ = 0;
    int32_t currentUserNumber_ = 0;
    uint8_t usersRecord_[400] = {};
    int usersHandle_ = 0;
    int usersInfHandle_ = 0;
    uint8_t header_[16] = {};
    uint16_t staticSize_ = 0;
    uint32_t infRecordSize_ = 0;
    uint16_t tpaCount_ = 0;
    uint8_t* directory_ = nullptr;
    uint8_t* currentTpaEntry_ = nullptr;
    uint8_t* staticBuffer_ = nullptr;
    int32_t userCount_ = 0;
    uint8_t* flagBuffer_ = nullptr;
    uint8_t* setA_ = nullptr;
    uint8_t* setB_ = nullptr;
    uint8_t* setC_ = nullptr;
    uint8_t* setD_ = nullptr;
    uint8_t* setE_ = nullptr;
    uint8_t* pointerBuffer_ = nullptr;
    uint8_t* tpaBuffer_ = nullptr;
    uint8_t* currentTpaData_ = nullptr;
    uint8_t* currentTpaConfData_ = nullptr;
};
