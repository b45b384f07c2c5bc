// Feeds arbitrary bytes to the Deflate64 decoder twice, whole and in small pieces (the first
// byte says how small), and checks that both readings agree: the same content, or a failure
// at the same point. Crashes, hangs and undefined behaviour are the sanitizers' to find.
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/base/install_error.h"
#include "pieces_source.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Output beyond this is not looked at: a few kilobytes can expand to gigabytes.
constexpr std::uint64_t output_limit = 32u << 20;

struct Reading {
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    std::string failure;

    bool operator==(const Reading&) const = default;
};

Reading read(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    PiecesSource input({data, size}, piece);
    zipmerge::Deflate64Decoder decoder;
    decoder.start(input);
    Reading reading;
    try {
        for (std::span<const unsigned char> out; reading.length < output_limit && !(out = decoder.next()).empty();) {
            reading.length += out.size();
            reading.crc = libdeflate_crc32(reading.crc, out.data(), out.size());
        }
    } catch (const zipmerge::InstallError& failure) {
        reading.failure = failure.what();
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const Reading whole = read(data + 1, size - 1, size);
    const Reading in_pieces = read(data + 1, size - 1, piece);
    if (!(whole == in_pieces)) {
        std::fprintf(stderr, "invariant broken: whole: %llu bytes, crc %08x, \"%s\"; in pieces of %zu: %llu bytes, crc %08x, \"%s\"\n",
                     static_cast<unsigned long long>(whole.length), whole.crc, whole.failure.c_str(), piece,
                     static_cast<unsigned long long>(in_pieces.length), in_pieces.crc, in_pieces.failure.c_str());
        std::abort();
    }
    return 0;
}
