// flagtable: prints, for chosen users and conferences, the user's name, the
// five conference flags A to E and the message pointer, and with --tpa the
// add-on applications' slices of those conferences, and with --fields the
// user record's text and character fields and PackedFlags bits. It reads the board
// through the program's own user database, so it shows the records as the
// program sees them. A sysop's look into the user files, and the demo's
// witness. With --set it is also the sysop's edit of one of those fields of
// one user, made as transfix writes: under the board hold and the record
// locks, after numbered backups of USERS and USERS.INF.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "conference/conference_mover.h"
#include "mover/copy.h"
#include "mover/program.h"
#include "host/door.h"
#include "mover/backups.h"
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
    "       @TOOL@ BOARD-DIR --preview SRC DST [--tpa]\n"
    "       @TOOL@ BOARD-DIR --set USER FIELD VALUE [--no-backups]\n"
    "Prints, for each user, the name, the flags A to E and the message pointer\n"
    "of the conferences asked for (flags as 0/1 in the order ABCDE). BOARD-DIR\n"
    "is the folder with VELDARA.DAT; the user files are found through its paths.\n"
    "\n"
    "  --conf N         a conference to show (repeatable; at least one)\n"
    "  --users 1,2,5    only these user record numbers\n"
    "  --first K        only the first K users (default: every user)\n"
    "  --tpa            also each add-on application's slice of the conferences\n"
    "                   shown, in hexadecimal, on a line per application\n"
    "  --preview S D    change nothing; show what transfix S D would change:\n"
    "                   each user whose record it would change, with the\n"
    "                   flags of D before and after (with --tpa also the\n"
    "                   applications' slices), then \"N of M users would\n"
    "                   change\". It takes no hold of the board and no record\n"
    "                   locks: it never keeps a copy or a node waiting\n"
    "  --fields         also the user record's text fields 1 to 11, character\n"
    "                   fields 1 to 3 and PackedFlags bits 0 to 3, a line each\n"
    "                   (with --fields, --conf may be left out)\n"
    "  --conferences N  the conference count that sizes the flag sets; by\n"
    "                   default taken from the board's USERS.SYS\n"
    "  --set USER FIELD VALUE\n"
    "                   instead of the table, set one field of user USER (1 to\n"
    "                   the board's users): FIELD text1 to text11 (\"Text N\" of\n"
    "                   --fields) takes VALUE upper-cased, blank-padded and cut\n"
    "                   to the field's width (text1 also in USERS.INF); FIELD\n"
    "                   packed0 to packed3 takes 0 or 1. Prints the field before\n"
    "                   and after. Under the board hold and the record locks,\n"
    "                   after numbered backups of USERS.INF and USERS\n"
    "  --no-backups     with --set: no backups of USERS.INF and USERS first\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 table printed or field set, 2 usage (with --set also a\n"
    "user beyond the board's), 1 a board or user that is not there or a backup\n"
    "that could not be made; 28 another transfix or restore at work on the\n"
    "board; otherwise the status the program gives the same fault (1-24 a\n"
    "user-file error, 25 a conference without a place, 26 a USERS.INF that\n"
    "does not fit, 99 VELDARA.DAT). Messages go to standard error.\n";

// The field --set changes: a text field (1 to 11) or a PackedFlags bit.
struct FieldEdit {
    bool given = false;
    int user = 0;
    int textField = 0;   // 0: the edit is of bit packedBit
    int packedBit = -1;
    std::string value;   // the text in the board's character set, or "0"/"1"
    bool backups = true;
};

struct Options {
    std::string dir;
    FieldEdit edit;
    std::vector<int> conferences;
    std::vector<int> users;
    int first = -1;
    int conferenceCount = 0;
    bool tpa = false;
    bool preview = false;
    int source = 0;
    int destination = 0;
    bool fields = false;
};

int Usage(const char* message, const std::string& detail = "") {
    toolname::UsageError(Tool, message + detail);
    return 2;
}

// A --set value as the board's files hold text: ASCII as it is, any other
// character (UTF-8, as the table shows it) as its CP437 byte. False when a
// character has none.
bool BoardCharacters(const std::string& utf8, std::string& cp437) {
    cp437.clear();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            cp437 += static_cast<char>(lead);
            ++i;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > utf8.size()) return false;
        const int ch = platform::Cp437FromUtf8(utf8.data() + i, static_cast<int>(length));
        if (ch < 0) return false;
        cp437 += static_cast<char>(ch);
        i += length;
    }
    return true;
}

// "text1" to "text11", "packed0" to "packed3" (any case; "Text 3" as
// --fields prints it is taken too). False for any other name.
bool ParseFieldName(std::string name, FieldEdit& edit) {
    std::string key;
    for (char c : name)
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    long long n = 0;
    if (key.rfind("text", 0) == 0 && board::ParseNumber(key.substr(4), 1, 11, n)) {
        edit.textField = static_cast<int>(n);
        return true;
    }
    if (key.rfind("packed", 0) == 0 && board::ParseNumber(key.substr(6), 0, 3, n)) {
        edit.packedBit = static_cast<int>(n);
        return true;
    }
    return false;
}

// --set USER FIELD VALUE or --no-backups at argv[i]: the count of values
// taken after the option, or -1 after the usage message.
int ParseEditOption(int argc, char** argv, int i, FieldEdit& edit) {
    const auto refuse = [](const char* message, const std::string& detail = "") {
        Usage(message, detail);
        return -1;
    };
    if (std::string(argv[i]) == "--no-backups") {
        edit.backups = false;
        return 0;
    }
    if (edit.given) return refuse("give one --set");
    if (i + 3 >= argc) return refuse("--set needs USER FIELD VALUE");
    long long n = 0;
    if (!board::ParseNumber(argv[i + 1], 1, 65535, n)) return refuse("not a user number: ", argv[i + 1]);
    edit.user = static_cast<int>(n);
    if (!ParseFieldName(argv[i + 2], edit))
        return refuse("not a field (text1 to text11, packed0 to packed3): ", argv[i + 2]);
    const std::string value = argv[i + 3];
    if (edit.textField == 0) {
        if (value != "0" && value != "1") return refuse("a PackedFlags bit takes 0 or 1, not ", value);
        edit.value = value;
    } else if (!BoardCharacters(value, edit.value)) {
        return refuse("a character the board's text cannot hold in ", value);
    }
    edit.given = true;
    return 3;
}

// --set is an edit of its own: no table options beside it.
int CheckEditAlone(const Options& o) {
    if (!o.edit.given) return Usage("--no-backups goes with --set");
    if (!o.conferences.empty() || !o.users.empty() || o.first >= 0 || o.tpa || o.fields)
        return Usage("--set prints no table: give it without --conf, --users, --first, --tpa and --fields");
    return 0;
}

// 0 when the options are sound, 1 after --help, else 2.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (toolname::AnswerHelpOrVersion(a, Tool, kUsage)) return 1;
        if (a.rfind("--", 0) != 0) {
            if (!o.dir.empty()) return Usage("give one board folder, not also ", a);
            o.dir = a;
            continue;
        }
        if (a == "--tpa") {
            o.tpa = true;
            continue;
        }
        if (a == "--preview") {
            long long from = 0, to = 0;
            if (i + 2 >= argc) return Usage("--preview needs the two conferences SRC DST");
            if (!board::ParseNumber(argv[i + 1], 0, 65535, from)) return Usage("not a conference number: ", argv[i + 1]);
            if (!board::ParseNumber(argv[i + 2], 0, 65535, to)) return Usage("not a conference number: ", argv[i + 2]);
            o.preview = true;
            o.source = static_cast<int>(from);
            o.destination = static_cast<int>(to);
            i += 2;
            continue;
        }
        if (a == "--fields") {
            o.fields = true;
            continue;
        }
        if (a == "--set" || a == "--no-backups") {
            const int taken = ParseEditOption(argc, argv, i, o.edit);
            if (taken < 0) return 2;
            i += taken;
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
    if (o.preview) {
        if (!o.conferences.empty() || !o.users.empty() || o.first >= 0 || o.fields || o.edit.given || !o.edit.backups)
            return Usage("--preview goes over every user; give no --conf, --users, --first, --fields or --set with it");
        return 0;
    }
    if (o.edit.given || !o.edit.backups) return CheckEditAlone(o);
    if (o.conferences.empty() && !o.fields) return Usage("give at least one --conf");
    if (!o.users.empty() && o.first >= 0) return Usage("give --users or --first, not both");
    return 0;
}

// The result is cut at 159 characters. %-25s pads a short text but does not shorten a long one. A
// format that uses one text can ignore b, since printf formatting skips surplus arguments.
std::string Cell(const char* format, const char* a, const char* b = "") {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Prints one table line without trailing blanks; the names are CP437,
// shown as transfix shows them.
void PrintRow(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Conversion comes after padding and trimming: the columns were laid out by counting bytes,
    // and in CP437 one byte is one character.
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

// Two digits are written per byte, so 0A and FF give 0AFF and slices of one size line up. A count
// of 0 gives empty text.
std::string Hex(const uint8_t* bytes, unsigned count) {
    std::string text;
    char byte[4];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

std::string Flags(UserDatabase& db, uint16_t c) {
    std::string bits;
    for (int flag : {db.GetFlagA(c), db.GetFlagB(c), db.GetFlagC(c), db.GetFlagD(c), db.GetFlagE(c)})
        bits += flag ? '1' : '0';
    return bits;
}

// Each application's slice of conference c in the record in memory, in
// hexadecimal ("" for an application without conference data).
std::vector<std::string> Slices(UserDatabase& db, uint16_t c) {
    std::vector<std::string> slices;
    for (uint16_t i = 0; i < db.TpaCount(); ++i) {
        if (db.SelectTpa(i) == -1 || db.CurrentTpaConfData() == nullptr) {
            slices.push_back("");
            continue;
        }
        slices.push_back(Hex(db.CurrentTpaConfData() + static_cast<size_t>(c) * db.TpaConfSize(), db.TpaConfSize()));
    }
    return slices;
}

// What "transfix SRC DST [/TPA]" would change, without changing anything:
// every record is read and the copy's own steps are run on it in memory
// only; nothing is written. No hold and no lock is taken: the board's
// nodes do not take the hold either, so it would not make the picture any
// more consistent, and a preview must never keep a copy or a node waiting.
[[noreturn]] void Preview(const Options& o) {
    ConferenceMover userFiles;
    const uint16_t source = static_cast<uint16_t>(o.source);
    const uint16_t destination = static_cast<uint16_t>(o.destination);
    if (source > SystemConfig.HighestConference || destination > SystemConfig.HighestConference)
        boardtool::Fail(Tool.c_str(),
                        "conference " + std::to_string(source > SystemConfig.HighestConference ? source : destination) +
                            " is beyond the board's conferences (0 to " +
                            std::to_string(SystemConfig.HighestConference) + ")",
                        1);
    Job.SetTpa(o.tpa);
    CheckConferencePlace(userFiles, source, destination);
    if (o.tpa) CheckTpaPlace(userFiles);

    const int userCount = userFiles.UserCount();
    int changing = 0;
    int slicesChanging = 0;
    PrintRow(Cell("%5s  %-25s", "User", "Name") + "  Conf " + std::to_string(destination) + " ABCDE before -> after");
    for (int u = 1; u <= userCount; ++u) {
        userFiles.ReadRecord(u);
        const std::string name = userFiles.GetUserText(1);
        const std::string before = Flags(userFiles, destination);
        std::vector<std::string> slicesBefore = o.tpa ? Slices(userFiles, destination) : std::vector<std::string>{};
        TakeItems(userFiles, source);
        if (o.tpa) userFiles.MoveTpaConference(source, destination);
        PutFlagItems(userFiles, destination);
        const std::string after = Flags(userFiles, destination);
        std::vector<std::string> slicesAfter = o.tpa ? Slices(userFiles, destination) : std::vector<std::string>{};
        if (before == after && slicesBefore == slicesAfter) continue;
        ++changing;
        PrintRow(Cell("%5s  %-25s", std::to_string(u).c_str(), name.c_str()) + "  " + before + " -> " + after);
        for (size_t i = 0; i < slicesBefore.size(); ++i) {
            if (slicesBefore[i] == slicesAfter[i]) continue;
            ++slicesChanging;
            PrintRow(Cell("%5s  %-25s", "", ("  application " + std::to_string(i + 1)).c_str()) + "  " +
                     slicesBefore[i] + " -> " + slicesAfter[i]);
        }
    }
    std::printf("%d of %d users would change", changing, userCount);
    if (o.tpa) std::printf(", %d application slices with them", slicesChanging);
    std::printf("\n");
    std::fflush(stdout);
    platform::StandardExit(0);
}

// The field as --fields shows it: the text, or the bit as 0 or 1.
std::string FieldValue(UserDatabase& db, const FieldEdit& edit) {
    if (edit.textField != 0) return db.GetUserText(edit.textField);
    return db.GetPackedFlag(edit.packedBit) ? "1" : "0";
}

// Numbered backups of the two files an edit changes, USERS.INF then USERS
// as transfix makes them; a backup that cannot be made ends the tool
// before anything changes.
void BackUpUserFiles() {
    for (const char* path : {SystemConfig.UsersInfPath, SystemConfig.UsersPath}) {
        int digit = 0;
        if (BackupFile(path, &digit) == -1)
            boardtool::Fail(Tool.c_str(),
                            std::string("could not back up ") + path +
                                "; nothing was changed (--no-backups sets the field without backups)",
                            1);
        char name[80];
        BackupName(path, digit, name);
        std::printf("Backup of %s: %s\n", path, name);
    }
}

// --set: one field of one user, read and written under that record's locks
// while the board is held, so that it is safe while nodes run.
[[noreturn]] void EditField(const FieldEdit& edit) {
    // As transfix: a stop request waits for the end of the record's write.
    platform::InstallSignalHandlers();
    ConferenceMover live;
    if (edit.user > live.UserCount()) {
        Usage(("user " + std::to_string(edit.user) + " is beyond the board's users (1 to " +
               std::to_string(live.UserCount()) + ")")
                  .c_str());
        platform::StandardExit(2);
    }
    ClaimBoard(live);
    if (edit.backups) BackUpUserFiles();

    std::string before, after;
    live.LockRecord(edit.user);
    {
        StopDeferral wholeRecord;
        live.ReadRecord(edit.user);
        before = FieldValue(live, edit);
        if (edit.textField != 0) {
            std::vector<char> value(edit.value.begin(), edit.value.end());
            value.push_back('\0');
            after = live.SetUserText(edit.textField, value.data());
        } else {
            after = live.SetPackedFlag(edit.packedBit, edit.value == "1" ? 1 : 0) ? "1" : "0";
        }
        live.WriteRecord();
    }
    live.UnlockRecord();

    const std::string field = edit.textField != 0 ? "Text " + std::to_string(edit.textField)
                                                  : "Packed " + std::to_string(edit.packedBit);
    std::printf("User %d, %s%s\n", edit.user, field.c_str(),
                edit.textField == 1 ? " (in USERS and USERS.INF)" : "");
    PrintRow("  before  " + before);
    PrintRow("  after   " + after);
    std::fflush(stdout);
    CheckStopRequest();
    platform::StandardExit(0);
}

}  // namespace

int main(int argc, char** argv) {
    Tool = toolname::Of(argv[0], "flagtable");
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;

    boardtool::OpenBoard(Tool.c_str(), o.dir, o.conferenceCount, "give --conferences N");
    if (o.preview) Preview(o);
    if (o.edit.given) EditField(o.edit);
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
                            platform::kExitNoPlace);
        hasPointer.push_back(db.ConferenceHasPlace(static_cast<uint16_t>(c), true, reason, sizeof reason));
    }
    if (o.tpa) {
        char reason[120];
        if (!db.TpaPlacesConferences(reason, sizeof reason))
            boardtool::Fail(Tool.c_str(), std::string("USERS.INF cannot place the applications' conference data: ") + reason,
                            platform::kExitBadHeader);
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
