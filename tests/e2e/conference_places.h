#pragma once
// Where each of a conference's items and application slices lies in a
// user's records, worked out here from the files' own headers and the
// record layouts, not through the product's code: the expected bytes of the
// tests that put conferences back or move them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/reliability_support.h"

namespace places {

using reliability::UserFiles;

struct BoardLayout {
    reliability::InfGeometry geometry;
    size_t flagSetBytes = 5;   // B: one whole flag set
    size_t flagAreaSize = 0;
    size_t confAreaSize = 0;   // the flag area and the message pointers
    size_t conferences = 0;    // C: slices per application
    std::vector<std::pair<size_t, size_t>> apps;   // static and per-conference bytes of each
};

// The layout of a board laid out for `conferences` conferences (its
// VELDARA.DAT's highest + 1).
inline BoardLayout LayoutOf(const UserFiles& f, size_t conferences) {
    BoardLayout l;
    l.geometry = reliability::GeometryOf(f.inf);
    l.confAreaSize = reliability::Le32(f.inf, 6);
    l.flagAreaSize = l.confAreaSize - 4 * l.geometry.extConferences;
    // Sets A and B alone, or A and B of B bytes and C, D, E of B - 5.
    l.flagSetBytes = l.flagAreaSize <= 10 ? 5 : (l.flagAreaSize + 15) / 5;
    l.conferences = conferences;
    const size_t count = reliability::Le16(f.inf, 10);
    for (size_t i = 0; i < count; ++i)
        l.apps.push_back({reliability::Le16(f.inf, 16 + 34 * i + 17), reliability::Le16(f.inf, 16 + 34 * i + 19)});
    return l;
}

// One byte of one file, and the bits of it that belong to the item.
struct Place {
    bool inf;
    size_t at;
    uint8_t mask;
};

// The places of conference c in record n: its five flags and its message
// pointer, and with `slices` every application's slice of it.
inline std::vector<Place> PlacesOf(const BoardLayout& l, size_t n, unsigned c, bool slices) {
    std::vector<Place> out;
    const size_t users = (n - 1) * reliability::kUsersRecordSize;
    const size_t record = l.geometry.RecordAt(n);
    const size_t flagArea = record + l.geometry.staticSize;
    const size_t b = l.flagSetBytes;
    const auto bit = [&](bool inf, size_t set, unsigned index) {
        out.push_back({inf, set + index / 8, static_cast<uint8_t>(1u << (index % 8))});
    };
    bit(true, flagArea, c);       // A
    bit(true, flagArea + b, c);   // B
    if (c < 40) {
        for (size_t set : {reliability::kUsersSetC, reliability::kUsersSetD, reliability::kUsersSetE})
            bit(false, users + set, c);
        for (size_t i = 0; i < 4; ++i) out.push_back({false, users + 225 + 4 * c + i, 0xFF});
    } else {
        for (size_t set = 0; set < 3; ++set) bit(true, flagArea + 2 * b + set * (b - 5), c - 40);
        for (size_t i = 0; i < 4; ++i) out.push_back({true, flagArea + l.flagAreaSize + 4 * (c - 40) + i, 0xFF});
    }
    if (!slices) return out;
    size_t app = flagArea + l.confAreaSize;
    for (const auto& [staticSize, confSize] : l.apps) {
        for (size_t i = 0; i < confSize; ++i) out.push_back({true, app + staticSize + c * confSize + i, 0xFF});
        app += staticSize + confSize * l.conferences;
    }
    return out;
}

// The bits of `places` in `to` set as they are in `from`.
inline void TakePlaces(UserFiles& to, const UserFiles& from, const std::vector<Place>& places) {
    for (const Place& p : places) {
        std::string& t = p.inf ? to.inf : to.users;
        const std::string& f = p.inf ? from.inf : from.users;
        t[p.at] = static_cast<char>((static_cast<uint8_t>(t[p.at]) & ~p.mask) | (static_cast<uint8_t>(f[p.at]) & p.mask));
    }
}

}  // namespace places
