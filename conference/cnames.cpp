#include "conference/cnames.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "system/bytes.h"
#include "system/files.h"
#include "userdb/user_file_reports.h"

namespace {

// The conference name file while it is open for reading (OpenCnames to
// CloseCnames).
BufferedFile CnamesFile = {};

constexpr int kOpenSharedRead = kOpenRead | kDenyNone;
constexpr int kOpenDirect = kOpenReadWrite | kDenyNone;
constexpr uint16_t kTextBufferSize = 16384;
constexpr int kProgressEvery = 21;

const char* const kCnamesErrorTexts[7] = {
    "", "Opening for Write", "Record size read", "Seek Write Error", "Write Error", "Read Error",
    "Write Open Error",
};

// What one line of a conference's text block holds.
enum LineKind { kText, kFlag, kByte, kWord, kBlank };
struct BlockLine {
    LineKind kind;
    uint16_t offset;
    uint16_t width;   // text fields
};
const BlockLine kBlock[kCnamesBlockLines] = {
    {kText, 0, 14},    {kFlag, 15, 0},    {kFlag, 16, 0},    {kFlag, 17, 0},    {kFlag, 18, 0},
    {kFlag, 19, 0},    {kWord, 22, 0},    {kWord, 24, 0},    {kByte, 26, 0},    {kText, 27, 32},
    {kText, 59, 32},   {kText, 91, 32},   {kText, 123, 32},  {kByte, 155, 0},   {kText, 156, 29},
    {kText, 185, 26},  {kByte, 211, 0},   {kText, 212, 29},  {kText, 241, 26},  {kFlag, 14, 0},
    {kText, 267, 29},  {kText, 296, 33},  {kByte, 20, 0},    {kText, 329, 29},  {kText, 358, 33},
    {kBlank, 0, 0},    {kText, 391, 29},  {kText, 420, 33},  {kBlank, 0, 0},    {kText, 453, 29},
    {kText, 482, 33},  {kBlank, 0, 0},    {kText, 515, 33},
};

// Builds the path of the binary file from CnamesPath, as the shared reads
// do, into a buffer of 80 bytes.
void BinaryPath(char* path80) {
    const BoardUserFiles board = TheBoardUserFiles();
    std::snprintf(path80, 80, "%.*s.@@@", static_cast<int>(board.cnamesPathSize), board.cnamesPath);
}

// The file offset of record `index` for records of `size` bytes; -1 when it
// does not fit a 32-bit file offset.
int32_t RecordOffset(int32_t index, uint32_t size) {
    const int64_t offset = static_cast<int64_t>(index) * size + kCnamesHeaderBytes;
    if (offset < 0 || offset > 0x7FFFFFFF) return -1;
    return static_cast<int32_t>(offset);
}

}  // namespace

void AppendCnamesBlock(const uint8_t* record, std::string* out) {
    char number[16];
    for (const BlockLine& line : kBlock) {
        const uint8_t* field = record + line.offset;
        switch (line.kind) {
            case kText:
                // The text up to its NUL; one without a NUL stops at the field's width.
                for (uint16_t i = 0; i < line.width && field[i] != 0; ++i) out->push_back(static_cast<char>(field[i]));
                break;
            case kFlag:
                std::snprintf(number, sizeof number, "%d", field[0] == 1 ? -1 : field[0]);
                out->append(number);
                break;
            case kByte:
                std::snprintf(number, sizeof number, "%d", static_cast<int8_t>(field[0]));
                out->append(number);
                break;
            case kWord:
                std::snprintf(number, sizeof number, "%d", static_cast<int16_t>(GetLe16(field)));
                out->append(number);
                break;
            case kBlank:
                out->push_back(' ');
                break;
        }
        out->append("\r\n");
    }
}

void ConferenceMover::OpenSharedCnames() {
    char path[80];
    BinaryPath(path);
    CnamesFile = {};
    if (BufferedOpen(path, kOpenSharedRead, &CnamesFile) == -1) CnamesFile = {};
}

void ConferenceMover::ReadSharedRecord(int32_t index, uint8_t* buffer) {
    // Not checked: a file that could not be opened leaves the buffer as it
    // was, and a record that is not there whole is read as far as it goes,
    // the rest zero.
    if (CnamesFile.buffer == nullptr) return;
    const int32_t offset = RecordOffset(index, kConferenceRecordSize);
    if (offset == -1) return;
    std::memset(buffer, 0, kConferenceRecordSize);
    if (BufferedSeek(&CnamesFile, offset, 0) == -1) return;
    BufferedRead(buffer, kConferenceRecordSize, &CnamesFile);
}

void ConferenceMover::CloseSharedCnames() {
    if (CnamesFile.buffer != nullptr) BufferedClose(&CnamesFile);
    CnamesFile = {};
}

void ConferenceMover::LoadRecord(uint16_t index) {
    OpenSharedCnames();
    ReadSharedRecord(index, CurrentRecord);
    CloseSharedCnames();
}

void ConferenceMover::HoldRecord(int32_t target, uint16_t source) {
    HeldIndex = target;
    OpenSharedCnames();
    ReadSharedRecord(source, HeldRecord);
    CloseSharedCnames();
}

void ConferenceMover::OpenDirect() {
    const int handle = DosOpen(BinaryName, kOpenDirect);
    if (handle == -1) ReportCnamesError(1);
    DirectHandle = static_cast<int16_t>(handle);
    uint8_t header[kCnamesHeaderBytes];
    DosRead(DirectHandle, header, sizeof header);
    if (Files.LastFileError.code != 0) ReportCnamesError(2);
    RecordSize = GetLe16(header);
    // The record buffers hold one record of the known layout; a size of 0
    // or one above it cannot be moved through them.
    if (RecordSize == 0 || RecordSize > kConferenceRecordSize) ReportCnamesError(2);
}

void ConferenceMover::CloseDirect() {
    if (DirectHandle != 0) CheckedClose(DirectHandle);
    DirectHandle = 0;
}

// A short transfer counts as a failure: the file layer records it in
// LastFileError.
void ConferenceMover::ReadRecordAt(int32_t index, uint8_t* buffer) {
    const int32_t offset = RecordOffset(index, RecordSize);
    if (offset == -1 || CheckedSeek(DirectHandle, offset, 0) == -1) ReportCnamesError(3);
    DosRead(DirectHandle, buffer, RecordSize);
    if (Files.LastFileError.code != 0) ReportCnamesError(5);
}

void ConferenceMover::WriteRecordAt(int32_t index, const uint8_t* buffer) {
    const int32_t offset = RecordOffset(index, RecordSize);
    if (offset == -1 || CheckedSeek(DirectHandle, offset, 0) == -1) ReportCnamesError(3);
    DosWrite(DirectHandle, buffer, RecordSize);
    if (Files.LastFileError.code != 0) ReportCnamesError(4);
}

void ConferenceMover::StoreRecords(int32_t index) {
    OpenDirect();
    WriteRecordAt(index, CurrentRecord);
    if (HeldIndex != -1) WriteRecordAt(HeldIndex, HeldRecord);
    CloseDirect();
}

void ConferenceMover::MoveRecord(int16_t from, int16_t to) {
    OpenDirect();
    ReadRecordAt(from, HeldRecord);
    if (from < to) {
        for (int32_t i = from; i < to; ++i) {
            ReadRecordAt(i + 1, CurrentRecord);
            WriteRecordAt(i, CurrentRecord);
        }
    } else {
        for (int32_t i = from; i > to; --i) {
            ReadRecordAt(i - 1, CurrentRecord);
            WriteRecordAt(i, CurrentRecord);
        }
    }
    WriteRecordAt(to, HeldRecord);
    CloseDirect();
}

// The text goes to a file of its own (the name CNAMES stands for with
// kCnamesTempSuffix, a leftover of a killed export removed first) and takes
// the place of CNAMES only when all of it is on the disk: a failure (a full
// disk, a file-size limit) leaves the old CNAMES as it was and removes the
// new part. A stop request waits until CNAMES is the one or the other.
// The new file is made once, under a name that must be free (nothing
// planted there is followed), with the old CNAMES's mode and owner, and
// written, committed and renamed through that one handle's file. A CNAMES
// that is a symbolic link stays one: the file it names is replaced.
void ConferenceMover::WriteCnamesText() {
    const std::string followed = platform::FollowedPath(TextName);
    const std::string name = followed.empty() ? std::string(TextName) : followed;
    const std::string temp = name + kCnamesTempSuffix;
    UserFileStopDeferral wholeFile;
    if (ProbeName(temp.c_str()) != kNoSuchFile) DeleteFile(temp.c_str());
    int handle = -1;
    if (ProbeFile(name.c_str()) == kNoSuchFile) {
        handle = DosCreateNew(temp.c_str(), kOpenWrite, 0);
    } else if (const int old = DosOpen(name.c_str(), kOpenSharedRead); old != -1) {
        handle = DosCreateNewLike(temp.c_str(), kOpenWrite, old);
        CheckedClose(old);
    }
    BufferedFile text = {};
    if (handle == -1 || BufferedAdopt(handle, kOpenWrite, &text) == -1) ReportCnamesError(6);
    SetBufferSize(&text, kTextBufferSize);
    ShowCnamesProgress(CnamesProgress::kCreating);
    OpenSharedCnames();
    std::string block;
    bool written = true;
    const uint16_t count = TheBoardUserFiles().conferenceCount;
    for (uint32_t n = 0; n < count; ++n) {
        ReadSharedRecord(static_cast<int32_t>(n), CurrentRecord);
        if ((n + 1) % kProgressEvery == 0) ShowCnamesProgress(CnamesProgress::kRecords);
        block.clear();
        AppendCnamesBlock(CurrentRecord, &block);
        if (BufferedWriteText(&text, block.c_str()) == -1) written = false;
    }
    CloseSharedCnames();
    ShowCnamesProgress(CnamesProgress::kWritten);
    // A text that did not reach the disk whole is not "Created!".
    if (BufferedFlush(&text) == -1 || DosCommit(text.handle) == -1) written = false;
    BufferedClose(&text);
    if (!written || ReplaceFileName(temp.c_str(), name.c_str()) == -1) {
        DeleteFile(temp.c_str());
        ReportCnamesError(4);
    }
    ShowCnamesProgress(CnamesProgress::kCreated);
}

void ConferenceMover::ReportCnamesError(int code) {
    // One line of at most 79 characters: the name and the text are cut to
    // what is left of it.
    char what[80 - 19] = "";   // after "Error encountered: "
    if (code >= 1 && code <= 6) {
        std::size_t used = 0;
        for (const char* part : {static_cast<const char*>(BinaryName), " ", kCnamesErrorTexts[code]})
            for (; *part != '\0' && used + 1 < sizeof what; ++part) what[used++] = *part;
        what[used] = '\0';
    }
    UserFileFailure failure;
    failure.status = code;
    failure.what = what;
    ReportUserFileFailure(failure);
}
