// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "userdb/user_database.h"

UserDatabase::UserDatabase() {}
UserDatabase::~UserDatabase() {}
void UserDatabase::ReadRecord(int32_t n) {}
void UserDatabase::WriteRecord() {}
int32_t UserDatabase::UserCount() const { return userCount_; }
void UserDatabase::ReportUserFileError(int code) { for (;;) {} }
void UserDatabase::MemoryReport(uint32_t size) {}
int UserDatabase::GetFlagA(uint16_t conf) { return 0; }
int UserDatabase::SetFlagA(uint16_t conf, int value) { return 0; }
int UserDatabase::GetFlagB(uint16_t conf) { return 0; }
int UserDatabase::SetFlagB(uint16_t conf, int value) { return 0; }
int UserDatabase::GetFlagC(uint16_t conf) { return 0; }
int UserDatabase::SetFlagC(uint16_t conf, int value) { return 0; }
int UserDatabase::GetFlagD(uint16_t conf) { return 0; }
int UserDatabase::SetFlagD(uint16_t conf, int value) { return 0; }
int UserDatabase::GetFlagE(uint16_t conf) { return 0; }
int UserDatabase::SetFlagE(uint16_t conf, int value) { return 0; }
int32_t UserDatabase::GetMsgPointer(uint16_t conf) { return 0; }
int32_t UserDatabase::SetMsgPointer(uint16_t conf, int32_t value) { return 0; }
bool UserDatabase::ConferenceHasPlace(uint16_t conf, bool withPointer, const char** reason) const { return false; }
