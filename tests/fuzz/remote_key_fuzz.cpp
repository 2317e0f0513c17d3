// Fuzz target: GetRemoteKey, the decoder of the caller's keys, on the
// scripted line with the fake clock: arbitrary bytes that arrive at
// arbitrary moments.
//
// What must hold, whatever the bytes and their timing:
// - every call ends within the time a key is given: the ESC's wait of 12
//   ticks and two waits of 36 (what a NUL, an E0h and its scan code may
//   take); an escape sequence as a whole gets no longer, however its bytes
//   drip in (kKeyTicks, with a tick of slack for each wait's last tick);
// - every key is one that the bytes the call took give: a plain byte is
//   itself; NUL and a scan code (after an optional E0h) give 1000 plus the
//   scan code; ESC alone gives 27, ESC and another byte 27 with that byte
//   for the next call; ESC "[" and its digits, ";" and "[" end in a cursor
//   key's code (A 5, B 24, C 4, D 19, H 23, K 16) or in no key; a byte
//   kept from an ESC is returned by the next call without taking more.
#include <cstdint>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/session.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "serial/driver.h"
#include "serial/port.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_line.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

constexpr uint32_t kKeyTicks = 12 + 36 + 36 + 3;

struct Arrival {
    uint32_t at;  // ticks after the start
    uint8_t byte;
};
std::vector<Arrival> arrivals;
size_t nextArrival = 0;
uint32_t startTicks = 0;
std::string taken;  // every byte fed so far, in order

void FeedDue(uint32_t now) {
    std::string bytes;
    while (nextArrival < arrivals.size() && now - startTicks >= arrivals[nextArrival].at)
        bytes.push_back(static_cast<char>(arrivals[nextArrival++].byte));
    if (!bytes.empty()) {
        platform::ScriptFeed(bytes);
        taken += bytes;
    }
}

bool Continues(const std::string& c, size_t i) {
    const uint8_t b = static_cast<uint8_t>(c[i]);
    return (b >= '0' && b <= '9') || b == ';' || b == '[' || (b == 0xFF && c[i - 1] == '[');
}

int CursorKey(uint8_t b) {
    switch (b) {
        case 'A': return 5;
        case 'B': return 24;
        case 'C': return 4;
        case 'D': return 19;
        case 'H': return 23;
        case 'K': return 16;
        default: return 0;
    }
}

// The key that the bytes `c` a call took may give.
void CheckKey(const std::string& c, int key, int pendingBefore) {
    const size_t k = c.size();
    if (pendingBefore != 0) {
        fuzz::Require(k == 0 && key == pendingBefore, "a byte kept from an ESC was not the next key");
        return;
    }
    if (k == 0) {
        fuzz::Require(key == 0, "a key from no bytes");
        return;
    }
    const uint8_t c0 = static_cast<uint8_t>(c[0]);
    const uint8_t c1 = k > 1 ? static_cast<uint8_t>(c[1]) : 0;
    if (c0 == 0) {
        const bool skip = k > 1 && c1 == 0xE0;
        fuzz::Require(k <= (skip ? 3u : 2u), "an extended key took too many bytes");
        const bool whole = k == (skip ? 3u : 2u);
        fuzz::Require(key == (whole ? 1000 + static_cast<uint8_t>(c[k - 1]) : 0),
                      "an extended key is not 1000 plus its scan code");
        return;
    }
    if (c0 != 27) {
        fuzz::Require(k == 1 && key == c0, "a plain byte did not come as itself");
        return;
    }
    if (k == 1) {
        fuzz::Require(key == 27, "a lone ESC is not 27");
        return;
    }
    if (c1 != '[') {
        fuzz::Require(k == 2 && key == 27 && Console.PendingRemoteKey == c1, "ESC and a byte is not 27 and then that byte");
        return;
    }
    for (size_t i = 2; i + 1 < k; ++i)
        fuzz::Require(Continues(c, i), "a sequence went on past a byte that ends it");
    if (k == 2 || Continues(c, k - 1)) {
        fuzz::Require(key == 0, "an unfinished sequence gave a key");
        return;
    }
    fuzz::Require(key == CursorKey(static_cast<uint8_t>(c[k - 1])), "a sequence's end gave the wrong key");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    if (OpenScriptedRemoteCall() != 0) std::abort();
    platform::SetFakeTickHook(&FeedDue);
    return 0;
}

// Input: pairs of a gap (ticks after the byte before, taken modulo 48) and
// a byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    arrivals.clear();
    uint32_t at = 0;
    for (size_t i = 0; i + 1 < size && arrivals.size() < 2048; i += 2) {
        at += data[i] % 48;
        arrivals.push_back({at, data[i + 1]});
    }
    nextArrival = 0;
    taken.clear();
    FlushInput();
    Console.PendingRemoteKey = 0;
    // Every input from noon: no midnight within its longest script.
    platform::FakeSetDateTime({2024, 3, 1, 12, 0, 0, 0});
    startTicks = platform::BiosTicks();
    FeedDue(startTicks);
    size_t used = 0;  // bytes of `taken` that calls have consumed
    for (int turn = 0; turn < 200000; ++turn) {
        ServicePort();
        if (nextArrival == arrivals.size() && platform::ScriptPendingInput() == 0 && ReceiveCount() == 0 &&
            Console.PendingRemoteKey == 0)
            break;
        const int pendingBefore = Console.PendingRemoteKey;
        const size_t waitingBefore = platform::ScriptPendingInput() + ReceiveCount();
        const uint32_t before = platform::BiosTicks();
        const int key = GetRemoteKey();
        const uint32_t elapsed = platform::BiosTicks() - before;
        const size_t consumed = taken.size() - platform::ScriptPendingInput() - ReceiveCount();
        if (elapsed > kKeyTicks) {
            std::fprintf(stderr, "%u ticks for key %d from", elapsed, key);
            for (size_t i = used; i < consumed; ++i) std::fprintf(stderr, " %02x", static_cast<uint8_t>(taken[i]));
            std::fprintf(stderr, "\n");
        }
        fuzz::Require(elapsed <= kKeyTicks, "a call for a key took longer than a key's time limit");
        CheckKey(taken.substr(used, consumed - used), key, pendingBefore);
        const bool nothing = consumed == used && pendingBefore == 0 && waitingBefore == 0;
        used = consumed;
        platform::ScriptTakeSent();
        if (nothing) platform::FakeAdvanceTicks(1);
    }
    return 0;
}
