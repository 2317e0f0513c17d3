// The program's flow: start the host environment, build the ConferenceMover,
// read the two conference numbers and /O, make the backups, copy, end.
#include "mover/program.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "conference/conference_mover.h"
#include "console/output.h"
#include "console/words.h"
#include "host/config.h"
#include "host/door.h"
#include "mover/backups.h"
#include "mover/copy.h"
#include "mover/marker.h"
#include "mover/run_note.h"
#include "mover/sysop_notes.h"
#include "platform/exit.h"
#include "system/values.h"

namespace {

void UpperCase(char* text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// A conference word is a whole decimal number 0..65535: digits only, no
// blanks, no sign, nothing after the digits. In the door's words a leading
// '-' is allowed and dropped (the board may pass "-3" for 3). Anything else
// is refused rather than read as some other conference: a typo must never
// become a copy onto a real conference.
bool ConferenceNumber(const char* word, bool absolute, uint16_t* number) {
    const char* p = word;
    if (absolute && *p == '-') ++p;
    if (*p == '\0') return false;
    uint32_t value = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > 0xFFFF) return false;
    }
    *number = static_cast<uint16_t>(value);
    return true;
}

// The two conference words, or the usage block when either is not a whole
// number 0..65535 (a switch in their place included).
void TakeConferenceNumbers(const char* first, const char* second, bool absolute, uint16_t* source,
                           uint16_t* destination) {
    if (!ConferenceNumber(first, absolute, source) || !ConferenceNumber(second, absolute, destination))
        MoverError(MoverErrorKind::Usage, 0, 0);
}

// A word after the two conference numbers: the switches are recognised
// here. A word that looks like a switch (it starts with '/' or '-') but is
// neither "/O" nor "/TPA" is refused with the usage block before anything
// changes: a mistyped switch must not give a different job than the one
// typed. Any other word is ignored (a door line may hold words of its own).
void CheckSwitchWord(char* word) {
    // The word as typed, for the refusal; a control character in it is
    // shown as '?', so that it cannot act on a terminal.
    char typed[64];
    BoundedCopy(typed, word, sizeof typed);
    for (char* c = typed; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
    UpperCase(word);
    if ((word[0] == '/' || word[0] == '-') && std::strcmp(word, "/O") != 0 && std::strcmp(word, "/TPA") != 0)
        RefuseSwitchWord(typed);
    CheckOverrideWord(word);
}

const char* const kHelp =
    "Usage: transfix start_conf stop_conf [/O] [/TPA]\n"
    "       VLDDOOR=\"start_conf stop_conf [/O] [/TPA] [NS]\" transfix\n"
    "Copies conference start_conf's flag sets C, D and E onto conference\n"
    "stop_conf for every user of the board, after numbered backups of CNAMES.@@@,\n"
    "USERS.INF, CNAMES and USERS.\n"
    "\n"
    "  /O         make no backups\n"
    "  /TPA       also copy the add-on applications' conference data\n"
    "  --help, -h this text\n"
    "  --version  the version\n"
    "\n"
    "Run it in the board's folder (the one with VELDARA.DAT), or set VLDDAT to\n"
    "the path of VELDARA.DAT; a drive X: in the board's paths is the folder in\n"
    "DOSDRIVE_X. man transfix tells the rest.\n"
    "Exit status: 0 done, 1 usage or range or backup error, 1-24 a user-file\n"
    "error, 25-28 refused before any change, 29 an unfinished copy (TRANSFIX.CPY),\n"
    "98 call ended, 99 a fatal start-up error, 128+N stopped by signal N.\n";

// "transfix --help" and "transfix --version" answer without a board: true
// when argv was one of them (and the answer printed).
bool AnswerInformationOption(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("transfix %s\n", TRANSFIX_VERSION);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int Main(int argc, char** argv) {
    if (AnswerInformationOption(argc, argv)) return 0;
    platform::ReportFailuresOnStandardError("transfix");
    SetFarewell(&ReturnToBoard);
    SetRunEndNote(&NoteRunEnd);
    DoorStart("CONFERENCE MOVE", 0, 0, kDoorReadUser | kDoorStatusLines);
    {
        // Building `userFiles` opens the user files, so their failures come
        // before any argument is looked at.
        ConferenceMover userFiles;
        SetPagingMode(kPagingNonStop);
        uint16_t source = 0, destination = 0;
        int backups = ParseCommandLine(argc, argv, &source, &destination);
        Job.Source = source;
        Job.Destination = destination;
        Job.ConferencesGiven = true;
        CheckConferencePlace(userFiles, source, destination);
        if (Job.TpaEnabled == 1) CheckTpaPlace(userFiles);
        ClaimBoard(userFiles);
        CopyWithMarker(userFiles, source, destination, backups);
    }  // `userFiles` is torn down here: the user files are closed
    Door.MarkJobFinished();
    EndProgram(platform::kExitDone);
}

int ParseCommandLine(int argc, char** argv, uint16_t* source, uint16_t* destination) {
    if (argc >= 2) {
        if (argc < 3) MoverError(MoverErrorKind::Usage, 0, 0);
        TakeConferenceNumbers(argv[1], argv[2], false, source, destination);
        for (int i = 3; i < argc; ++i) CheckSwitchWord(argv[i]);
    } else {
        // ParseWords splits the text in place, so it works on its own copy
        // of the variable's value.
        static char words[1024];
        words[0] = '\0';
        if (Door.DoorWordsText != nullptr) BoundedCopy(words, Door.DoorWordsText, sizeof words);
        uint16_t n = ParseWords(words);
        if (n < 2) MoverError(MoverErrorKind::Usage, 0, 0);
        char* first = NextWord();
        char* second = NextWord();
        TakeConferenceNumbers(first, second, true, source, destination);
        for (uint16_t i = 2; i < n; ++i) CheckSwitchWord(NextWord());
    }
    uint16_t highest = SystemConfig.HighestConference;
    if (*destination > highest || *source > highest) MoverError(MoverErrorKind::OutOfRange, *source, *destination);
    return Job.BackupEnabled;
}

// "/O" turns the backups off; "/TPA" moves the applications' conference data too.
void CheckOverrideWord(const char* word) {
    if (std::strcmp(word, "/O") == 0) Job.BackupEnabled = 0;
    if (std::strcmp(word, "/TPA") == 0) Job.TpaEnabled = 1;
}

void RefuseSwitchWord(const char* word) {
    char line[128];
    std::snprintf(line, sizeof line, "Unknown switch %.60s: the switches are /O and /TPA.", word);
    NewLine();
    PrintLine(line);
    platform::NoteFailureLine(line);
    MoverError(MoverErrorKind::Usage, 0, 0);
}

void ReturnToBoard() {
    // Nothing follows these lines: a full page is not asked about.
    Console.StopPaging();
    NewLine();
    PrintLine("Returning to Board...");
    DoorExit(0);
}
