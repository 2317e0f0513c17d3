#pragma once
// Telnet on a caller's socket: the commands a client sends are taken out of
// the byte stream, and a 0xFF data byte that goes out is doubled. The
// decoder keeps its state between reads, so a command split between two
// reads is still taken out whole.
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint8_t kTelnetIac = 0xFF;
constexpr uint8_t kTelnetDont = 0xFE;
constexpr uint8_t kTelnetDo = 0xFD;
constexpr uint8_t kTelnetWont = 0xFC;
constexpr uint8_t kTelnetWill = 0xFB;
constexpr uint8_t kTelnetSb = 0xFA;
constexpr uint8_t kTelnetBreak = 0xF3;
constexpr uint8_t kTelnetSe = 0xF0;
constexpr uint8_t kTelnetOptionEcho = 1;
constexpr uint8_t kTelnetOptionSuppressGoAhead = 3;

// What a door says first on a caller's socket: the server will echo and
// will not send go-ahead, the character mode a client takes on such an
// offer. A client that answers DONT stays in its own mode: the door does
// not insist.
constexpr uint8_t kTelnetCharacterModeOffer[] = {kTelnetIac, kTelnetWill, kTelnetOptionEcho,
                                                 kTelnetIac, kTelnetWill, kTelnetOptionSuppressGoAhead};

struct TelnetDecoder {
    enum State : uint8_t { kData, kCommand, kOption, kSub, kSubIac };
    State state = kData;
    // The last data byte was a CR: a NUL right after it is the client's
    // way of sending a bare CR, and is dropped.
    bool afterCr = false;
};

// Decodes `length` bytes of `in` into `out` (which has room for `length`
// bytes; the data never grows). Returns the number of data bytes written;
// every IAC BREAK adds one to *breaks.
size_t TelnetDecode(TelnetDecoder& decoder, const uint8_t* in, size_t length, uint8_t* out, uint32_t* breaks);

// Encodes data for the socket: every 0xFF is doubled. `out` has room for
// `room` bytes; takes as many bytes of `in` as fit whole and returns how many
// it took, with the encoded length in *written.
size_t TelnetEncode(const uint8_t* in, size_t length, uint8_t* out, size_t room, size_t* written);

}  // namespace platform
