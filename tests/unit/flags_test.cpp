// Bit helpers, the MBF message-pointer conversions and the USERS.INF size
// checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "userdb/flags.h"
#include "userdb/layout.h"

namespace {

using Bytes4 = std::array<uint8_t, 4>;

// The bytes start as 0xEE, so one that LongToBasicReal failed to write would show up in the
// comparison.
Bytes4 ToReal(int32_t v) {
    Bytes4 p;
    p.fill(0xEE);
    LongToBasicReal(p.data(), v);
    return p;
}

// The last byte is the exponent plus 128, and the mantissa lies from one half up to 1 with its
// leading 1 left out; the sign takes that bit's place in the third byte. For 100 this is 0.78125 x
// 2^7: the exponent byte is 0x87, and the mantissa byte 0xC8 without its top bit is 0x48. For -1
// the sign bit turns 0x00 into 0x80.
TEST(MbfReal, KnownValuesBothWays) {
    const struct {
        int32_t value;
        Bytes4 bytes;
    } cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},      {1, {0x00, 0x00, 0x00, 0x81}},
        {-1, {0x00, 0x00, 0x80, 0x81}},     {100, {0x00, 0x00, 0x48, 0x87}},
        {1000, {0x00, 0x00, 0x7A, 0x8A}},   {2, {0x00, 0x00, 0x00, 0x82}},
        {3, {0x00, 0x00, 0x40, 0x82}},      {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
        {-16777215, {0xFF, 0xFF, 0xFF, 0x98}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToReal(c.value), c.bytes) << c.value;
        EXPECT_EQ(BasicRealToLong(c.bytes.data()), c.value) << c.value;
    }
}

// The fraction is cut off, not rounded: 0.75 gives 0 and 7.5 gives 7. The case of -2.5 tells
// truncation from rounding down, which would give -3.
TEST(MbfReal, FractionsTruncateTowardZero) {
    const struct {
        Bytes4 bytes;
        int32_t value;
    } cases[] = {
        {{0x00, 0x00, 0x40, 0x80}, 0},    // 0.75
        {{0x00, 0x00, 0x00, 0x80}, 0},    // 0.5
        {{0x00, 0x00, 0x20, 0x82}, 2},    // 2.5
        {{0x00, 0x00, 0xA0, 0x82}, -2},   // -2.5
        {{0x00, 0x00, 0x70, 0x83}, 7},    // 7.5
        {{0x12, 0x34, 0x56, 0x00}, 0},    // exponent 0 is zero whatever the rest
        {{0x00, 0x00, 0x00, 0x40}, 0},    // far below one half
    };
    for (const auto& c : cases) EXPECT_EQ(BasicRealToLong(c.bytes.data()), c.value);
}

TEST(MbfReal, RoundTripOverTheExactRange) {
    // Runs past both ends of the 16-bit range, where a conversion that lost the upper half of the
    // value would fail.
    for (int64_t v = -70000; v <= 70000; ++v) {
        const Bytes4 p = ToReal(static_cast<int32_t>(v));
        ASSERT_EQ(BasicRealToLong(p.data()), v);
    }
    // Tries the values around each power of two, where the exponent changes, and the largest ones
    // below 2^24. The 24 mantissa bits hold each of them exactly, so the round trip may lose
    // nothing.
    for (int k = 0; k < 24; ++k) {
        for (int32_t v : {(1 << k) - 1, 1 << k, (1 << k) + 1, -(1 << k), 16777215 - k}) {
            const Bytes4 p = ToReal(v);
            ASSERT_EQ(BasicRealToLong(p.data()), v) << v;
        }
    }
}

TEST(MbfReal, LargeMagnitudesStayDefined) {
    // Beyond 2^24 the low bits are dropped; beyond 2^31 the value saturates.
    EXPECT_EQ(BasicRealToLong(ToReal(16777217).data()), 16777216);
    // INT32_MAX has 31 bits and the mantissa keeps the upper 24, so the low 7 become 0: 2147483647
    // - 127 = 2147483520.
    EXPECT_EQ(BasicRealToLong(ToReal(INT32_MAX).data()), 2147483520);
    // The magnitude 2^31 is a single bit and therefore exact, but it has no positive int32_t, so
    // negating the value as a signed number would overflow.
    EXPECT_EQ(BasicRealToLong(ToReal(INT32_MIN).data()), INT32_MIN);
    // Exponent byte 0xFF stands for 0.5 x 2^127, far beyond int32_t. The result must stop at the
    // limit of the matching sign, since converting such a value directly is undefined.
    const Bytes4 huge = {0x00, 0x00, 0x00, 0xFF};
    const Bytes4 hugeNegative = {0x00, 0x00, 0x80, 0xFF};
    EXPECT_EQ(BasicRealToLong(huge.data()), INT32_MAX);
    EXPECT_EQ(BasicRealToLong(hugeNegative.data()), INT32_MIN);
}

// Bits count from the lowest bit of the first byte: index 9 is byte 9 / 8 = 1 and bit 9 % 8 = 1,
// mask 0x02. The neighbours are 0xFF, so a read from the wrong byte would not see the cleared bit.
TEST(Bits, IndexNineIsBitOneOfTheSecondByte) {
    uint8_t bytes[3] = {0xFF, 0x02, 0xFF};
    EXPECT_EQ(TestBit(bytes, 9), 1);
    bytes[1] = 0xFD;
    EXPECT_EQ(TestBit(bytes, 9), 0);
    ClearBit(bytes, 0);
    SetBit(bytes, 9);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xFF);
    // Index 23 is the top bit of the third byte, the last one in the array, so 0xFF becomes 0x7F.
    ClearBit(bytes, 23);
    EXPECT_EQ(bytes[2], 0x7F);
    EXPECT_EQ(bytes[1], 0xFF);
}

// The byte-wise shifts against a bit-by-bit model, over ranges that start
// and end inside a byte, on byte boundaries, within one byte and over one
// bit; the bits outside the range and the bytes around it never change.
TEST(Bits, ShiftsOfARangeAreTheBitwiseModels) {
    const struct {
        uint32_t first, last;
    } ranges[] = {{0, 0}, {3, 3}, {2, 5}, {0, 7}, {8, 15}, {3, 20}, {7, 8}, {1, 38}, {0, 39}, {13, 31}};
    uint8_t start[6];
    // Gives bytes without a regular pattern, so a bit taken from the wrong place is likely to
    // differ. The first is 0x9D ^ 0x5A = 0xC7; the second is 0x13A ^ 0x5A = 0x160, cut to 0x60.
    for (int i = 0; i < 6; ++i) start[i] = static_cast<uint8_t>(0x9D * (i + 1) ^ 0x5A);
    // Reads one bit with the same numbering as TestBit, lowest bit first, but without using the
    // code under test.
    const auto bit = [](const uint8_t* b, uint32_t n) { return (b[n / 8] >> (n % 8)) & 1; };
    for (const auto& r : ranges)
        for (int in = 0; in <= 1; ++in)
            for (bool down : {true, false}) {
                SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last) + (down ? " down" : " up") +
                             " in " + std::to_string(in));
                uint8_t bytes[8] = {0xA5, 0, 0, 0, 0, 0, 0, 0xA5};   // the range in bytes 1 to 6
                std::memcpy(bytes + 1, start, 6);
                uint8_t want[8];
                std::memcpy(want, bytes, 8);
                // Down moves each bit to the next lower index and puts the new bit in at the top;
                // up is the mirror image. For 2..5 down with 1 coming in, bits 2, 3 and 4 take the
                // old 3, 4 and 5, and bit 5 becomes 1. The model reads from start and writes to
                // want, so it never reads a bit it has already moved.
                for (uint32_t n = r.first; n <= r.last; ++n) {
                    const int value = down ? (n == r.last ? in : bit(start, n + 1))
                                           : (n == r.first ? in : bit(start, n - 1));
                    want[1 + n / 8] = static_cast<uint8_t>((want[1 + n / 8] & ~(1u << (n % 8))) | (value << (n % 8)));
                }
                const int out = down ? ShiftBitsDown(bytes + 1, r.first, r.last, in)
                                     : ShiftBitsUp(bytes + 1, r.first, r.last, in);
                // The result is the bit pushed out of the range: the old first bit going down, the
                // old last bit going up.
                EXPECT_EQ(out, bit(start, down ? r.first : r.last));
                // Compares the two guard bytes as well, so a write just before or after the six
                // data bytes is caught.
                for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], want[i]) << "byte " << i;
            }
}

// 100 conferences need 13 bytes, one bit each. Sets A and B take 13 bytes apiece, while C, D and E
// leave out the first 5 and take 8, so the area is 2 x 13 + 3 x 8 = 50 bytes. With 5 bytes nothing
// is left for the last three sets and the size is 10.
TEST(Layout, FlagAreaForOneHundredConferences) {
    const FlagAreaLayout l = FlagLayout(13);
    EXPECT_EQ(l.setA, 0u);
    EXPECT_EQ(l.setB, 13u);
    EXPECT_EQ(l.setC, 26u);
    EXPECT_EQ(l.setD, 34u);
    EXPECT_EQ(l.setE, 42u);
    EXPECT_EQ(l.extendedSetSize, 8u);
    EXPECT_EQ(l.size, 50u);
    const FlagAreaLayout small = FlagLayout(5);
    EXPECT_EQ(small.setB, 5u);
    EXPECT_EQ(small.size, 10u);
    EXPECT_EQ(small.extendedSetSize, 0u);
}

// Records count from 1 and the first follows the header directly: 84 + 2 x 500 = 1084. USERS has
// no header and 400 bytes a record, so record 3 is at 800. Record 40000 lies near 16 million,
// which needs more than 16-bit arithmetic.
TEST(Layout, RecordPositions) {
    EXPECT_EQ(InfRecordPosition(84, 500, 3), 1084u);
    EXPECT_EQ(UsersRecordPosition(3), 800u);
    EXPECT_EQ(InfRecordPosition(16, 123, 1), 16u);
    EXPECT_EQ(UsersRecordPosition(40000), 39999u * 400u);
}

TEST(Layout, HeaderDecodesLittleEndian) {
    // The two size fields, at offsets 6 and 12, are 32 bits wide and the others 16: F4 01 00 00 is
    // 0x1F4 = 500.
    const uint8_t bytes[16] = {0xAA, 0xBB, 0x3C, 0x00, 0x3C, 0x00, 0x72, 0x00,
                               0x00, 0x00, 0x02, 0x00, 0xF4, 0x01, 0x00, 0x00};
    const InfHeader h = DecodeInfHeader(bytes);
    EXPECT_EQ(h.ExtConferences, 60);
    EXPECT_EQ(h.StaticSize, 60);
    EXPECT_EQ(h.ConfAreaSize, 114u);
    EXPECT_EQ(h.TpaCount, 2);
    EXPECT_EQ(h.InfRecordSize, 500u);
}

// Header of a file laid out for 100 conferences: B 13, 60 pointers.
InfHeader GoodHeader() {
    InfHeader h = {};
    h.ExtConferences = 60;
    h.StaticSize = 60;
    // 50 bytes of flags as FlagLayout(13) gives them, and 60 pointers of 4 bytes.
    h.ConfAreaSize = 50 + 240;
    h.TpaCount = 0;
    // The static part, the conference area and 20 bytes of TPA data, 370 in all. The cases below
    // change these sums, so the parts without TPA data are 350 bytes.
    h.InfRecordSize = 60 + 290 + 20;
    return h;
}

TEST(HeaderCheck, AcceptsAMatchingLayout) {
    InfSizes s = {};
    char reason[120] = "";
    ASSERT_TRUE(CheckInfSizes(GoodHeader(), 13, &s, reason, sizeof reason)) << reason;
    EXPECT_EQ(s.InfHeaderSize, 16);
    EXPECT_EQ(s.FlagAreaSize, 50);
    EXPECT_EQ(s.MsgPointerSize, 240);
    // The TPA part is what the record has left over: 370 - 60 - 290 = 20.
    EXPECT_EQ(s.TpaDataSize, 20);
    InfHeader h = GoodHeader();
    h.TpaCount = 2;
    ASSERT_TRUE(CheckInfSizes(h, 13, &s, reason, sizeof reason));
    // Each application adds a directory entry of 34 bytes to the 16-byte header: 16 + 2 x 34 = 84.
    EXPECT_EQ(s.InfHeaderSize, 84);
    // A flag area larger than the sets need is fine.
    ASSERT_TRUE(CheckInfSizes(GoodHeader(), 5, &s, reason, sizeof reason));
}

// Each case damages the good header and names a piece of the reason it expects, so a refusal for
// some other cause also fails the test. Where a size shrinks, the record shrinks with it, as 49
// flag bytes take 1 from the record, so that the sum still fits. With 14 bytes the sets need 2 x
// 14 + 3 x 9 = 55.
TEST(HeaderCheck, RefusesSizesThatDoNotFit) {
    const struct {
        const char* what;
        void (*change)(InfHeader&);
        uint16_t flagSetBytes;
        const char* reasonPart;
    } cases[] = {
        {"flag area too small", [](InfHeader& h) { h.ConfAreaSize = 49 + 240; h.InfRecordSize -= 1; },
         13, "flag area of 49 bytes is too small"},
        {"flag sets bigger than the file", [](InfHeader&) {}, 14, "needs 55"},
        {"pointers beyond the area", [](InfHeader& h) { h.ConfAreaSize = 200; }, 13,
         "smaller than its 60 message pointers"},
        {"record smaller than its parts", [](InfHeader& h) { h.InfRecordSize = 349; }, 13,
         "record size 349 is smaller than its parts (350 bytes)"},
        {"flag area over 16 bits", [](InfHeader& h) { h.ConfAreaSize = 70000 + 240; h.InfRecordSize = 80000; }, 13,
         "does not fit 16 bits"},
        {"flag area wraps 32 bits", [](InfHeader& h) { h.ConfAreaSize = 0xFFFFFFFF; h.InfRecordSize = 0xFFFFFFFF; }, 13,
         "does not fit 16 bits"},
        {"pointers over 16 bits", [](InfHeader& h) { h.ExtConferences = 8192; h.ConfAreaSize = 50 + 32768; }, 13,
         "8192 message pointers"},
        {"TPA part over 16 bits", [](InfHeader& h) { h.InfRecordSize = 350 + 32768; }, 13,
         "TPA data of 32768 bytes"},
        {"absurd application count", [](InfHeader& h) { h.TpaCount = 1928; }, 13, "1928 applications"},
        {"static record shorter than the name", [](InfHeader& h) { h.StaticSize = 24; h.InfRecordSize -= 36; }, 13,
         "static record of 24 bytes"},
    };
    for (const auto& c : cases) {
        // A fresh header for each case, so the changes do not add up.
        InfHeader h = GoodHeader();
        c.change(h);
        InfSizes s = {};
        char reason[120] = "";
        EXPECT_FALSE(CheckInfSizes(h, c.flagSetBytes, &s, reason, sizeof reason)) << c.what;
        EXPECT_NE(std::string(reason).find(c.reasonPart), std::string::npos) << c.what << ": " << reason;
    }
    // The largest application count still fits.
    InfHeader h = GoodHeader();
    // 16 + 34 x 1927 = 65534 still fits an unsigned 16-bit size; one more application gives 65568,
    // which is why 1928 is refused above.
    h.TpaCount = 1927;
    InfSizes s = {};
    char reason[120] = "";
    EXPECT_TRUE(CheckInfSizes(h, 13, &s, reason, sizeof reason)) << reason;
    EXPECT_EQ(s.InfHeaderSize, 16 + 34 * 1927);
}

// Fills in the two sizes of entry i, counted from 0, in little-endian order. The first is the
// bytes per user, the second the bytes per conference; the rest of the entry stays as it was.
void PutEntry(uint8_t* directory, int i, uint16_t staticSize, uint16_t confSize) {
    uint8_t* e = directory + i * kTpaEntrySize;
    PutLe16(e + kTpaStaticSizeOffset, staticSize);
    PutLe16(e + kTpaConfSizeOffset, confSize);
}

TEST(HeaderCheck, TpaDirectoryMustBeTheTpaPart) {
    uint8_t directory[2 * kTpaEntrySize] = {};
    PutEntry(directory, 0, 10, 2);
    PutEntry(directory, 1, 4, 0);
    char reason[160] = "";
    // 10 + 2 x 5 + 4 = 24 bytes for 5 conferences.
    EXPECT_TRUE(CheckTpaDirectory(directory, 2, 5, 24, reason, sizeof reason)) << reason;
    // 30 bytes are the part of 8 conferences, not of 5.
    EXPECT_FALSE(CheckTpaDirectory(directory, 2, 5, 30, reason, sizeof reason));
    // The count is worked back from the size: 30 bytes less the 14 per user leave 16, and at 2 per
    // conference that is 8. The highest conference is one below the count, as numbering starts at
    // 0.
    EXPECT_STREQ(reason, "laid out for 8 conferences, VELDARA.DAT's highest conference 4 gives 5");
    EXPECT_FALSE(CheckTpaDirectory(directory, 2, 0, 24, reason, sizeof reason));
    // With a count of 0 the highest conference is 0 - 1, which shows as 65535 in 16 bits.
    EXPECT_STREQ(reason, "laid out for 5 conferences, VELDARA.DAT's highest conference 65535 gives 0");
    // 23 - 14 = 9 bytes are no whole number of 2-byte conferences, so no count can be named and
    // the reason gives the size needed instead.
    EXPECT_FALSE(CheckTpaDirectory(directory, 2, 5, 23, reason, sizeof reason));
    EXPECT_NE(std::string(reason).find("needs 24 bytes"), std::string::npos) << reason;
    EXPECT_FALSE(CheckTpaDirectory(directory, 2, 6, 24, reason, sizeof reason));
    // With one entry the part should be 10 + 2 x 5 = 20 bytes, so an empty part is refused.
    EXPECT_FALSE(CheckTpaDirectory(directory, 1, 5, 0, reason, sizeof reason));
    // Sizes that would wrap 16-bit arithmetic are counted in full.
    PutEntry(directory, 0, 0xFFFF, 0xFFFF);
    EXPECT_FALSE(CheckTpaDirectory(directory, 1, 0xFFFF, 0x7FFF, reason, sizeof reason));
    // No applications and no TPA bytes agree with each other, whatever the number of conferences.
    EXPECT_TRUE(CheckTpaDirectory(directory, 0, 5, 0, reason, sizeof reason));
    // Without per-conference data no count is laid out: the part only has
    // to hold the per-user bytes.
    PutEntry(directory, 0, 10, 0);
    // The entries now need 10 + 4 = 14 bytes for any count. More is accepted, even with 0
    // conferences 14 is enough, and 13 is one too few.
    EXPECT_TRUE(CheckTpaDirectory(directory, 2, 5, 30, reason, sizeof reason)) << reason;
    EXPECT_TRUE(CheckTpaDirectory(directory, 2, 0, 14, reason, sizeof reason)) << reason;
    EXPECT_FALSE(CheckTpaDirectory(directory, 2, 5, 13, reason, sizeof reason));
}

}  // namespace
