// flagtable: prints, for chosen users and conferences, the five conference
// flags A to E and the message pointer, read from the board's USERS and
// USERS.INF. A sysop's look into the user files, and the demo's witness.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/board_format.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "Usage: flagtable BOARD-DIR [options] --conf A [--conf B ...]\n"
    "       flagtable USERS-FILE USERS.INF-FILE [options] --conf A ...\n"
    "Prints, for each user, the flags A to E and the message pointer of the\n"
    "conferences asked for (flags as 0/1 in the order ABCDE).\n"
    "\n"
    "  --conf N         a conference to show (repeatable; at least one)\n"
    "  --users 1,2,5    only these user record numbers\n"
    "  --first K        only the first K users (default: every user)\n"
    "  --conferences N  the board's conference count; by default taken from\n"
    "                   USERS.SYS in the board folder (or beside USERS)\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 table printed, 1 a file is missing or not sound, 2 usage.\n";

struct Options {
    std::vector<std::string> paths;
    std::vector<int> conferences;
    std::vector<int> users;
    int first = -1;
    int conferenceCount = -1;
};

int Usage(const char* message, const std::string& detail = "") {
    std::fprintf(stderr, "flagtable: %s%s\n(flagtable --help for usage)\n", message, detail.c_str());
    return 2;
}

int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (a.rfind("--", 0) != 0) {
            o.paths.push_back(a);
            continue;
        }
        if (i + 1 >= argc) return Usage("missing value after ", a);
        std::string v = argv[++i];
        long long n = 0;
        if (a == "--conf") {
            if (!board::ParseNumber(v, 0, 65535, n)) return Usage("not a conference number: ", v);
            o.conferences.push_back(static_cast<int>(n));
        } else if (a == "--users") {
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string item = v.substr(start, comma == std::string::npos ? std::string::npos
                                                                               : comma - start);
                if (!board::ParseNumber(item, 1, 65535, n)) return Usage("not a user number: ", item);
                o.users.push_back(static_cast<int>(n));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--first") {
            if (!board::ParseNumber(v, 0, 65535, n)) return Usage("--first needs a count, not ", v);
            o.first = static_cast<int>(n);
        } else if (a == "--conferences") {
            if (!board::ParseNumber(v, 1, 65535, n)) return Usage("--conferences needs a count, not ", v);
            o.conferenceCount = static_cast<int>(n);
        } else {
            return Usage("unknown option ", a);
        }
    }
    if (o.paths.empty() || o.paths.size() > 2) return Usage("give a board folder, or the USERS and USERS.INF files");
    if (o.conferences.empty()) return Usage("give at least one --conf");
    if (!o.users.empty() && o.first >= 0) return Usage("give --users or --first, not both");
    return 0;
}

bool ReadFile(const fs::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reads n bytes at offset; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, std::vector<uint8_t>& buf, size_t n) {
    buf.assign(n, 0);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "flagtable: %s\n", message.c_str());
    return 1;
}

std::string Cell(const char* format, const char* a, const char* b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}
std::string Cell(const char* format, const char* a) { return Cell(format, a, ""); }

// Prints one table line without trailing blanks.
void PrintLine(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
}

struct InfLayout {
    int ext = 0, staticSize = 0, flagAreaSize = 0, tpaCount = 0;
    long long confAreaSize = 0, recordSize = 0, headerSize = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;

    fs::path usersPath, infPath, boardDir;
    std::error_code ec;
    if (o.paths.size() == 1) {
        boardDir = o.paths[0];
        if (!fs::is_directory(boardDir, ec)) return Fail("no such board folder: " + o.paths[0]);
        usersPath = boardDir / "USERS";
        infPath = boardDir / "USERS.INF";
    } else {
        usersPath = o.paths[0];
        infPath = o.paths[1];
        boardDir = usersPath.parent_path();
        if (boardDir.empty()) boardDir = ".";
    }

    // The conference count fixes FlagSetBytes; the board tells it through USERS.SYS.
    int n = o.conferenceCount;
    if (n < 0) {
        std::vector<uint8_t> sys;
        fs::path sysPath = boardDir / "USERS.SYS";
        if (!ReadFile(sysPath, sys))
            return Fail("cannot read " + sysPath.string() + " for the conference count (give --conferences N)");
        if (sys.size() < board::kDoorHeaderSize)
            return Fail(sysPath.string() + " is shorter than its 40-byte header");
        n = board::GetLe16(&sys[8]);
    }
    const int b = board::FlagSetBytes(n);

    std::ifstream users(usersPath, std::ios::binary);
    if (!users) return Fail("cannot open " + usersPath.string());
    std::ifstream inf(infPath, std::ios::binary);
    if (!inf) return Fail("cannot open " + infPath.string());
    users.seekg(0, std::ios::end);
    const long long usersLength = static_cast<long long>(users.tellg());
    inf.seekg(0, std::ios::end);
    const long long infLength = static_cast<long long>(inf.tellg());
    const int userCount = static_cast<int>(std::min<long long>(usersLength / board::kUsersRecordSize, 65535));

    std::vector<uint8_t> buf;
    if (!ReadAt(inf, 0, buf, board::kInfHeaderSize))
        return Fail(infPath.string() + " is shorter than its 16-byte header");
    InfLayout l;
    l.ext = board::GetLe16(&buf[2]);
    l.staticSize = static_cast<int16_t>(board::GetLe16(&buf[4]));
    l.confAreaSize = static_cast<int32_t>(board::GetLe32(&buf[6]));
    l.tpaCount = board::GetLe16(&buf[10]);
    l.recordSize = static_cast<int32_t>(board::GetLe32(&buf[12]));
    l.flagAreaSize = static_cast<int>(l.confAreaSize - 4LL * l.ext);
    l.headerSize = board::kInfHeaderSize + 34LL * l.tpaCount;
    std::string where = infPath.string() + " header: ";
    if (l.staticSize < 0 || l.confAreaSize < 0 || l.recordSize <= 0)
        return Fail(where + "negative or zero sizes");
    if (l.flagAreaSize < 2 * b)
        return Fail(where + "its flag area (" + std::to_string(l.flagAreaSize) +
                    " bytes) cannot hold flag sets A and B of " + std::to_string(n) + " conferences");
    if (l.staticSize + l.confAreaSize > l.recordSize)
        return Fail(where + "record size " + std::to_string(l.recordSize) +
                    " is smaller than its static and conference parts");
    if (l.headerSize > infLength)
        return Fail(where + "its application directory runs past the end of the file");
    const long long infRecords = (infLength - l.headerSize) / l.recordSize;

    for (int c : o.conferences)
        if (c >= n)
            return Fail("conference " + std::to_string(c) + " is beyond the board's " +
                        std::to_string(n) + " conferences (0 to " + std::to_string(n - 1) + ")");

    std::vector<int> list = o.users;
    if (list.empty()) {
        int count = o.first >= 0 ? std::min(o.first, userCount) : userCount;
        for (int u = 1; u <= count; ++u) list.push_back(u);
    }
    for (int u : list)
        if (u > userCount)
            return Fail("user " + std::to_string(u) + " is beyond the " + std::to_string(userCount) +
                        " users of " + usersPath.string());

    // Columns: user, name, then per conference "ABCDE" and the pointer.
    std::string line = Cell("%5s  %-25s", "User", "Name");
    for (int c : o.conferences) line += Cell("  %-16s", ("Conf " + std::to_string(c)).c_str());
    PrintLine(line);
    line = Cell("%5s  %-25s", "", "");
    for (size_t i = 0; i < o.conferences.size(); ++i) line += Cell("  %-5s %10s", "ABCDE", "Pointer");
    PrintLine(line);

    bool unplaced = false;  // some item has no place in USERS.INF
    std::vector<uint8_t> rec, infRec;
    for (int u : list) {
        if (!ReadAt(users, static_cast<uint64_t>(u - 1) * board::kUsersRecordSize, rec,
                    board::kUsersRecordSize))
            return Fail("cannot read user " + std::to_string(u) + " from " + usersPath.string());
        bool haveInf = u <= infRecords &&
                       ReadAt(inf, static_cast<uint64_t>(l.headerSize + (u - 1) * l.recordSize), infRec,
                              static_cast<size_t>(l.recordSize));
        std::string name(rec.begin(), rec.begin() + board::kUsersNameWidth);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        line = Cell("%5s  %-25s", std::to_string(u).c_str(), name.c_str());
        const uint8_t* flags = haveInf ? &infRec[static_cast<size_t>(l.staticSize)] : nullptr;
        const uint8_t* pointers = flags ? flags + l.flagAreaSize : nullptr;
        for (int c : o.conferences) {
            std::string bits;
            auto infBit = [&](char set, int bit, bool needsLongSets) {
                if (!flags || (needsLongSets && b <= 5)) {
                    unplaced = true;
                    return '?';
                }
                int off = board::FlagSetOffset(set, b);
                // Bits of conferences 40 and up live in the sets' part that is B - 5 bytes long.
                if (needsLongSets && off + bit / 8 >= l.flagAreaSize) {
                    unplaced = true;
                    return '?';
                }
                return board::TestBit(flags + off, static_cast<unsigned>(bit)) ? '1' : '0';
            };
            bits += infBit('A', c, false);
            bits += infBit('B', c, false);
            std::string pointer;
            if (c < board::kUsersConferences) {
                for (int s = 0; s < 3; ++s)
                    bits += board::TestBit(&rec[static_cast<size_t>(board::kUsersFlagSetC + 5 * s)],
                                           static_cast<unsigned>(c))
                                ? '1'
                                : '0';
                pointer = std::to_string(
                    board::BasicRealToLong(&rec[static_cast<size_t>(board::kUsersMsgPointers + 4 * c)]));
            } else {
                bits += infBit('C', c - 40, true);
                bits += infBit('D', c - 40, true);
                bits += infBit('E', c - 40, true);
                int k = c - 40;
                if (pointers && k < l.ext)
                    pointer = std::to_string(static_cast<int32_t>(board::GetLe32(pointers + 4 * k)));
                else
                    pointer = "-", unplaced = true;
            }
            line += Cell("  %-5s %10s", bits.c_str(), pointer.c_str());
        }
        PrintLine(line);
    }
    if (unplaced) std::printf("(? and -: no place in USERS.INF for that user or conference)\n");
    return 0;
}
