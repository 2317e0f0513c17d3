#pragma once
// The order of the eight colours: ANSI numbers count red, green, yellow,
// blue, magenta, cyan, white; PC attributes count blue, green, cyan, red,
// magenta, yellow, white. The order swaps 1 with 4 and 3 with 6, so one
// table turns either into the other.
#include <cstdint>

namespace platform {

constexpr uint8_t kColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The ANSI colour digit of a PC colour (0..7), and the PC colour of an ANSI
// colour digit: the same mapping.
constexpr uint8_t SwapColourOrder(unsigned colour) { return kColourOrder[colour & 7]; }

}  // namespace platform
