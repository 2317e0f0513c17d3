// Little-endian numbers in byte buffers: every byte in its place, the high
// bits without sign extension, and nothing written past the number.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "system/bytes.h"

namespace {

// Checks the 16-bit and 32-bit little-endian helpers in both directions: each table row is read
// from its bytes and then written back into a larger array whose outer bytes must stay untouched.
struct Le32Case {
    std::array<uint8_t, 4> bytes;
    uint32_t value;
};

TEST(Bytes, Le32BothWays) {
    // The rows set the top bit of single bytes: 80 00 00 00 must give 0x00000080, where a
    // sign-extended low byte would give 0xFFFFFF80.
    const Le32Case cases[] = {
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678u},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
        {{0x80, 0x00, 0x00, 0x00}, 0x00000080u},
        {{0x00, 0x00, 0x00, 0x00}, 0u},
    };
    for (const Le32Case& c : cases) {
        EXPECT_EQ(GetLe32(c.bytes.data()), c.value);
        std::array<uint8_t, 6> out;
        // The number goes to offset 1, so bytes 0 and 5 keep the fill unless the write runs over.
        out.fill(0xA5);
        PutLe32(out.data() + 1, c.value);
        EXPECT_EQ(out[0], 0xA5);
        EXPECT_EQ(out[5], 0xA5);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[1 + i], c.bytes[i]) << "value " << c.value << " byte " << i;
    }
}

TEST(Bytes, Le16BothWays) {
    const struct {
        std::array<uint8_t, 2> bytes;
        uint16_t value;
    } cases[] = {{{0xEF, 0xBE}, 0xBEEF}, {{0x00, 0x80}, 0x8000}, {{0xFF, 0xFF}, 0xFFFF}, {{0x80, 0x00}, 0x0080}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetLe16(c.bytes.data()), c.value);
        std::array<uint8_t, 4> out;
        out.fill(0xA5);
        PutLe16(out.data() + 1, c.value);
        EXPECT_EQ(out[0], 0xA5);
        EXPECT_EQ(out[3], 0xA5);
        EXPECT_EQ(out[1], c.bytes[0]);
        EXPECT_EQ(out[2], c.bytes[1]);
    }
}

}  // namespace
