// Fuzz target: the telnet decoder of the caller's socket, on arbitrary bytes
// cut into arbitrary reads.
//
// What must hold, whatever the bytes and however they are cut:
// - the decoder's state carries across reads: the pieces decode to exactly
//   the data (and the BREAK count) of the whole stream in one read;
// - a 0xFF reaches the data only for a doubled 0xFF of the input: there are
//   never more 0xFF data bytes than doubled pairs in the stream;
// - the data never grows, and each read writes only within its own length
//   (the sanitizers see each piece's output buffer at its exact size);
// - a stream without 0xFF is data as it stands, less the NUL that a client
//   sends after a bare CR.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/telnet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Decoded {
    std::string data;
    uint32_t breaks = 0;
};

Decoded DecodeInPieces(const uint8_t* in, size_t length, const std::vector<size_t>& cuts) {
    platform::TelnetDecoder decoder;
    Decoded result;
    size_t at = 0, cut = 0;
    while (at < length) {
        size_t piece = cuts.empty() ? length : cuts[cut++ % cuts.size()];
        if (piece > length - at) piece = length - at;
        std::unique_ptr<uint8_t[]> out(new uint8_t[piece]);
        const size_t n = platform::TelnetDecode(decoder, in + at, piece, out.get(), &result.breaks);
        fuzz::Require(n <= piece, "a read gave more data than it had bytes");
        result.data.append(reinterpret_cast<const char*>(out.get()), n);
        at += piece;
    }
    return result;
}

}  // namespace

// Input: a count k (low 4 bits of the first byte), k piece lengths of 1 to
// 256 bytes (used in turn, over and over), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t k = data[0] & 0x0F;
    if (size < 1 + k) return 0;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < k; ++i) cuts.push_back(static_cast<size_t>(data[1 + i]) + 1);
    const uint8_t* stream = data + 1 + k;
    const size_t length = size - 1 - k;

    const Decoded whole = DecodeInPieces(stream, length, {});
    const Decoded pieces = DecodeInPieces(stream, length, cuts);
    fuzz::Require(pieces.data == whole.data, "the data depends on how the stream was cut");
    fuzz::Require(pieces.breaks == whole.breaks, "the breaks depend on how the stream was cut");
    fuzz::Require(whole.data.size() <= length, "the data grew");

    size_t doubled = 0, iacs = 0;
    for (size_t i = 0; i < length; ++i) {
        if (stream[i] != platform::kTelnetIac) continue;
        ++iacs;
        if (i + 1 < length && stream[i + 1] == platform::kTelnetIac) {
            ++doubled;
            ++i;
        }
    }
    size_t dataIacs = 0;
    for (char c : whole.data) dataIacs += static_cast<uint8_t>(c) == platform::kTelnetIac;
    fuzz::Require(dataIacs <= doubled, "a 0xFF reached the data that was not doubled");

    if (iacs == 0) {
        std::string plain;
        bool afterCr = false;
        for (size_t i = 0; i < length; ++i) {
            if (stream[i] == 0 && afterCr) {
                afterCr = false;
                continue;
            }
            plain.push_back(static_cast<char>(stream[i]));
            afterCr = stream[i] == '\r';
        }
        fuzz::Require(whole.data == plain, "a stream without commands did not come through as it was");
        fuzz::Require(whole.breaks == 0, "a stream without commands gave a break");
    }
    return 0;
}
