// mkboard's door files: USERS.SYS, the caller's record, and VELDARA.SYS,
// the node file.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

// Writes the two files that describe a call to a door, each built in memory, sent through Output
// in one piece and judged by Close. Both functions regenerate the caller with MakeUser from the
// seed and callerUser, so their records agree with USERS and USERS.INF without reading those
// files. The Layout must come from a MakeLayout that returned true, since its sizes fix the
// lengths used here. USERS.SYS is header, fixed record, message pointers, flag sets and the first
// application's data, in that order.
bool WriteDoorUserFile(const Options& o, const Layout& l, const std::filesystem::path& dir) {
    User u = MakeUser(o, l, o.callerUser);
    // This stream has its own number, 8, so draws here leave the user's own values alone. The
    // draws below follow the statement order; a new one in between changes every later value.
    Rng r(Rng::Mix(o.seed, 8, static_cast<uint64_t>(o.callerUser)));
    std::vector<uint8_t> head(board::kDoorHeaderSize, 0);
    board::PutLe16(&head[0], static_cast<uint16_t>(o.versionSys));
    board::PutLe16(&head[6], static_cast<uint16_t>(o.recordSizeSys));
    board::PutLe16(&head[8], static_cast<uint16_t>(l.n));
    int appStatic = 0, appConf = 0;
    if (!l.apps.empty()) {
        appStatic = l.apps[0].staticSize;
        // One block of confSize bytes per conference: 2 bytes each for 60 conferences give 120.
        // MakeLayout has capped the whole record at 32767, so the product fits 16 bits.
        appConf = l.apps[0].confSize * l.n;
        PutCText(&head[14], board::kTpaNameWidth, "SAMPLEAPP1");
        board::PutLe16(&head[31], static_cast<uint16_t>(appStatic));
        board::PutLe16(&head[33], static_cast<uint16_t>(appConf));
    }

    // The last field written below ends at byte 217, so recordSizeSys must be at least 218; a
    // larger size leaves zeros at the end.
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
        // The application data starts after the static part and the conference area, with the
        // first application in front.
        const uint8_t* tpa = &inf[static_cast<size_t>(l.staticSize + l.confAreaSize)];
        out.insert(out.end(), tpa, tpa + appStatic + appConf);
    }
    Output f(dir / "USERS.SYS");
    f.Write(out);
    return f.Close();
}

namespace {

void PutNodeText(uint8_t* p, int width, const std::string& s) { PutText(p, width, s); }

}  // namespace

// Starts from a record full of blanks, so offsets not written stay spaces, not zeros. With caller
// none, the name, password and speed fields are blank and the user number is 0.
bool WriteNodeFile(const Options& o, const Layout& l, const std::filesystem::path& dir) {
    User u = MakeUser(o, l, o.callerUser);
    std::vector<uint8_t> rec(board::kNodeFileSize, ' ');
    PutNodeText(&rec[0], 2, "-1");  // local display on
    PutNodeText(&rec[2], 2, " 0");  // printer off
    PutNodeText(&rec[6], 2, " 0");  // page bell off
    rec[8] = ' ';
    int port = 0;
    // COM1 to COM8 give ports 1 to 8; other text, such as NONE or COM12, leaves 0, stored below as
    // the digit '0'.
    if (o.comPort.size() == 4 && o.comPort.rfind("COM", 0) == 0 && o.comPort[3] >= '1' &&
        o.comPort[3] <= '8')
        port = o.comPort[3] - '0';
    bool online = o.caller != "none";
    bool remote = o.caller == "remote";
    PutNodeText(&rec[9], 2, remote && o.errorCorrecting ? "-1" : " 0");
    // The terminal byte: 'Y' colour, 'N' none, '7' none on 7 data bits.
    char terminal = o.dataBits == 7 ? '7' : o.graphics == "yes" ? 'Y' : 'N';
    // With 8 data bits, graphics no and unknown both give 'N' here; byte 128 separates them, 1 for
    // no and 0 for unknown.
    rec[11] = static_cast<uint8_t>(online ? terminal : ' ');
    PutNodeText(&rec[13], 5, online ? std::to_string(o.portSpeed) : "");
    PutNodeText(&rec[18], 5, remote ? std::to_string(o.carrierSpeed) : (online ? "Local" : ""));
    board::PutLe16(&rec[23], static_cast<uint16_t>(online ? o.callerUser : 0));
    // SAM SYSOP gives SAM; a name without a space is taken whole, as find then returns npos.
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

}  // namespace mkboard
