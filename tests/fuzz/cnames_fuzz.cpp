// Fuzz target: the conference name files. Arbitrary CNAMES.@@@ bytes are
// exported to CNAMES, and one record is moved within CNAMES.@@@.
//
// What must hold, whatever the bytes:
// - the export writes ConferenceCount blocks of 33 lines, each ended by
//   CR LF, and every line read back gives the field of the binary record it
//   comes from (text up to its NUL and within its width, flag bytes, 8- and
//   16-bit numbers), records past the end of the file reading as zero.
//   This holds where the text fields hold no CR or LF, which would make
//   lines of their own;
// - a move refused for its record size (0, or more than the 548 bytes the
//   buffers hold) ends with status 2 and leaves the file as it was;
// - a move between two records of the file gives the file with the record
//   taken out and put in at its new place, everything else as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conference/cnames.h"
#include "conference/conference_mover.h"
#include "host/config.h"
#include "platform/files.h"
#include "system/bytes.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

std::string folder;

enum Kind { kText, kFlag, kByte, kWord, kBlank };
struct Line {
    Kind kind;
    int offset;
    int width;
};
// The lines of a conference's block, from the file's description.
const Line kLines[33] = {
    {kText, 0, 14},   {kFlag, 15, 1},   {kFlag, 16, 1},   {kFlag, 17, 1},   {kFlag, 18, 1},  {kFlag, 19, 1},
    {kWord, 22, 2},   {kWord, 24, 2},   {kByte, 26, 1},   {kText, 27, 32},  {kText, 59, 32}, {kText, 91, 32},
    {kText, 123, 32}, {kByte, 155, 1},  {kText, 156, 29}, {kText, 185, 26}, {kByte, 211, 1}, {kText, 212, 29},
    {kText, 241, 26}, {kFlag, 14, 1},   {kText, 267, 29}, {kText, 296, 33}, {kByte, 20, 1},  {kText, 329, 29},
    {kText, 358, 33}, {kBlank, 0, 0},   {kText, 391, 29}, {kText, 420, 33}, {kBlank, 0, 0},  {kText, 453, 29},
    {kText, 482, 33}, {kBlank, 0, 0},   {kText, 515, 33},
};

std::string FieldText(const std::string& record, const Line& line) {
    std::string text;
    for (int i = 0; i < line.width && record[line.offset + i] != 0; ++i) text += record[line.offset + i];
    return text;
}

bool HasLineEnd(const std::string& record) {
    for (const Line& line : kLines)
        if (line.kind == kText && FieldText(record, line).find_first_of("\r\n") != std::string::npos) return true;
    return false;
}

// A number line read back: the decimal text as the signed value it says.
bool Number(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && std::to_string(*value) == text;
}

// One block of the text read back against its record.
void CheckBlock(const std::vector<std::string>& lines, size_t first, const std::string& record) {
    for (int i = 0; i < 33; ++i) {
        const Line& line = kLines[i];
        const std::string& text = lines[first + i];
        const uint8_t* field = reinterpret_cast<const uint8_t*>(record.data()) + line.offset;
        long value = 0;
        switch (line.kind) {
            case kText:
                fuzz::Require(static_cast<int>(text.size()) <= line.width, "a text line is longer than its field");
                fuzz::Require(text == FieldText(record, line), "a text line does not give its field back");
                break;
            case kFlag:
                fuzz::Require(Number(text, &value), "a flag line is not a number");
                fuzz::Require((value == -1 ? 1 : value) == field[0], "a flag line does not give its byte back");
                break;
            case kByte:
                fuzz::Require(Number(text, &value) && value >= -128 && value <= 127, "a byte line is not a byte");
                fuzz::Require(static_cast<uint8_t>(value) == field[0], "a byte line does not give its byte back");
                break;
            case kWord:
                fuzz::Require(Number(text, &value) && value >= -32768 && value <= 32767, "a word line is not 16-bit");
                fuzz::Require(static_cast<uint16_t>(value) == GetLe16(field), "a word line does not give its number back");
                break;
            case kBlank:
                fuzz::Require(text == " ", "a spacer line holds more than a space");
                break;
        }
    }
}

void CheckExport(const std::string& binary, uint16_t count) {
    const std::string text = fuzz::ReadWhole(folder + "/CNAMES");
    std::vector<std::string> records;
    bool lineEnds = false;
    for (uint32_t n = 0; n < count; ++n) {
        std::string record(kConferenceRecordSize, '\0');
        const size_t at = 2 + static_cast<size_t>(n) * kConferenceRecordSize;
        if (at < binary.size()) {
            const size_t whole = binary.size() - at < record.size() ? binary.size() - at : record.size();
            record.replace(0, whole, binary, at, whole);
        }
        lineEnds = lineEnds || HasLineEnd(record);
        records.push_back(record);
    }
    if (lineEnds) return;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        fuzz::Require(end != std::string::npos, "the text ends without CR LF");
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    fuzz::Require(lines.size() == 33u * count, "the text does not hold 33 lines for each conference");
    for (uint32_t n = 0; n < count; ++n) CheckBlock(lines, 33u * n, records[n]);
}

// CNAMES.@@@ after MoveRecord(from, to), from the file before.
std::string Moved(const std::string& before, size_t size, int from, int to) {
    std::string after = before;
    const std::string moving = before.substr(2 + from * size, size);
    std::vector<std::string> order;
    const int records = static_cast<int>((before.size() - 2) / size);
    for (int i = 0; i < records; ++i)
        if (i != from) order.push_back(before.substr(2 + i * size, size));
    order.insert(order.begin() + to, moving);
    for (int i = 0; i < records; ++i) after.replace(2 + i * size, size, order[i]);
    return after;
}

void CheckMove(const std::string& binary, uint8_t fromByte, uint8_t toByte) {
    const uint16_t size = binary.size() >= 2 ? GetLe16(reinterpret_cast<const uint8_t*>(binary.data())) : 0;
    const int records = size == 0 ? 0 : static_cast<int>((binary.size() - 2) / size);
    // Now and then a place past the end.
    const int from = fromByte % (records + 2), to = toByte % (records + 2);
    int status = 0;
    {
        CatchProgramEnd guard;
        try {
            ConferenceMover userFiles;
            userFiles.MoveRecord(static_cast<int16_t>(from), static_cast<int16_t>(to));
        } catch (const ProgramEnded& end) {
            status = end.status;
        }
    }
    platform::CloseAllHandles();
    const std::string after = fuzz::ReadWhole(folder + "/CNAMES.@@@");
    if (binary.size() < 2 || size == 0 || size > kConferenceRecordSize) {
        fuzz::Require(status == 2, "a record size the buffers cannot hold was not refused with 2");
        fuzz::Require(after == binary, "a refused move changed the file");
        return;
    }
    if (from < records && to < records) {
        fuzz::Require(status == 0, "a move within the file ended the program");
        fuzz::Require(after == Moved(binary, size, from, to), "the move did not give the records in their new order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::StartConsole();
    folder = fuzz::MakeScratchFolder();
    // The conference name files are members of the `ConferenceMover`, which opens the
    // user files: a small board's.
    fuzz::MakeBoard((*argv)[0], folder + "/b", "--conferences 10 --users 1");
    std::snprintf(SystemConfig.UsersPath, sizeof SystemConfig.UsersPath, "%s/b/USERS", folder.c_str());
    std::snprintf(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath, "%s/b/USERS.INF", folder.c_str());
    std::snprintf(SystemConfig.CnamesPath, sizeof SystemConfig.CnamesPath, "%s/CNAMES", folder.c_str());
    SystemConfig.FileRetrySeconds = 0;
    return 0;
}

// Input: ConferenceCount (first byte), the places the move takes a record
// from and to (a byte each), then the CNAMES.@@@ bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string binary(reinterpret_cast<const char*>(data) + 3, size - 3);
    fuzz::WriteWhole(folder + "/CNAMES.@@@", binary.data(), binary.size());
    SystemConfig.ConferenceCount = data[0];
    SystemConfig.HighestConference = static_cast<uint16_t>(data[0] - 1);
    {
        CatchProgramEnd guard;
        try {
            ConferenceMover userFiles;
            userFiles.WriteCnamesText();
        } catch (const ProgramEnded&) {
            fuzz::Require(false, "the export of a readable CNAMES.@@@ ended the program");
        }
    }
    platform::CloseAllHandles();
    CheckExport(binary, data[0]);
    CheckMove(binary, data[1], data[2]);
    FreeAllTracked();
    return 0;
}
