#pragma once
// The DOS extended errors the file layer describes its failures in
// (DosError, platform/files.h), named once for the layer and the floors
// above it that test for them. An extended error is a code, a class (what
// kind of failure), a locus (where) and a suggested action.
#include <cstdint>

namespace platform {

constexpr uint16_t kDosInvalidFunction = 1;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosBadHandle = 6;
constexpr uint16_t kDosNotEnoughMemory = 8;
constexpr uint16_t kDosInvalidAccessCode = 12;
// The critical errors 0..12 are told as the codes 19 "Write protect fault"
// to 31 "General failure".
constexpr uint16_t kDosWriteProtect = 19;
constexpr uint16_t kDosDriveNotReady = 21;
constexpr uint16_t kDosGeneralFailure = 31;
constexpr uint16_t kDosSharingViolation = 32;
constexpr uint16_t kDosLockViolation = 33;
constexpr uint16_t kDosSharingBufferOverflow = 36;
constexpr uint16_t kDosFileExists = 80;
constexpr uint16_t kDosCannotMakeEntry = 82;
// The critical-error handler failed the call; the critical error's own code
// and whether a retry is allowed come with it.
constexpr uint16_t kDosFailOnCritical = 83;

// The critical errors (the handler's codes 0..12).
constexpr uint8_t kCriticalWriteProtect = 0;
constexpr uint8_t kCriticalDriveNotReady = 2;
constexpr uint8_t kCriticalGeneralFailure = 12;

// The classes, loci and actions the layer uses.
constexpr uint8_t kClassOutOfResource = 1;
constexpr uint8_t kClassTemporary = 2;
constexpr uint8_t kClassAuthorization = 3;
constexpr uint8_t kClassHardware = 5;
constexpr uint8_t kClassApplication = 7;
constexpr uint8_t kClassNotFound = 8;
constexpr uint8_t kClassLocked = 10;
constexpr uint8_t kClassMedia = 11;
constexpr uint8_t kClassExists = 12;
constexpr uint8_t kClassUnknown = 13;

constexpr uint8_t kLocusUnknown = 1;
constexpr uint8_t kLocusBlock = 2;
constexpr uint8_t kLocusNetwork = 3;
constexpr uint8_t kLocusMemory = 5;

constexpr uint8_t kActionDelayRetry = 2;   // retry after a pause
constexpr uint8_t kActionPrompt = 3;
constexpr uint8_t kActionAbort = 4;

}  // namespace platform
