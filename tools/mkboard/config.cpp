// mkboard's VELDARA.DAT: the board's configuration lines.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

// The kind picks the filler value that BuildConfig gives a line before it sets the lines that
// matter. Only kText lines have their length checked on output.
enum Kind { kText, kInt, kBool, kLong, kHex, kLetter };
// One run of neighbouring lines that share a kind and width; first and last both belong to it.
struct LineKind {
    int first, last;
    Kind kind;
    // One more than the longest text accepted: width 6 takes the five characters of "08:00". It is
    // 0 for the other kinds, where it isn't read.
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

// Scans the table for the range that holds the line. The ranges cover 1 to 198 without gaps or
// overlaps, so the first match is the only one.
const LineKind& KindOf(int line) {
    for (const LineKind& k : kConfigKinds)
        if (line >= k.first && line <= k.last) return k;
    // Reached only for a line outside the table, which then counts as text of width 52. Extending
    // the configuration therefore needs new table entries too.
    return kConfigKinds[0];
}

}  // namespace

bool BuildConfig(const Options& o, std::string& out) {
    // Entry 0 stays unused so that the index is the line number itself.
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
    // The fixed values must come after the filler loop, which would overwrite them. The prefix is
    // joined as it stands, with no separator added, so a folder prefix has to end in its own
    // backslash.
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
    // A highestConference of 0 or more is taken as given, even if it disagrees with the number of
    // conferences written. A negative one means the last real conference: 5 conferences give "4".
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
    // The option is a negative and the line a positive, hence the swapped values.
    v[167] = o.noDosShell ? "0" : "-1";  // AllowDosShell
    v[168] = "0";   // CommitCallerLog
    v[175] = "0";   // ShareIrq
    // This is the longest name put after the prefix, so it sets the prefix limit: 31 characters
    // less the 9 of "USERS.INF" leaves 22. A prefix of 23 fails here though it passes on the
    // earlier lines.
    v[180] = p + "USERS.INF";
    v[189] = "08:00";
    v[190] = "22:00";
    v[198] = "8";   // NumberOrEight

    out.clear();
    for (int line = 1; line <= board::kConfigLines; ++line) {
        const LineKind& k = KindOf(line);
        // Text that is too long is refused, not cut, since a shortened path would name a different
        // file.
        if (k.kind == kText && static_cast<int>(v[line].size()) > k.width - 1) {
            std::fprintf(stderr,
                         "%s: VELDARA.DAT line %d would hold '%s', longer than its %d "
                         "characters (shorten --prefix or the text)\n", Tool().c_str(),
                         line, v[line].c_str(), k.width - 1);
            // The lines before the failing one are already in out, so a caller must not use it
            // after false. The main program stops at this point, before it creates the folder.
            return false;
        }
        out += v[line] + "\r\n";
    }
    return true;
}

}  // namespace mkboard
