// mkboard's conferences: CNAMES.@@@ and the CNAMES text made from it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

// EncodeConference indexes this table by conference number. It holds 40 names, for conferences 0
// to 39, and a later number gets a made-up name, so conference 40 becomes "CONF 40". Adding or
// reordering names changes the sample bytes for a given seed.
const char* const kConferenceNames[] = {
    "MAIN BOARD", "PROGRAMMING", "GAMES", "HAM RADIO", "MUSIC", "MOVIES", "SCI-FI",
    "DOS HELP", "OS/2", "WINDOWS", "AMIGA", "ATARI ST", "C LANGUAGE", "PASCAL", "BASIC",
    "ASSEMBLER", "MODEMS", "FOR SALE", "POLITICS", "SPORTS", "COOKING", "TRAVEL",
    "GENEALOGY", "ASTRONOMY", "CHESS", "PHOTOGRAPHY", "SYSOPS", "NETMAIL", "FILES",
    "NEW USERS", "HARDWARE", "UNIX", "SCIENCE", "BOOKS", "CARS", "GARDENING", "PETS",
    "HUMOR", "JOBS", "LOCAL NEWS"};

// Writes one conference's 33-line block of CNAMES from its binary record.
std::string CnamesBlock(const uint8_t* rec) {
    // A field ends at its first zero byte or at its full width, so one that fills its width needs
    // no terminator. A field that starts with zero gives an empty line, which keeps the later
    // lines in place.
    auto text = [&](int off, int width) {
        std::string s;
        for (int i = 0; i < width && rec[off + i] != 0; ++i) s += static_cast<char>(rec[off + i]);
        return s;
    };
    // Only the byte 1 turns into "-1"; other values are written as unsigned numbers, so 0 gives
    // "0" and 2 gives "2".
    auto flag = [&](int off) {
        return rec[off] == 1 ? std::string("-1") : std::to_string(static_cast<unsigned>(rec[off]));
    };
    // The byte is read as signed: 200 in the record becomes "-56" in the text.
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
    // The generator is seeded from the seed and the conference number, so a record doesn't depend
    // on how many conferences are written. Within a record the draws run in sequence: adding or
    // moving one changes the random fields after it.
    Rng r(Rng::Mix(o.seed, 5, static_cast<uint64_t>(n)));
    // The caller reuses one buffer for all records, so this clears what the previous conference
    // left.
    std::memset(rec, 0, board::kCnamesRecordSize);
    const size_t known = sizeof kConferenceNames / sizeof kConferenceNames[0];
    PutCText(rec + 0, 14, static_cast<size_t>(n) < known ? kConferenceNames[n] : Format("CONF %lld", n));
    for (int off = 14; off <= 19; ++off) rec[off] = r.Chance(5) ? 2 : (r.Chance(50) ? 1 : 0);
    rec[20] = r.Byte();
    rec[21] = r.Byte();
    // The -1 is stored as the bytes FF FF, which CnamesBlock reads back as a signed word and
    // prints as "-1".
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

}  // namespace

bool WriteConferenceFiles(const Options& o, const std::filesystem::path& dir) {
    Output bin(dir / "CNAMES.@@@");
    Output txt(dir / "CNAMES");
    uint8_t head[2];
    board::PutLe16(head, board::kCnamesRecordSize);
    // The binary file starts with the record size as two little-endian bytes, ahead of the first
    // record; the text file has no such header.
    bin.Write(head, 2);
    std::vector<uint8_t> rec(board::kCnamesRecordSize);
    for (int n = 0; n < o.conferences; ++n) {
        EncodeConference(o, n, rec.data());
        bin.Write(rec);
        // The text is made from the very bytes just written, so the two files can't disagree.
        txt.Write(CnamesBlock(rec.data()));
    }
    // Both closes run before the results are combined; a direct && would skip the second close
    // when the first fails.
    bool a = bin.Close();
    bool b = txt.Close();
    return a && b;
}

}  // namespace mkboard
