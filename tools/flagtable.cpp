// flagtable: prints, for chosen users and conferences, the user's name, the
// five conference flags A to E and the message pointer, and with --tpa the
// add-on applications' slices of those conferences, and with --fields the
// user record's text and character fields and PackedFlags bits. It reads the board
// through the program's own user database, so it shows the records as the
// program sees them. A sysop's look into the user files, and the demo's
// witness.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/board_access.h"
#include "tools/board_format.h"
#include "tools/program_name.h"
#include "userdb/tpa.h"
#include "userdb/user_database.h"
#include "userdb/user_fields.h"

namespace {

// The name the tool was started by (transfix-flagtable once installed).
std::string Tool = "flagtable";

const char* const kUsage =
    "Usage: @TOOL@ BOARD-DIR [options] --conf A [--conf B ...]\n"
    "Prints, for each user, the name, the flags A to E and the message pointer\n"
    "of the conferences asked for (flags as 0/1 in the order ABCDE). BOARD-DIR\n"
    "is the folder with VELDARA.DAT; the user files are found through its paths.\n"
    "\n"
    "  --conf N         a conference to show (repeatable; at least one)\n"
    "  --users 1,2,5    only these user record numbers\n"
    "  --first K        only the first K users (default: every user)\n"
    "  --tpa            also each add-on application's slice of the conferences\n"
    "                   shown, in hexadecimal, on a line per application\n"
    "  --fields         also the user record's text fields 1 to 11, character\n"
    "                   fields 1 to 3 and PackedFlags bits 0 to 3, a line each\n"
    "                   (with --fields, --conf may be left out)\n"
    "  --conferences N  the conference count that sizes the flag sets; by\n"
    "                   default taken from the board's USERS.SYS\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 table printed, 2 usage, 1 a board or user that is not\n"
    "there; otherwise the status the program gives the same fault (1-24 a\n"
    "user-file error, 25 a conference without a place, 26 a USERS.INF that\n"
    "does not fit, 99 VELDARA.DAT). Messages go to standard error.\n";

struct Options {
    std::string dir;
    std::vector<int> conferences;
    std::vector<int> users;
    int first = -1;
    int conferenceCount = 0;
    bool tpa = false;
    bool fields = false;
};

int Usage(const char* message, const std::string& detail = "") {
    std::fprintf(stderr, "%s: %s%s\n(%s --help for usage)\n", Tool.c_str(), message, detail.c_str(), Tool.c_str());
    return 2;
}

// 0 when the options are sound, 1 after --help, else 2.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(toolname::WithName(kUsage, Tool).c_str(), stdout);
            return 1;
        }
        if (a == "--version") {
            toolname::PrintVersion(Tool);
            return 1;
        }
        if (a.rfind("--", 0) != 0) {
            if (!o.dir.empty()) return Usage("give one board folder, not also ", a);
            o.dir = a;
            continue;
        }
        if (a == "--tpa") {
            o.tpa = true;
            continue;
        }
        if (a == "--fields") {
            o.fields = true;
            continue;
        }
        if (a != "--conf" && a != "--users" && a != "--first" && a != "--conferences")
            return Usage("unknown option ", a);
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
        }
    }
    if (o.dir.empty()) return Usage("give the board folder");
    if (o.conferences.empty() && !o.fields) return Usage("give at least one --conf");
    if (!o.users.empty() && o.first >= 0) return Usage("give --users or --first, not both");
    return 0;
}

std::string Cell(const char* format, const char* a, const char* b = "") {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Prints one table line without trailing blanks; the names are CP437,
// shown as transfix shows them.
void PrintRow(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", boardtool::ShownText(line).c_str());
}

// The record's fixed fields under its row, as the program reads them.
void PrintFields(UserDatabase& db) {
    for (int field = 1; field <= 11; ++field)
        PrintRow(Cell("%5s  %-14s", "", ("Text " + std::to_string(field)).c_str()) + db.GetUserText(field));
    std::string chars;
    for (int field = 1; field <= 3; ++field) {
        const char* c = db.GetUserChar(field);
        chars += c[0] == '\0' ? std::string("-") : std::string(c);
        if (field < 3) chars += ' ';
    }
    PrintRow(Cell("%5s  %-14s", "", "Chars 1-3") + chars);
    std::string bits;
    for (int bit = 0; bit < 4; ++bit) bits += std::string(bit > 0 ? " " : "") + (db.GetPackedFlag(bit) ? '1' : '0');
    PrintRow(Cell("%5s  %-14s", "", "Packed 0-3") + bits);
}

std::string Hex(const uint8_t* bytes, unsigned count) {
    std::string text;
    char byte[4];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "flagtable");
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;

    boardtool::OpenBoard(Tool.c_str(), o.dir, o.conferenceCount, "give --conferences N");
    UserDatabase db;

    // A conference without a place in the files has no items to show; the
    // message pointer of one from 40 on may be missing alone (shown as -).
    bool pointerMissing = false;
    std::vector<bool> hasPointer;
    for (int c : o.conferences) {
        if (c > SystemConfig.HighestConference)
            boardtool::Fail(Tool.c_str(),
                            "conference " + std::to_string(c) + " is beyond the board's conferences (0 to " +
                                std::to_string(SystemConfig.HighestConference) + ")",
                            1);
        char reason[100];
        if (!db.ConferenceHasPlace(static_cast<uint16_t>(c), false, reason, sizeof reason))
            boardtool::Fail(Tool.c_str(), "conference " + std::to_string(c) + " has no place in USERS.INF: " + reason,
                            kExitNoPlace);
        hasPointer.push_back(db.ConferenceHasPlace(static_cast<uint16_t>(c), true, reason, sizeof reason));
    }
    if (o.tpa) {
        char reason[120];
        if (!db.TpaPlacesConferences(reason, sizeof reason))
            boardtool::Fail(Tool.c_str(), std::string("USERS.INF cannot place the applications' conference data: ") + reason,
                            kExitBadHeader);
    }

    const int userCount = db.UserCount();
    std::vector<int> list = o.users;
    if (list.empty()) {
        int count = o.first >= 0 ? std::min(o.first, userCount) : userCount;
        for (int u = 1; u <= count; ++u) list.push_back(u);
    }
    for (int u : list)
        if (u > userCount)
            boardtool::Fail(Tool.c_str(), "user " + std::to_string(u) + " is beyond the " + std::to_string(userCount) +
                                       " users of the board",
                            1);

    // Columns: user, name, then per conference "ABCDE" and the pointer.
    std::string line = Cell("%5s  %-25s", "User", "Name");
    for (int c : o.conferences) line += Cell("  %-16s", ("Conf " + std::to_string(c)).c_str());
    PrintRow(line);
    if (!o.conferences.empty()) {
        line = Cell("%5s  %-25s", "", "");
        for (size_t i = 0; i < o.conferences.size(); ++i) line += Cell("  %-5s %10s", "ABCDE", "Pointer");
        PrintRow(line);
    }

    for (int u : list) {
        db.ReadRecord(u);
        line = Cell("%5s  %-25s", std::to_string(u).c_str(), db.GetUserText(1));
        for (size_t k = 0; k < o.conferences.size(); ++k) {
            const uint16_t c = static_cast<uint16_t>(o.conferences[k]);
            std::string bits;
            for (int flag : {db.GetFlagA(c), db.GetFlagB(c), db.GetFlagC(c), db.GetFlagD(c), db.GetFlagE(c)})
                bits += flag ? '1' : '0';
            std::string pointer = "-";
            if (hasPointer[k])
                pointer = std::to_string(db.GetMsgPointer(c));
            else
                pointerMissing = true;
            line += Cell("  %-5s %10s", bits.c_str(), pointer.c_str());
        }
        PrintRow(line);
        if (o.fields) PrintFields(db);
        if (!o.tpa) continue;
        for (uint16_t i = 0; i < db.TpaCount(); ++i) {
            if (db.SelectTpa(i) == -1 || db.CurrentTpaConfData() == nullptr) continue;
            line = Cell("%5s  %-25s", "", ("  application " + std::to_string(i + 1)).c_str());
            for (int c : o.conferences)
                line += "  " + Hex(db.CurrentTpaConfData() + static_cast<size_t>(c) * db.TpaConfSize(),
                                   db.TpaConfSize());
            PrintRow(line);
        }
    }
    if (pointerMissing) std::printf("(-: no message pointer in USERS.INF for that conference)\n");
    std::fflush(stdout);
    platform::StandardExit(0);
}
