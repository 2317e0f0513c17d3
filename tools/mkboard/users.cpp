// mkboard's users: every user drawn from the seed, and their records in
// USERS and USERS.INF.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

// Generates each user from the seed, the record number, the options and the layout, and encodes
// the result for two files. WriteUserFiles calls MakeUser once per user and hands the same User to
// both encoders, so USERS and USERS.INF agree. Each purpose mixes its own number into the seed, so
// an added draw in one stream does not shift the others; within a stream the order of the draws
// decides the bytes. The door files repeat MakeUser and EncodeInfRecord with the same arguments
// and get the same data.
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

// Takes the length from the array itself, so a list can grow without other edits, though the
// generated users then change.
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

}  // namespace

std::string Clock(Rng& r) {
    long long hours = r.Below(24);
    long long minutes = r.Below(60);
    return Format("%02lld:%02lld", hours, minutes);
}

// Uses two streams: r for the personal fields, f for flags and pointers, whose number of draws
// depends on the conference count. So a board with more conferences keeps the same names and
// passwords.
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
    // User 1 gets 110; the others get 10, 20, 30, 40 or 50, as Below(5) yields 0 to 4.
    u.securityLevel = number == 1 ? 110 : static_cast<int>(10 + 10 * r.Below(5));

    Rng f(Rng::Mix(o.seed, 2, static_cast<uint64_t>(number)));
    static const uint32_t kDensity[5] = {60, 35, 40, 25, 20};
    for (int s = 0; s < 5; ++s) {
        u.sets[s].assign(static_cast<size_t>(l.b), 0);
        for (int c = 0; c < l.n; ++c) board::PutBit(u.sets[s].data(), c, f.Chance(kDensity[s]));
    }
    u.pointers.resize(static_cast<size_t>(l.n));
    // Every conference gets 0 or a value under 1048576. The loop after this clears the tail: with
    // 60 conferences and 5 extended entries, 45 to 59 become 0.
    for (int c = 0; c < l.n; ++c)
        u.pointers[static_cast<size_t>(c)] =
            f.Chance(15) ? 0 : static_cast<int32_t>(f.Below(1u << 20));
    // Pointers of conferences 40 and up that have no entry in USERS.INF do not exist.
    for (int c = 40 + l.extConferences; c < l.n; ++c) u.pointers[static_cast<size_t>(c)] = 0;
    return u;
}

namespace {

void EncodeUsersRecord(const Options& o, const User& u, int number, uint8_t* rec) {
    // Everything not set below is not interpreted: give it varied bytes so that a
    // byte-for-byte comparison catches any stray write.
    Rng g(Rng::Mix(o.seed, 3, static_cast<uint64_t>(number)));
    // Has to come first, since the fields are laid over these bytes.
    g.Fill(rec, board::kUsersRecordSize);
    PutText(rec + 0, 25, u.name);
    PutText(rec + 25, 24, u.city);
    PutText(rec + 49, 12, u.password);
    PutText(rec + 61, 13, u.dataPhone);
    PutText(rec + 74, 13, u.homePhone);
    long long month = 1 + g.Below(12);
    // Stopping at 28 keeps the date valid in any month.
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
        // Sets C, D and E lie 5 bytes apart, room for 40 conferences at one bit each; u.sets[2] is
        // C. The second test in the loop below stops at the board's own count when it has fewer
        // conferences.
        uint8_t* set = rec + board::kUsersFlagSetC + 5 * s;
        std::memset(set, 0, 5);
        for (int c = 0; c < board::kUsersConferences && c < static_cast<int>(u.pointers.size()); ++c)
            board::PutBit(set, c, board::TestBit(u.sets[2 + s].data(), c));
    }
    rec[224] = g.Chance(50) ? 'Y' : 'N';
    // All slots are written even when the board has fewer conferences; the missing ones get 0
    // rather than filler.
    for (int c = 0; c < board::kUsersConferences; ++c) {
        int32_t v = c < static_cast<int>(u.pointers.size()) ? u.pointers[static_cast<size_t>(c)] : 0;
        board::LongToBasicReal(rec + board::kUsersMsgPointers + 4 * c, v);
    }
}

}  // namespace

// Lays the record out as static part, flag area, pointer entries and application data. The filler
// comes from stream 4 and depends on the two sizes filled, so WriteDoorUserFile gets the same
// application bytes by calling this again.
void EncodeInfRecord(const Options& o, const Layout& l, const User& u, int number, uint8_t* rec) {
    Rng g(Rng::Mix(o.seed, 4, static_cast<uint64_t>(number)));
    uint8_t* st = rec;
    g.Fill(st, static_cast<size_t>(l.staticSize));
    PutText(st, board::kUsersNameWidth, u.name);

    uint8_t* flags = rec + l.staticSize;
    std::memset(flags, 0, static_cast<size_t>(l.flagAreaSize));
    std::memcpy(flags + board::FlagSetOffset('A', l.b), u.sets[0].data(), static_cast<size_t>(l.b));
    std::memcpy(flags + board::FlagSetOffset('B', l.b), u.sets[1].data(), static_cast<size_t>(l.b));
    // Five bytes cover conferences 0 to 39, whose C to E bits are in USERS; the rest continue here
    // from bit 0, so conference 47 is bit 7.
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
        // --ext-conferences may ask for more entries than there are conferences to fill them;
        // those get 0 instead of a read past the vector.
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
        // Numbered from 1, so entry 0 is SAMPLEAPP1, the name USERS.SYS gives.
        PutCText(e, board::kTpaNameWidth, Format("SAMPLEAPP%lld", static_cast<long long>(i + 1)));
        board::PutLe16(e + 17, static_cast<uint16_t>(l.apps[i].staticSize));
        board::PutLe16(e + 19, static_cast<uint16_t>(l.apps[i].confSize));
    }
    inf.Write(header);

    const int chunk = 2048;
    const int infUsers = o.users - o.infShort;
    std::vector<uint8_t> ubuf, ibuf;
    // Works in blocks to bound the memory: 5000 users run as 1 to 2048, 2049 to 4096 and 4097 to
    // 5000.
    for (int first = 1; first <= o.users; first += chunk) {
        int last = std::min(o.users, first + chunk - 1);
        ubuf.assign(static_cast<size_t>(last - first + 1) * board::kUsersRecordSize, 0);
        ibuf.clear();
        for (int n = first; n <= last; ++n) {
            User u = MakeUser(o, l, n);
            EncodeUsersRecord(o, u, n, &ubuf[static_cast<size_t>(n - first) * board::kUsersRecordSize]);
            // With 100 users and --inf-short 3, users 98 to 100 appear in USERS only.
            if (n <= infUsers) {
                size_t at = ibuf.size();
                // The resize may move the buffer, so the address is taken from the offset
                // afterwards.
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
    // Both files are closed before the results are combined; chaining the calls with && would skip
    // the second Close after a failure of the first.
    bool a = users.Close();
    bool b = inf.Close();
    return a && b;
}

}  // namespace mkboard
