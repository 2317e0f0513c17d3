// mkboard: writes a complete sample VELDARA board into a folder, the same
// bytes for the same seed and options. Used by the demo, the end-to-end
// tests and the benchmarks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/board_format.h"
#include "tools/program_name.h"

namespace {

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

// The name the tool was started by (transfix-mkboard once installed).
std::string Tool = "mkboard";

const char* const kUsage =
    "Usage: @TOOL@ DIR [options]\n"
    "Writes a complete sample VELDARA board into DIR (created if needed):\n"
    "VELDARA.DAT, VLDTEXT, USERS, USERS.INF, CNAMES.@@@, CNAMES, USERS.SYS and,\n"
    "with --caller, VELDARA.SYS. The same seed and options give the same bytes.\n"
    "\n"
    "Board:\n"
    "  --seed N              pseudo-random seed (default 1)\n"
    "  --users N             number of users, 1..65535 (default 100)\n"
    "  --conferences N       number of conferences; HighestConference = N-1\n"
    "                        (default 60)\n"
    "  --highest-conference N  VELDARA.DAT's HighestConference instead, 0..65535\n"
    "                        (the other files stay laid out for --conferences)\n"
    "  --board-name TEXT     BoardName (default \"Veldara Sample Board\")\n"
    "  --sysop NAME          SysopName, also the name of user 1 (default \"Sam Sysop\")\n"
    "USERS.INF:\n"
    "  --ext-conferences N   message pointer entries in USERS.INF\n"
    "                        (default conferences-40 when above 40, else 0)\n"
    "  --static-size N       StaticRecord bytes, at least 25 (default 60)\n"
    "  --apps K              K add-on applications of --app-static/--app-conf\n"
    "  --app-static S        per-user bytes of each of the --apps (default 16)\n"
    "  --app-conf C          per-conference bytes of each of the --apps (default 2)\n"
    "  --app S:C             one more application with these sizes (repeatable;\n"
    "                        listed after the --apps ones)\n"
    "  --inf-short K         USERS.INF holds K records fewer than USERS\n"
    "  --users-bytes-extra K append K (< 400) bytes after the last USERS record\n"
    "VELDARA.DAT:\n"
    "  --prefix P            put P before every file name, e.g. 'C:\\BBS\\'\n"
    "                        (default empty: names relative to the board folder)\n"
    "  --retry-seconds N     FileRetrySeconds, 0..255 (default 3)\n"
    "  --com-port TEXT       ComPort, e.g. COM1 (default NONE)\n"
    "  --multinode           MultiNode yes (default no)\n"
    "  --node N              NodeNumber (default 1)\n"
    "  --no-dos-shell        AllowDosShell no (default yes)\n"
    "Door files:\n"
    "  --caller KIND         write VELDARA.SYS: none, local or remote\n"
    "                        (default: no VELDARA.SYS); a remote caller needs\n"
    "                        a --com-port COMn, else the board takes it as local\n"
    "  --caller-user N       the caller's user record number (default 1)\n"
    "  --port-speed N        the caller's port speed in bit/s, 1..99999 (5 digits\n"
    "                        in the node file) (default 38400)\n"
    "  --carrier-speed N     a remote caller's carrier speed (default 14400)\n"
    "  --graphics KIND       yes (colour), no (no colour, ANSI cursor codes) or\n"
    "                        unknown (the door asks the terminal) (default yes)\n"
    "  --data-bits N         7 or 8; 7 means no graphics (default 8)\n"
    "  --minutes-left N      the caller's minutes left, 0..65535 (default 60)\n"
    "  --error-correcting Y  yes or no: an error-correcting connection (default yes\n"
    "                        for a remote caller)\n"
    "  --version-sys N       USERS.SYS version (default 1450)\n"
    "  --record-size-sys N   USERS.SYS record size, at least 218 (default 218)\n"
    "  --prompt-records N    records in VLDTEXT (default 616 = 49280 bytes)\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "\n"
    "Files always go into DIR; --prefix only changes the paths VELDARA.DAT names.\n"
    "Exit status: 0 board written, 1 a file could not be written, 2 usage.\n";

bool ParseInt(const std::string& name, const std::string& value, long long lo, long long hi,
              long long& out) {
    if (board::ParseNumber(value, lo, hi, out)) return true;
    std::fprintf(stderr, "%s: %s needs a whole number from %lld to %lld, not '%s'\n", Tool.c_str(),
                 name.c_str(), lo, hi, value.c_str());
    return false;
}

// True when the usage text lists `option` as one that takes a value.
bool TakesValue(const std::string& option) {
    return std::string(kUsage).find("\n  " + option + " ") != std::string::npos;
}

// Returns 0 when the options are good, 2 on a usage error, 1 after --help.
int ParseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (toolname::AnswerHelpOrVersion(a, Tool, kUsage)) return 1;
        if (a.rfind("--", 0) != 0) {
            if (!o.dir.empty()) {
                std::fprintf(stderr, "%s: more than one folder given ('%s')\n", Tool.c_str(), a.c_str());
                return 2;
            }
            o.dir = a;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        if (a == "--no-dos-shell") {
            if (inlineValue) {
                std::fprintf(stderr, "%s: --no-dos-shell takes no value\n", Tool.c_str());
                return 2;
            }
            o.noDosShell = true;
            continue;
        }
        if (a == "--multinode") {
            if (inlineValue) {
                std::fprintf(stderr, "%s: --multinode takes no value\n", Tool.c_str());
                return 2;
            }
            o.multiNode = true;
            continue;
        }
        if (!inlineValue) {
            // An option the usage does not list is unknown, with or
            // without a value after it.
            if (i + 1 >= args.size()) {
                if (TakesValue(a))
                    std::fprintf(stderr, "%s: %s needs a value\n", Tool.c_str(), a.c_str());
                else
                    std::fprintf(stderr, "%s: unknown option %s (see --help)\n", Tool.c_str(), a.c_str());
                return 2;
            }
            value = args[++i];
        }
        long long n = 0;
        auto number = [&](long long lo, long long hi, int& field) {
            if (!ParseInt(a, value, lo, hi, n)) return false;
            field = static_cast<int>(n);
            return true;
        };
        bool ok = true;
        if (a == "--seed") {
            ok = ParseInt(a, value, 0, 999999999999999999LL, n);
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--users") {
            ok = number(1, 65535, o.users);
        } else if (a == "--conferences") {
            ok = number(1, 10000, o.conferences);
        } else if (a == "--highest-conference") {
            ok = number(0, 65535, o.highestConference);
        } else if (a == "--ext-conferences") {
            ok = number(0, 10000, o.extConferences);
        } else if (a == "--static-size") {
            ok = number(25, 32767, o.staticSize);
        } else if (a == "--apps") {
            ok = number(0, 50, o.appCount);
        } else if (a == "--app-static") {
            ok = number(0, 32767, o.appStatic);
        } else if (a == "--app-conf") {
            ok = number(0, 4096, o.appConf);
        } else if (a == "--app") {
            size_t colon = value.find(':');
            long long s = 0, c = 0;
            ok = colon != std::string::npos &&
                 board::ParseNumber(value.substr(0, colon), 0, 32767, s) &&
                 board::ParseNumber(value.substr(colon + 1), 0, 4096, c);
            if (!ok)
                std::fprintf(stderr, "%s: --app needs STATIC:CONF, e.g. 16:2, not '%s'\n", Tool.c_str(),
                             value.c_str());
            else
                o.apps.push_back({static_cast<int>(s), static_cast<int>(c)});
        } else if (a == "--users-bytes-extra") {
            ok = number(0, board::kUsersRecordSize - 1, o.usersBytesExtra);
        } else if (a == "--inf-short") {
            ok = number(0, 65535, o.infShort);
        } else if (a == "--caller") {
            ok = value == "none" || value == "local" || value == "remote";
            if (!ok)
                std::fprintf(stderr, "%s: --caller is none, local or remote, not '%s'\n", Tool.c_str(),
                             value.c_str());
            o.caller = value;
        } else if (a == "--caller-user") {
            ok = number(1, 65535, o.callerUser);
        } else if (a == "--port-speed") {
            ok = number(1, 99999, o.portSpeed);
        } else if (a == "--carrier-speed") {
            ok = number(1, 99999, o.carrierSpeed);
        } else if (a == "--graphics") {
            ok = value == "yes" || value == "no" || value == "unknown";
            if (!ok)
                std::fprintf(stderr, "%s: --graphics is yes, no or unknown, not '%s'\n", Tool.c_str(),
                             value.c_str());
            o.graphics = value;
        } else if (a == "--data-bits") {
            ok = number(7, 8, o.dataBits);
        } else if (a == "--minutes-left") {
            ok = number(0, 65535, o.minutesLeft);
        } else if (a == "--error-correcting") {
            ok = value == "yes" || value == "no";
            if (!ok)
                std::fprintf(stderr, "%s: --error-correcting is yes or no, not '%s'\n", Tool.c_str(),
                             value.c_str());
            o.errorCorrecting = value == "yes";
        } else if (a == "--prefix") {
            o.prefix = value;
        } else if (a == "--retry-seconds") {
            ok = number(0, 255, o.retrySeconds);
        } else if (a == "--version-sys") {
            ok = number(0, 65535, o.versionSys);
        } else if (a == "--record-size-sys") {
            ok = number(board::kDoorRecordSize, 32767, o.recordSizeSys);
        } else if (a == "--node") {
            ok = number(0, 65535, o.node);
        } else if (a == "--com-port") {
            o.comPort = value;
        } else if (a == "--board-name") {
            o.boardName = value;
        } else if (a == "--sysop") {
            o.sysopName = value;
        } else if (a == "--prompt-records") {
            ok = number(1, 819, o.promptRecords);
        } else {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", Tool.c_str(), a.c_str());
            return 2;
        }
        if (!ok) return 2;
    }
    if (o.dir.empty()) {
        toolname::ToStandardError(Tool, toolname::WithName(kUsage, Tool));
        return 2;
    }
    if (o.extConferences < 0) o.extConferences = o.conferences > 40 ? o.conferences - 40 : 0;
    for (int i = 0; i < o.appCount; ++i) o.apps.insert(o.apps.begin(), {o.appStatic, o.appConf});
    if (o.infShort > o.users) {
        std::fprintf(stderr, "%s: --inf-short %d is more than the %d users\n", Tool.c_str(), o.infShort,
                     o.users);
        return 2;
    }
    if (o.callerUser > o.users) {
        std::fprintf(stderr, "%s: --caller-user %d is beyond the %d users\n", Tool.c_str(), o.callerUser,
                     o.users);
        return 2;
    }
    return 0;
}

// ---------------------------------------------------------------- sizes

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

bool MakeLayout(const Options& o, Layout& l) {
    l.n = o.conferences;
    l.b = board::FlagSetBytes(l.n);
    l.flagAreaSize = board::FlagAreaSize(l.b);
    l.extConferences = o.extConferences;
    l.staticSize = o.staticSize;
    l.confAreaSize = l.flagAreaSize + 4 * l.extConferences;
    l.apps = o.apps;
    long long tpa = 0;
    for (const AppSizes& a : l.apps) tpa += a.staticSize + static_cast<long long>(a.confSize) * l.n;
    long long record = l.staticSize + l.confAreaSize + tpa;
    // The user database keeps the derived sizes in 16 bits.
    if (record > 32767) {
        std::fprintf(stderr,
                     "%s: a USERS.INF record of %lld bytes is too large (at most 32767)\n", Tool.c_str(),
                     record);
        return false;
    }
    l.tpaDataSize = static_cast<int>(tpa);
    l.infRecordSize = static_cast<int>(record);
    l.infHeaderSize = board::kInfHeaderSize + board::kTpaEntrySize * static_cast<int>(l.apps.size());
    return true;
}

// ---------------------------------------------------------------- files

class Output {
public:
    explicit Output(const std::filesystem::path& path) : path_(path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) std::fprintf(stderr, "%s: cannot create %s\n", Tool.c_str(), path.c_str());
        ok_ = file_ != nullptr;
    }
    ~Output() {
        if (file_) std::fclose(file_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    void Write(const uint8_t* p, size_t n) {
        if (ok_ && n > 0 && std::fwrite(p, 1, n, file_) != n) Fail();
    }
    void Write(const std::vector<uint8_t>& v) { Write(v.data(), v.size()); }
    void Write(const std::string& s) { Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    bool Close() {
        if (file_ && std::fclose(file_) != 0) Fail();
        file_ = nullptr;
        return ok_;
    }

private:
    void Fail() {
        if (ok_) std::fprintf(stderr, "%s: cannot write %s\n", Tool.c_str(), path_.c_str());
        ok_ = false;
    }
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool ok_ = false;
};

// Blank-padded text without terminator.
void PutText(uint8_t* p, int width, const std::string& s) {
    std::memset(p, ' ', static_cast<size_t>(width));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width)));
}
// NUL-terminated text within its width; the rest of the field is zero.
void PutCText(uint8_t* p, int width, const std::string& s) {
    std::memset(p, 0, static_cast<size_t>(width));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width - 1)));
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Format(const char* fmt, long long a, long long b = 0, long long c = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// ---------------------------------------------------------------- users

const char* const kFirstNames[] = {
    "JOHN", "MARY", "PETER", "LINDA", "ROBERT", "SUSAN", "DAVID", "KAREN", "JAMES", "NANCY",
    "PAUL", "LISA", "MARK", "CAROL", "GEORGE", "HELEN", "FRANK", "ALICE", "KEVIN", "JUDY",
    "BRIAN", "ANNA", "DENNIS", "RUTH", "GARY", "JOAN", "WALTER", "EVELYN", "HARRY", "MARTHA",
    "RALPH", "DORIS", "ROGER", "IRENE", "CARL", "GLORIA", "ARTHUR", "EDNA", "OSCAR", "VERA"};
const char* const kLastNames[] = {
    "SMITH", "JONES", "BROWN", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR", "ANDERSON",
    "THOMAS", "JACKSON", "WHITE", "HARRIS", "MARTIN", "THOMPSON", "GARCIA", "CLARK", "LEWIS",
    "WALKER", "HALL", "ALLEN", "YOUNG", "KING", "WRIGHT", "SCOTT", "GREEN", "BAKER", "ADAMS",
    "NELSON", "HILL", "CAMPBELL", "MITCHELL", "ROBERTS", "CARTER", "PHILLIPS", "EVANS",
    "TURNER", "TORRES", "PARKER", "COLLINS"};
const char* const kCities[] = {
    "SPRINGFIELD, IL", "PORTLAND, OR", "AUSTIN, TX", "DENVER, CO", "BOSTON, MA",
    "TUCSON, AZ", "ALBANY, NY", "MADISON, WI", "RALEIGH, NC", "DAYTON, OH",
    "FRESNO, CA", "OMAHA, NE", "TULSA, OK", "RENO, NV", "SALEM, OR", "MOBILE, AL"};

template <typename T, size_t N>
const char* Pick(Rng& r, T (&list)[N]) {
    return list[r.Below(N)];
}

std::string Phone(Rng& r) {
    long long area = 200 + r.Below(800);
    long long exchange = r.Below(1000);
    long long line = r.Below(10000);
    return Format("%03lld-%03lld-%04lld", area, exchange, line);
}
std::string Clock(Rng& r) {
    long long hours = r.Below(24);
    long long minutes = r.Below(60);
    return Format("%02lld:%02lld", hours, minutes);
}

struct User {
    std::string name, city, password, dataPhone, homePhone, comment1, comment2;
    int securityLevel = 0;
    std::vector<uint8_t> sets[5];  // flag sets A to E, FlagSetBytes each, bit n = conference n
    std::vector<int32_t> pointers; // message pointer of every conference
};

User MakeUser(const Options& o, const Layout& l, int number) {
    User u;
    Rng r(Rng::Mix(o.seed, 1, static_cast<uint64_t>(number)));
    // Every draw is its own statement, so the order never depends on the compiler.
    if (number == 1) {
        u.name = Upper(o.sysopName);
    } else {
        std::string first = Pick(r, kFirstNames);
        u.name = first + " " + Pick(r, kLastNames);
    }
    u.name = u.name.substr(0, board::kUsersNameWidth);
    u.city = Pick(r, kCities);
    u.password = Format("PW%06lld", r.Below(1000000));
    u.dataPhone = Phone(r);
    u.homePhone = Phone(r);
    u.comment1 = number == 1 ? "System operator" : Format("Caller since %lld", 1985 + r.Below(8));
    u.comment2 = r.Chance(30) ? "Verified by voice" : "";
    u.securityLevel = number == 1 ? 110 : static_cast<int>(10 + 10 * r.Below(5));

    Rng f(Rng::Mix(o.seed, 2, static_cast<uint64_t>(number)));
    static const uint32_t kDensity[5] = {60, 35, 40, 25, 20};
    for (int s = 0; s < 5; ++s) {
        u.sets[s].assign(static_cast<size_t>(l.b), 0);
        for (int c = 0; c < l.n; ++c) board::PutBit(u.sets[s].data(), c, f.Chance(kDensity[s]));
    }
    u.pointers.resize(static_cast<size_t>(l.n));
    for (int c = 0; c < l.n; ++c)
        u.pointers[static_cast<size_t>(c)] =
            f.Chance(15) ? 0 : static_cast<int32_t>(f.Below(1u << 20));
    // Pointers of conferences 40 and up that have no entry in USERS.INF do not exist.
    for (int c = 40 + l.extConferences; c < l.n; ++c) u.pointers[static_cast<size_t>(c)] = 0;
    return u;
}

void EncodeUsersRecord(const Options& o, const User& u, int number, uint8_t* rec) {
    // Everything not set below is not interpreted: give it varied bytes so that a
    // byte-for-byte comparison catches any stray write.
    Rng g(Rng::Mix(o.seed, 3, static_cast<uint64_t>(number)));
    g.Fill(rec, board::kUsersRecordSize);
    PutText(rec + 0, 25, u.name);
    PutText(rec + 25, 24, u.city);
    PutText(rec + 49, 12, u.password);
    PutText(rec + 61, 13, u.dataPhone);
    PutText(rec + 74, 13, u.homePhone);
    long long month = 1 + g.Below(12);
    long long day = 1 + g.Below(28);
    long long year = 90 + g.Below(5);
    PutText(rec + 87, 6, Format("%02lld%02lld%02lld", month, day, year));
    PutText(rec + 93, 5, Clock(g));
    rec[98] = g.Chance(50) ? 'Y' : 'N';
    rec[99] = g.Chance(50) ? 'Y' : 'N';
    // 100: PackedFlags, keeps its varied bits.
    PutText(rec + 101, 6, Format("%06lld", g.Below(1000000)));
    PutText(rec + 123, 30, u.comment1);
    PutText(rec + 153, 30, u.comment2);
    PutText(rec + 185, 6, Format("%06lld", g.Below(1000000)));
    for (int s = 0; s < 3; ++s) {
        uint8_t* set = rec + board::kUsersFlagSetC + 5 * s;
        std::memset(set, 0, 5);
        for (int c = 0; c < board::kUsersConferences && c < static_cast<int>(u.pointers.size()); ++c)
            board::PutBit(set, c, board::TestBit(u.sets[2 + s].data(), c));
    }
    rec[224] = g.Chance(50) ? 'Y' : 'N';
    for (int c = 0; c < board::kUsersConferences; ++c) {
        int32_t v = c < static_cast<int>(u.pointers.size()) ? u.pointers[static_cast<size_t>(c)] : 0;
        board::LongToBasicReal(rec + board::kUsersMsgPointers + 4 * c, v);
    }
}

void EncodeInfRecord(const Options& o, const Layout& l, const User& u, int number, uint8_t* rec) {
    Rng g(Rng::Mix(o.seed, 4, static_cast<uint64_t>(number)));
    uint8_t* st = rec;
    g.Fill(st, static_cast<size_t>(l.staticSize));
    PutText(st, board::kUsersNameWidth, u.name);

    uint8_t* flags = rec + l.staticSize;
    std::memset(flags, 0, static_cast<size_t>(l.flagAreaSize));
    std::memcpy(flags + board::FlagSetOffset('A', l.b), u.sets[0].data(), static_cast<size_t>(l.b));
    std::memcpy(flags + board::FlagSetOffset('B', l.b), u.sets[1].data(), static_cast<size_t>(l.b));
    if (l.b > 5) {
        const char names[3] = {'C', 'D', 'E'};
        for (int s = 0; s < 3; ++s) {
            uint8_t* set = flags + board::FlagSetOffset(names[s], l.b);
            for (int c = 40; c < l.n; ++c)
                board::PutBit(set, static_cast<unsigned>(c - 40), board::TestBit(u.sets[2 + s].data(), c));
        }
    }
    uint8_t* pointers = flags + l.flagAreaSize;
    for (int k = 0; k < l.extConferences; ++k) {
        int c = 40 + k;
        int32_t v = c < l.n ? u.pointers[static_cast<size_t>(c)] : 0;
        board::PutLe32(pointers + 4 * k, static_cast<uint32_t>(v));
    }
    g.Fill(rec + l.staticSize + l.confAreaSize, static_cast<size_t>(l.tpaDataSize));
}

bool WriteUserFiles(const Options& o, const Layout& l, const std::filesystem::path& dir) {
    Output users(dir / "USERS");
    Output inf(dir / "USERS.INF");

    std::vector<uint8_t> header(static_cast<size_t>(l.infHeaderSize), 0);
    board::PutLe16(&header[0], 1);
    board::PutLe16(&header[2], static_cast<uint16_t>(l.extConferences));
    board::PutLe16(&header[4], static_cast<uint16_t>(l.staticSize));
    board::PutLe32(&header[6], static_cast<uint32_t>(l.confAreaSize));
    board::PutLe16(&header[10], static_cast<uint16_t>(l.apps.size()));
    board::PutLe32(&header[12], static_cast<uint32_t>(l.infRecordSize));
    for (size_t i = 0; i < l.apps.size(); ++i) {
        uint8_t* e = &header[board::kInfHeaderSize + board::kTpaEntrySize * i];
        Rng g(Rng::Mix(o.seed, 6, i));
        g.Fill(e, board::kTpaEntrySize);
        PutCText(e, board::kTpaNameWidth, Format("SAMPLEAPP%lld", static_cast<long long>(i + 1)));
        board::PutLe16(e + 17, static_cast<uint16_t>(l.apps[i].staticSize));
        board::PutLe16(e + 19, static_cast<uint16_t>(l.apps[i].confSize));
    }
    inf.Write(header);

    const int chunk = 2048;
    const int infUsers = o.users - o.infShort;
    std::vector<uint8_t> ubuf, ibuf;
    for (int first = 1; first <= o.users; first += chunk) {
        int last = std::min(o.users, first + chunk - 1);
        ubuf.assign(static_cast<size_t>(last - first + 1) * board::kUsersRecordSize, 0);
        ibuf.clear();
        for (int n = first; n <= last; ++n) {
            User u = MakeUser(o, l, n);
            EncodeUsersRecord(o, u, n, &ubuf[static_cast<size_t>(n - first) * board::kUsersRecordSize]);
            if (n <= infUsers) {
                size_t at = ibuf.size();
                ibuf.resize(at + static_cast<size_t>(l.infRecordSize));
                EncodeInfRecord(o, l, u, n, &ibuf[at]);
            }
        }
        users.Write(ubuf);
        inf.Write(ibuf);
    }
    if (o.usersBytesExtra > 0) {
        std::vector<uint8_t> tail(static_cast<size_t>(o.usersBytesExtra));
        Rng g(Rng::Mix(o.seed, 7, 0));
        g.Fill(tail.data(), tail.size());
        users.Write(tail);
    }
    bool a = users.Close();
    bool b = inf.Close();
    return a && b;
}

// ---------------------------------------------------------------- conferences

const char* const kConferenceNames[] = {
    "MAIN BOARD", "PROGRAMMING", "GAMES", "HAM RADIO", "MUSIC", "MOVIES", "SCI-FI",
    "DOS HELP", "OS/2", "WINDOWS", "AMIGA", "ATARI ST", "C LANGUAGE", "PASCAL", "BASIC",
    "ASSEMBLER", "MODEMS", "FOR SALE", "POLITICS", "SPORTS", "COOKING", "TRAVEL",
    "GENEALOGY", "ASTRONOMY", "CHESS", "PHOTOGRAPHY", "SYSOPS", "NETMAIL", "FILES",
    "NEW USERS", "HARDWARE", "UNIX", "SCIENCE", "BOOKS", "CARS", "GARDENING", "PETS",
    "HUMOR", "JOBS", "LOCAL NEWS"};

// Writes one conference's 33-line block of CNAMES from its binary record.
std::string CnamesBlock(const uint8_t* rec) {
    auto text = [&](int off, int width) {
        std::string s;
        for (int i = 0; i < width && rec[off + i] != 0; ++i) s += static_cast<char>(rec[off + i]);
        return s;
    };
    auto flag = [&](int off) {
        return rec[off] == 1 ? std::string("-1") : std::to_string(static_cast<unsigned>(rec[off]));
    };
    auto byte = [&](int off) { return std::to_string(static_cast<int8_t>(rec[off])); };
    auto word = [&](int off) {
        return std::to_string(static_cast<int16_t>(board::GetLe16(rec + off)));
    };
    const std::string lines[board::kCnamesBlockLines] = {
        text(0, 14),   flag(15),      flag(16),      flag(17),      flag(18),
        flag(19),      word(22),      word(24),      byte(26),      text(27, 32),
        text(59, 32),  text(91, 32),  text(123, 32), byte(155),     text(156, 29),
        text(185, 26), byte(211),     text(212, 29), text(241, 26), flag(14),
        text(267, 29), text(296, 33), byte(20),      text(329, 29), text(358, 33),
        " ",           text(391, 29), text(420, 33), " ",           text(453, 29),
        text(482, 33), " ",           text(515, 33)};
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

void EncodeConference(const Options& o, int n, uint8_t* rec) {
    Rng r(Rng::Mix(o.seed, 5, static_cast<uint64_t>(n)));
    std::memset(rec, 0, board::kCnamesRecordSize);
    const size_t known = sizeof kConferenceNames / sizeof kConferenceNames[0];
    PutCText(rec + 0, 14, static_cast<size_t>(n) < known ? kConferenceNames[n] : Format("CONF %lld", n));
    for (int off = 14; off <= 19; ++off) rec[off] = r.Chance(5) ? 2 : (r.Chance(50) ? 1 : 0);
    rec[20] = r.Byte();
    rec[21] = r.Byte();
    board::PutLe16(rec + 22, static_cast<uint16_t>(r.Chance(20) ? -1 : static_cast<int>(r.Below(120))));
    board::PutLe16(rec + 24, static_cast<uint16_t>(r.Below(2000)));
    rec[26] = r.Byte();
    PutCText(rec + 27, 32, Format("MSGS\\C%04lld", n));
    PutCText(rec + 59, 32, r.Chance(50) ? Format("NEWS\\C%04lld.TXT", n) : "");
    PutCText(rec + 91, 32, Format("MENUS\\C%04lld.MNU", n));
    PutCText(rec + 123, 32, Format("DL\\C%04lld\\", n));
    rec[155] = r.Byte();
    PutCText(rec + 156, 29, Format("UPLOAD\\C%04lld\\", n));
    PutCText(rec + 185, 26, Format("UPLOAD%04lld.LST", n));
    rec[211] = r.Byte();
    PutCText(rec + 212, 29, Format("PRIVUP\\C%04lld\\", n));
    PutCText(rec + 241, 26, Format("PRIVUP%04lld.LST", n));
    PutCText(rec + 267, 29, Format("DIRS\\C%04lld.LST", n));
    PutCText(rec + 296, 33, Format("DIRS\\C%04lld.PTH", n));
    PutCText(rec + 329, 29, r.Chance(50) ? Format("BLTS\\C%04lld.LST", n) : "");
    PutCText(rec + 358, 33, Format("BLTS\\C%04lld.MNU", n));
    PutCText(rec + 391, 29, Format("SCRIPTS\\C%04lld.LST", n));
    PutCText(rec + 420, 33, Format("SCRIPTS\\C%04lld.MNU", n));
    PutCText(rec + 453, 29, Format("DOORS\\C%04lld.LST", n));
    PutCText(rec + 482, 33, Format("DOORS\\C%04lld.MNU", n));
    PutCText(rec + 515, 33, r.Chance(30) ? Format("INTRO\\C%04lld", n) : "");
}

bool WriteConferenceFiles(const Options& o, const std::filesystem::path& dir) {
    Output bin(dir / "CNAMES.@@@");
    Output txt(dir / "CNAMES");
    uint8_t head[2];
    board::PutLe16(head, board::kCnamesRecordSize);
    bin.Write(head, 2);
    std::vector<uint8_t> rec(board::kCnamesRecordSize);
    for (int n = 0; n < o.conferences; ++n) {
        EncodeConference(o, n, rec.data());
        bin.Write(rec);
        txt.Write(CnamesBlock(rec.data()));
    }
    bool a = bin.Close();
    bool b = txt.Close();
    return a && b;
}

// ---------------------------------------------------------------- VELDARA.DAT

enum Kind { kText, kInt, kBool, kLong, kHex, kLetter };
struct LineKind {
    int first, last;
    Kind kind;
    int width;  // text fields
};
// The kinds of the 198 lines, in order.
const LineKind kConfigKinds[] = {
    {1, 1, kText, 52},     {2, 2, kText, 16},     {3, 3, kText, 14},     {4, 5, kBool, 0},
    {6, 23, kInt, 0},      {24, 50, kText, 32},   {51, 51, kInt, 0},     {52, 52, kText, 8},
    {53, 53, kLong, 0},    {54, 54, kBool, 0},    {55, 55, kText, 42},   {56, 56, kText, 32},
    {57, 65, kBool, 0},    {66, 67, kText, 6},    {68, 86, kBool, 0},    {87, 87, kLetter, 0},
    {88, 88, kBool, 0},    {89, 89, kInt, 0},     {90, 90, kBool, 0},    {91, 93, kInt, 0},
    {94, 94, kText, 66},   {95, 95, kText, 32},   {96, 96, kText, 5},    {97, 106, kText, 62},
    {107, 107, kText, 100}, {108, 111, kInt, 0},  {112, 112, kBool, 0},  {113, 113, kText, 8},
    {114, 114, kInt, 0},   {115, 116, kBool, 0},  {117, 117, kInt, 0},   {118, 118, kBool, 0},
    {119, 153, kInt, 0},   {154, 154, kText, 32}, {155, 155, kLong, 0},  {156, 158, kInt, 0},
    {159, 159, kHex, 0},   {160, 160, kBool, 0},  {161, 161, kInt, 0},   {162, 163, kBool, 0},
    {164, 164, kInt, 0},   {165, 168, kBool, 0},  {169, 174, kInt, 0},   {175, 176, kBool, 0},
    {177, 177, kInt, 0},   {178, 178, kBool, 0},  {179, 180, kText, 32}, {181, 181, kBool, 0},
    {182, 182, kInt, 0},   {183, 183, kBool, 0},  {184, 185, kInt, 0},   {186, 186, kText, 9},
    {187, 188, kBool, 0},  {189, 190, kText, 6},  {191, 197, kBool, 0},  {198, 198, kInt, 0}};

const LineKind& KindOf(int line) {
    for (const LineKind& k : kConfigKinds)
        if (line >= k.first && line <= k.last) return k;
    return kConfigKinds[0];
}

// The text of VELDARA.DAT; false (with a message) when a value does not fit its line.
bool BuildConfig(const Options& o, std::string& out) {
    std::vector<std::string> v(board::kConfigLines + 1);
    // Values of the lines that are only kept: plausible, by kind.
    for (int line = 2; line <= board::kConfigLines; ++line) {
        const LineKind& k = KindOf(line);
        switch (k.kind) {
            case kText: v[line] = ""; break;
            case kBool: v[line] = line % 3 == 0 ? "-1" : "0"; break;
            case kInt: v[line] = std::to_string(line % 7 * 5); break;
            case kLong: v[line] = "65536"; break;
            case kHex: v[line] = "3F8"; break;
            case kLetter: v[line] = "-1"; break;
        }
    }
    const std::string& p = o.prefix;
    v[1] = "VELDARA 14.5 System Configuration";
    v[2] = o.sysopName;
    v[3] = "SYSOP";
    v[4] = "0";    // SysopUsesRealName
    v[24] = p + "MAIN\\";
    v[25] = p + "HELP\\";
    v[26] = p + "GEN\\";
    v[27] = p;     // PromptTextDir
    v[28] = p + "MSGS\\";
    v[29] = p + "USERS";
    v[30] = p + "CALLERS";
    v[31] = p + "CNAMES";
    v[52] = o.comPort;
    v[57] = "0";   // DisableCtsRts
    v[71] = "-1";  // AllowHighAscii
    v[78] = "0";   // OutOfFileHandles
    v[80] = "0";   // AllowSnowCheck
    v[81] = "0";   // SubscriptionMode
    v[89] = "0";   // KeyboardTimeout
    v[90] = o.multiNode ? "-1" : "0";
    v[91] = std::to_string(o.node);
    v[92] = std::to_string(o.retrySeconds);
    v[94] = o.boardName;
    v[96] = ".SIG";  // ExtensionWithoutDots
    v[107] = "Scratch line";
    v[108] = std::to_string(o.highestConference >= 0 ? o.highestConference : o.conferences - 1);  // HighestConference
    v[110] = "37";  // DefaultColourNumber
    v[111] = "0";   // DefaultColourBright
    v[112] = "0";   // EventActive
    v[113] = "04:00";
    v[116] = "0";   // NodeFileFlag
    v[119] = "0";   // PrinterPort
    v[156] = "1";   // HangupDelay
    v[158] = "4";   // ComIrq
    v[159] = "3F8"; // ComBase
    v[167] = o.noDosShell ? "0" : "-1";  // AllowDosShell
    v[168] = "0";   // CommitCallerLog
    v[175] = "0";   // ShareIrq
    v[180] = p + "USERS.INF";
    v[189] = "08:00";
    v[190] = "22:00";
    v[198] = "8";   // NumberOrEight

    out.clear();
    for (int line = 1; line <= board::kConfigLines; ++line) {
        const LineKind& k = KindOf(line);
        if (k.kind == kText && static_cast<int>(v[line].size()) > k.width - 1) {
            std::fprintf(stderr,
                         "%s: VELDARA.DAT line %d would hold '%s', longer than its %d "
                         "characters (shorten --prefix or the text)\n", Tool.c_str(),
                         line, v[line].c_str(), k.width - 1);
            return false;
        }
        out += v[line] + "\r\n";
    }
    return true;
}

// ---------------------------------------------------------------- VLDTEXT

struct PromptText {
    int number;
    char colour;
    const char* text;
};
const PromptText kPrompts[] = {
    {4, '1', "Sorry, your time limit for this call has run out.  Thank you for calling!"},
    {17, '3', "Local Download Path"},
    {19, '3', "Local Upload Path or Filename"},
    {55, '1', "No key pressed for too long: this call is being ended.  Goodbye!"},
    {59, '1', "The sysop has ended your call.  Please call again soon!"},
    {76, '3', "Warning: you have ( ) minutes left in this call."},
    {196, '3', "(H)elp, More [Y,n,ns]"},
    {326, '1', "File not found: @OPTEXT@"},
    {327, '2', "Welcome back from DOS,~"},
    {333, '5', "@OPTEXT@ has started a chat with you.  Press ESC when done."},
    {340, '6', "Y  = Yes, show more"},
    {341, '6', "N  = No, stop the listing here"},
    {342, '6', "NS = Non-stop, show the rest without pausing"},
    {343, '6', "G  = Go on (same as Yes)"},
    {352, '1', "The disk may be full!  Please tell the sysop."},
    {354, '7', "@BOARDNAME@ - sysop status line, mode 2"},
    {355, '7', "ALT-H help   F1..F10 sysop keys"},
    {356, '3', "A file is busy.  Please wait while it is tried again..."},
    {418, '2', "Press (Enter) to continue"},
    {436, '3', "The sysop is going to DOS for a moment.  Please wait..."},
};

bool WritePrompts(const Options& o, const std::filesystem::path& dir) {
    std::vector<uint8_t> file(static_cast<size_t>(o.promptRecords) * board::kPromptRecordSize);
    for (int n = 0; n < o.promptRecords; ++n) {
        uint8_t* rec = &file[static_cast<size_t>(n) * board::kPromptRecordSize];
        rec[0] = '0';
        PutText(rec + 1, board::kPromptRecordSize - 1, "");
    }
    auto put = [&](int n, char colour, const std::string& text) {
        if (n >= o.promptRecords) return;
        uint8_t* rec = &file[static_cast<size_t>(n) * board::kPromptRecordSize];
        rec[0] = static_cast<uint8_t>(colour);
        PutText(rec + 1, board::kPromptRecordSize - 1, text);
    };
    put(0, '0', "VELDARA Prompt Text Version 14.5");
    for (const PromptText& t : kPrompts) put(t.number, t.colour, t.text);
    Output f(dir / "VLDTEXT");
    f.Write(file);
    return f.Close();
}

// ---------------------------------------------------------------- door files

bool WriteDoorUserFile(const Options& o, const Layout& l, const std::filesystem::path& dir) {
    User u = MakeUser(o, l, o.callerUser);
    Rng r(Rng::Mix(o.seed, 8, static_cast<uint64_t>(o.callerUser)));
    std::vector<uint8_t> head(board::kDoorHeaderSize, 0);
    board::PutLe16(&head[0], static_cast<uint16_t>(o.versionSys));
    board::PutLe16(&head[6], static_cast<uint16_t>(o.recordSizeSys));
    board::PutLe16(&head[8], static_cast<uint16_t>(l.n));
    int appStatic = 0, appConf = 0;
    if (!l.apps.empty()) {
        appStatic = l.apps[0].staticSize;
        appConf = l.apps[0].confSize * l.n;
        PutCText(&head[14], board::kTpaNameWidth, "SAMPLEAPP1");
        board::PutLe16(&head[31], static_cast<uint16_t>(appStatic));
        board::PutLe16(&head[33], static_cast<uint16_t>(appConf));
    }

    std::vector<uint8_t> rec(static_cast<size_t>(o.recordSizeSys), 0);
    PutCText(&rec[0], 26, u.name);
    PutCText(&rec[26], 25, u.city);
    PutCText(&rec[51], 13, u.password);
    PutCText(&rec[64], 14, u.dataPhone);
    PutCText(&rec[78], 14, u.homePhone);
    board::PutLe16(&rec[92], static_cast<uint16_t>(34000 + r.Below(1000)));  // date last on
    PutCText(&rec[94], 6, Clock(r));
    board::PutLe16(&rec[105], static_cast<uint16_t>(u.securityLevel));
    board::PutLe16(&rec[107], static_cast<uint16_t>(1 + r.Below(900)));
    rec[109] = 23;  // page length
    board::PutLe16(&rec[110], static_cast<uint16_t>(r.Below(200)));
    board::PutLe16(&rec[112], static_cast<uint16_t>(r.Below(500)));
    board::PutLe32(&rec[114], r.Below(1000000));
    PutCText(&rec[118], 31, u.comment1);
    PutCText(&rec[149], 31, u.comment2);
    board::PutLe16(&rec[180], static_cast<uint16_t>(r.Below(30000)));
    board::PutLe16(&rec[182], 0);  // no expiry date
    board::PutLe16(&rec[184], 10);
    board::PutLe32(&rec[188], r.Below(50000000));
    board::PutLe32(&rec[192], r.Below(20000000));
    board::PutLe32(&rec[210], r.Below(100000));
    board::PutLe32(&rec[214], r.Below(5000));

    std::vector<uint8_t> out = head;
    out.insert(out.end(), rec.begin(), rec.end());
    for (int c = 0; c < l.n; ++c) {
        uint8_t p[4];
        board::PutLe32(p, static_cast<uint32_t>(u.pointers[static_cast<size_t>(c)]));
        out.insert(out.end(), p, p + 4);
    }
    // Flag section: the caller's full sets A to E, then three empty sets (8 in all).
    for (int s = 0; s < 5; ++s) out.insert(out.end(), u.sets[s].begin(), u.sets[s].end());
    out.insert(out.end(), static_cast<size_t>(3 * l.b), 0);
    if (!l.apps.empty()) {
        // The first application's data of the caller, as in USERS.INF.
        std::vector<uint8_t> inf(static_cast<size_t>(l.infRecordSize));
        EncodeInfRecord(o, l, u, o.callerUser, inf.data());
        const uint8_t* tpa = &inf[static_cast<size_t>(l.staticSize + l.confAreaSize)];
        out.insert(out.end(), tpa, tpa + appStatic + appConf);
    }
    Output f(dir / "USERS.SYS");
    f.Write(out);
    return f.Close();
}

void PutNodeText(uint8_t* p, int width, const std::string& s) { PutText(p, width, s); }

bool WriteNodeFile(const Options& o, const Layout& l, const std::filesystem::path& dir) {
    User u = MakeUser(o, l, o.callerUser);
    std::vector<uint8_t> rec(board::kNodeFileSize, ' ');
    PutNodeText(&rec[0], 2, "-1");  // local display on
    PutNodeText(&rec[2], 2, " 0");  // printer off
    PutNodeText(&rec[6], 2, " 0");  // page bell off
    rec[8] = ' ';
    int port = 0;
    if (o.comPort.size() == 4 && o.comPort.rfind("COM", 0) == 0 && o.comPort[3] >= '1' &&
        o.comPort[3] <= '8')
        port = o.comPort[3] - '0';
    bool online = o.caller != "none";
    bool remote = o.caller == "remote";
    PutNodeText(&rec[9], 2, remote && o.errorCorrecting ? "-1" : " 0");
    // The terminal byte: 'Y' colour, 'N' none, '7' none on 7 data bits.
    char terminal = o.dataBits == 7 ? '7' : o.graphics == "yes" ? 'Y' : 'N';
    rec[11] = static_cast<uint8_t>(online ? terminal : ' ');
    PutNodeText(&rec[13], 5, online ? std::to_string(o.portSpeed) : "");
    PutNodeText(&rec[18], 5, remote ? std::to_string(o.carrierSpeed) : (online ? "Local" : ""));
    board::PutLe16(&rec[23], static_cast<uint16_t>(online ? o.callerUser : 0));
    std::string first = u.name.substr(0, u.name.find(' '));
    PutNodeText(&rec[25], 15, online ? first : "");
    PutNodeText(&rec[40], 12, online ? u.password : "");
    board::PutLe16(&rec[52], 0);  // logon at midnight, so the call never began "yesterday"
    board::PutLe16(&rec[54], 0);
    PutNodeText(&rec[56], 5, "00:00");
    rec[65] = static_cast<uint8_t>(std::min(u.securityLevel, 255));
    board::PutLe16(&rec[76], 0);
    board::PutLe16(&rec[78], 0);
    PutNodeText(&rec[80], 4, "");
    PutNodeText(&rec[84], 25, online ? u.name : "");
    board::PutLe16(&rec[109], static_cast<uint16_t>(o.minutesLeft));
    rec[111] = static_cast<uint8_t>(o.multiNode ? o.node : 0);
    PutNodeText(&rec[112], 5, "04:00");
    PutNodeText(&rec[117], 2, "0 ");
    PutNodeText(&rec[119], 2, "0 ");
    rec[125] = static_cast<uint8_t>('0' + port);
    // Whether the terminal understands ANSI: unknown means the door asks.
    rec[128] = online && o.graphics != "unknown" ? 1 : 0;
    rec[140] = 0;
    board::PutLe16(&rec[142], static_cast<uint16_t>(u.securityLevel));
    Output f(dir / "VELDARA.SYS");
    f.Write(rec);
    return f.Close();
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "mkboard");
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;
    Layout l;
    if (!MakeLayout(o, l)) return 2;

    std::string config;
    if (!BuildConfig(o, config)) return 2;

    std::filesystem::path dir(o.dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "%s: cannot create the folder %s\n", Tool.c_str(), o.dir.c_str());
        return 1;
    }
    Output dat(dir / "VELDARA.DAT");
    dat.Write(config);
    bool ok = dat.Close() && WritePrompts(o, dir) && WriteUserFiles(o, l, dir) && WriteConferenceFiles(o, dir) &&
              WriteDoorUserFile(o, l, dir);
    if (ok && !o.caller.empty()) ok = WriteNodeFile(o, l, dir);
    if (!ok) return 1;
    std::error_code rm;
    if (o.caller.empty()) std::filesystem::remove(dir / "VELDARA.SYS", rm);
    return 0;
}
