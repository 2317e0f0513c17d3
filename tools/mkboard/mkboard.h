#pragma once
// The parts of mkboard: the options and the sizes they give (options.cpp),
// the output files and their text fields (output.cpp), and the writers of
// the board's files: USERS and USERS.INF (users.cpp), CNAMES.@@@ and CNAMES
// (conferences.cpp), VELDARA.DAT (config.cpp), VLDTEXT (prompts.cpp),
// USERS.SYS and VELDARA.SYS (door_files.cpp). Its byte writers are its own
// (tools/board_format.h), not the product's.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/board_format.h"

namespace mkboard {

using board::Rng;

struct AppSizes {
    int staticSize;
    int confSize;
};

struct Options {
    std::string dir;
    uint64_t seed = 1;
    int users = 100;
    int conferences = 60;
    int extConferences = -1;  // -1: conferences - 40 when above 40, else 0
    int highestConference = -1;  // VELDARA.DAT's; -1: conferences - 1
    int staticSize = 60;
    int appCount = 0;
    int appStatic = 16;
    int appConf = 2;
    std::vector<AppSizes> apps;  // from --app S:C
    int usersBytesExtra = 0;
    int infShort = 0;
    std::string caller;  // empty: no VELDARA.SYS
    int callerUser = 1;
    std::string prefix;
    int retrySeconds = 3;
    int versionSys = 1450;
    int recordSizeSys = board::kDoorRecordSize;
    bool multiNode = false;
    bool noDosShell = false;
    int node = 1;
    std::string comPort = "NONE";
    // The remote caller's line, as the node file tells it.
    int portSpeed = 38400;
    int carrierSpeed = 14400;
    std::string graphics = "yes";  // yes, no (ANSI but no colour), unknown (ask)
    int dataBits = 8;
    int minutesLeft = 60;
    bool errorCorrecting = true;
    std::string boardName = "Veldara Sample Board";
    std::string sysopName = "Sam Sysop";
    int promptRecords = board::kPromptMinRecords;
};

struct Layout {
    int n;               // conferences
    int b;               // FlagSetBytes
    int flagAreaSize;
    int extConferences;
    int staticSize;
    int confAreaSize;
    std::vector<AppSizes> apps;
    int tpaDataSize;
    int infRecordSize;
    int infHeaderSize;   // header + directory
};

struct User {
    std::string name, city, password, dataPhone, homePhone, comment1, comment2;
    int securityLevel = 0;
    std::vector<uint8_t> sets[5];  // flag sets A to E, FlagSetBytes each, bit n = conference n
    std::vector<int32_t> pointers; // message pointer of every conference
};

// The name the tool was started by (transfix-mkboard once installed), for
// its messages; NameTool takes it from argv[0].
const std::string& Tool();
void NameTool(const char* argv0);

// Returns 0 when the options are good, 2 on a usage error, 1 after --help.
int ParseOptions(int argc, char** argv, Options& o);
// The sizes of the user files; false (with a message) when a USERS.INF
// record would be too large.
bool MakeLayout(const Options& o, Layout& l);

// One output file; a failure to create or write it is said once, and Close
// tells whether the whole file was written.
class Output {
public:
    explicit Output(const std::filesystem::path& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    void Write(const uint8_t* p, size_t n);
    void Write(const std::vector<uint8_t>& v) { Write(v.data(), v.size()); }
    void Write(const std::string& s) { Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    bool Close();

private:
    void Fail();
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool ok_ = false;
};

// Blank-padded text without terminator.
void PutText(uint8_t* p, int width, const std::string& s);
// NUL-terminated text within its width; the rest of the field is zero.
void PutCText(uint8_t* p, int width, const std::string& s);
std::string Upper(std::string s);
std::string Format(const char* fmt, long long a, long long b = 0, long long c = 0);

// The user of record `number`, the same for the same seed.
User MakeUser(const Options& o, const Layout& l, int number);
// A time of day "HH:MM" drawn from `r`.
std::string Clock(Rng& r);
// User `number`'s USERS.INF record, infRecordSize bytes at `rec`.
void EncodeInfRecord(const Options& o, const Layout& l, const User& u, int number, uint8_t* rec);
bool WriteUserFiles(const Options& o, const Layout& l, const std::filesystem::path& dir);

bool WriteConferenceFiles(const Options& o, const std::filesystem::path& dir);

// The text of VELDARA.DAT; false (with a message) when a value does not fit its line.
bool BuildConfig(const Options& o, std::string& out);

bool WritePrompts(const Options& o, const std::filesystem::path& dir);

bool WriteDoorUserFile(const Options& o, const Layout& l, const std::filesystem::path& dir);
bool WriteNodeFile(const Options& o, const Layout& l, const std::filesystem::path& dir);

}  // namespace mkboard
