// mkboard's command line: the usage, the options and the sizes they give.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"
#include "tools/program_name.h"

namespace mkboard {

namespace {

// Turns the command line into Options and then into the byte sizes the writers share. ParseOptions
// reads the arguments in one pass and afterwards settles what depends on several options at once:
// the pointer entry default, the application list and the limits set by the user count. MakeLayout
// is to run on that finished result, as it copies extConferences and apps as they stand. The
// program name kept here goes into the messages, so NameTool has to run first for them to show it;
// until then it is mkboard.
std::string toolName = "mkboard";

// TakesValue searches this text, so it is data as well as help: each option that takes a value
// must start its own line after exactly two spaces and be followed by a space. With other
// indentation, a missing value would be reported as an unknown option.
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
    std::fprintf(stderr, "%s: %s needs a whole number from %lld to %lld, not '%s'\n", Tool().c_str(),
                 name.c_str(), lo, hi, value.c_str());
    return false;
}

// True when the usage text lists `option` as one that takes a value.
bool TakesValue(const std::string& option) {
    // The leading line break and the trailing space make this match whole names only: --app is
    // found by its own line, not by --apps, and a mention of an option inside another's
    // description does not count.
    return std::string(kUsage).find("\n  " + option + " ") != std::string::npos;
}

}  // namespace

const std::string& Tool() { return toolName; }

void NameTool(const char* argv0) { toolName = toolname::Of(argv0, "mkboard"); }

// Accepts both --name value and --name=value. A repeated option overwrites the earlier value,
// except --app, which adds an entry. Needs argc of at least 1, because the copy starts at argv +
// 1. On a nonzero return o may be partly filled and should not be used.
int ParseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Asked before anything else, but in argument order: a wrong option further left returns 2
        // first, and --help standing where a value is expected is taken as that value.
        if (toolname::AnswerHelpOrVersion(a, Tool(), kUsage)) return 1;
        if (a.rfind("--", 0) != 0) {
            if (!o.dir.empty()) {
                std::fprintf(stderr, "%s: more than one folder given ('%s')\n", Tool().c_str(), a.c_str());
                return 2;
            }
            o.dir = a;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Only the first equals sign splits, so --board-name=A=B gives the value A=B. An empty
        // value after the sign still counts as given.
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        if (a == "--no-dos-shell") {
            if (inlineValue) {
                std::fprintf(stderr, "%s: --no-dos-shell takes no value\n", Tool().c_str());
                return 2;
            }
            o.noDosShell = true;
            continue;
        }
        if (a == "--multinode") {
            if (inlineValue) {
                std::fprintf(stderr, "%s: --multinode takes no value\n", Tool().c_str());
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
                    std::fprintf(stderr, "%s: %s needs a value\n", Tool().c_str(), a.c_str());
                else
                    std::fprintf(stderr, "%s: unknown option %s (see --help)\n", Tool().c_str(), a.c_str());
                return 2;
            }
            value = args[++i];
        }
        long long n = 0;
        // Stores into the field only after the check passes. Every range passed below fits an int,
        // so the cast loses nothing.
        auto number = [&](long long lo, long long hi, int& field) {
            if (!ParseInt(a, value, lo, hi, n)) return false;
            field = static_cast<int>(n);
            return true;
        };
        bool ok = true;
        if (a == "--seed") {
            // Eighteen nines stay below the long long limit of about 9.2e18. The assignment runs
            // on failure too, but ParseOptions then returns 2.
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
            // With 16:2 the colon is at index 2, and the halves give 16 static bytes and 2 per
            // conference. Without a colon the first test stops the rest, so npos never reaches
            // substr.
            size_t colon = value.find(':');
            long long s = 0, c = 0;
            ok = colon != std::string::npos &&
                 board::ParseNumber(value.substr(0, colon), 0, 32767, s) &&
                 board::ParseNumber(value.substr(colon + 1), 0, 4096, c);
            if (!ok)
                std::fprintf(stderr, "%s: --app needs STATIC:CONF, e.g. 16:2, not '%s'\n", Tool().c_str(),
                             value.c_str());
            else
                o.apps.push_back({static_cast<int>(s), static_cast<int>(c)});
        } else if (a == "--users-bytes-extra") {
            // Less than one whole record, so dividing the file size by the record size still gives
            // the user count: 100 users plus 399 bytes are 40399, and 40399 / 400 is 100.
            ok = number(0, board::kUsersRecordSize - 1, o.usersBytesExtra);
        } else if (a == "--inf-short") {
            ok = number(0, 65535, o.infShort);
        } else if (a == "--caller") {
            ok = value == "none" || value == "local" || value == "remote";
            if (!ok)
                std::fprintf(stderr, "%s: --caller is none, local or remote, not '%s'\n", Tool().c_str(),
                             value.c_str());
            o.caller = value;
        } else if (a == "--caller-user") {
            ok = number(1, 65535, o.callerUser);
        } else if (a == "--port-speed") {
            // Each speed goes into a five-character field of the node file, so 99999 is the
            // largest that is not cut.
            ok = number(1, 99999, o.portSpeed);
        } else if (a == "--carrier-speed") {
            ok = number(1, 99999, o.carrierSpeed);
        } else if (a == "--graphics") {
            ok = value == "yes" || value == "no" || value == "unknown";
            if (!ok)
                std::fprintf(stderr, "%s: --graphics is yes, no or unknown, not '%s'\n", Tool().c_str(),
                             value.c_str());
            o.graphics = value;
        } else if (a == "--data-bits") {
            ok = number(7, 8, o.dataBits);
        } else if (a == "--minutes-left") {
            ok = number(0, 65535, o.minutesLeft);
        } else if (a == "--error-correcting") {
            ok = value == "yes" || value == "no";
            if (!ok)
                std::fprintf(stderr, "%s: --error-correcting is yes or no, not '%s'\n", Tool().c_str(),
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
            // At 80 bytes a record, 819 records make 65520 bytes; one more would pass 65535.
            ok = number(1, 819, o.promptRecords);
        } else {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", Tool().c_str(), a.c_str());
            return 2;
        }
        if (!ok) return 2;
    }
    if (o.dir.empty()) {
        toolname::ToStandardError(Tool(), toolname::WithName(kUsage, Tool()));
        return 2;
    }
    // Waits until the loop is done, when the conference count is final: 60 conferences give 20
    // entries, 40 or fewer give 0. A value given by option is never negative, so it is kept.
    if (o.extConferences < 0) o.extConferences = o.conferences > 40 ? o.conferences - 40 : 0;
    // Inserting at the front puts these ahead of the --app ones whatever the argument order: --app
    // 5:1 --apps 2 gives 16:2, 16:2, 5:1 with the default sizes. The first entry matters, as
    // USERS.SYS carries only that application.
    for (int i = 0; i < o.appCount; ++i) o.apps.insert(o.apps.begin(), {o.appStatic, o.appConf});
    // Equal numbers are allowed and leave USERS.INF with its header and no records.
    if (o.infShort > o.users) {
        std::fprintf(stderr, "%s: --inf-short %d is more than the %d users\n", Tool().c_str(), o.infShort,
                     o.users);
        return 2;
    }
    // Applies without --caller too, because callerUser also picks the record for USERS.SYS.
    if (o.callerUser > o.users) {
        std::fprintf(stderr, "%s: --caller-user %d is beyond the %d users\n", Tool().c_str(), o.callerUser,
                     o.users);
        return 2;
    }
    return 0;
}

// Adds up one USERS.INF record: static part, flag area, 4 bytes per pointer entry, then the data
// of the applications. When it returns false, tpaDataSize, infRecordSize and infHeaderSize have
// not been set, so the layout must not be used.
bool MakeLayout(const Options& o, Layout& l) {
    l.n = o.conferences;
    l.b = board::FlagSetBytes(l.n);
    l.flagAreaSize = board::FlagAreaSize(l.b);
    l.extConferences = o.extConferences;
    l.staticSize = o.staticSize;
    l.confAreaSize = l.flagAreaSize + 4 * l.extConferences;
    l.apps = o.apps;
    long long tpa = 0;
    // An application of 16:2 with 60 conferences takes 16 + 2 * 60 = 136 bytes. The sum is done in
    // long long because --app can be repeated and the total is checked only afterwards.
    for (const AppSizes& a : l.apps) tpa += a.staticSize + static_cast<long long>(a.confSize) * l.n;
    long long record = l.staticSize + l.confAreaSize + tpa;
    // The user database keeps the derived sizes in 16 bits.
    if (record > 32767) {
        std::fprintf(stderr,
                     "%s: a USERS.INF record of %lld bytes is too large (at most 32767)\n", Tool().c_str(),
                     record);
        return false;
    }
    l.tpaDataSize = static_cast<int>(tpa);
    l.infRecordSize = static_cast<int>(record);
    l.infHeaderSize = board::kInfHeaderSize + board::kTpaEntrySize * static_cast<int>(l.apps.size());
    return true;
}

}  // namespace mkboard
