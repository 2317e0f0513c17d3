// The telnet decoder and encoder of the caller's socket.
#include "platform/telnet.h"

namespace platform {

// Strips telnet commands from received bytes and doubles 0xFF in bytes to be sent. The decoder
// steps through its states one byte at a time and keeps them in `d`, so a command may be split
// between two calls. The encoder keeps no state.
size_t TelnetDecode(TelnetDecoder& d, const uint8_t* in, size_t length, uint8_t* out, uint32_t* breaks) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = in[i];
        switch (d.state) {
            case TelnetDecoder::kData:
                if (b == kTelnetIac) {
                    d.state = TelnetDecoder::kCommand;
                } else if (b == 0 && d.afterCr) {
                    // Only the first zero after a CR is dropped: 0D 00 00 gives 0D 00.
                    d.afterCr = false;
                } else {
                    // At most one byte goes out per byte read, so `n` never passes `i` and `out`
                    // may be the same buffer as `in`.
                    out[n++] = b;
                    d.afterCr = b == '\r';
                }
                break;
            case TelnetDecoder::kCommand:
                if (b == kTelnetIac) {
                    out[n++] = b;  // a doubled 0xFF is one data byte
                    d.afterCr = false;
                    d.state = TelnetDecoder::kData;
                } else if (b >= kTelnetWill && b <= kTelnetDont) {
                    d.state = TelnetDecoder::kOption;
                } else if (b == kTelnetSb) {
                    d.state = TelnetDecoder::kSub;
                } else {
                    if (b == kTelnetBreak && breaks != nullptr) ++*breaks;
                    d.state = TelnetDecoder::kData;
                }
                break;
            case TelnetDecoder::kOption:
                // The option byte is dropped and no reply is made.
                d.state = TelnetDecoder::kData;
                break;
            case TelnetDecoder::kSub:
                if (b == kTelnetIac) d.state = TelnetDecoder::kSubIac;
                break;
            case TelnetDecoder::kSubIac:
                // IAC SE ends the subnegotiation; anything else after an IAC
                // (a doubled 0xFF among its bytes) belongs to it.
                d.state = b == kTelnetSe ? TelnetDecoder::kData : TelnetDecoder::kSub;
                break;
        }
    }
    return n;
}

// The count returned is of input bytes, `*written` of output bytes: FF 41 with room 2 returns 1
// and writes 2.
size_t TelnetEncode(const uint8_t* in, size_t length, uint8_t* out, size_t room, size_t* written) {
    size_t taken = 0, n = 0;
    while (taken < length) {
        uint8_t b = in[taken];
        size_t need = b == kTelnetIac ? 2 : 1;
        // A doubled 0xFF is never split, since a lone one would start a command.
        if (n + need > room) break;
        out[n++] = b;
        if (b == kTelnetIac) out[n++] = b;
        ++taken;
    }
    *written = n;
    return taken;
}

}  // namespace platform
