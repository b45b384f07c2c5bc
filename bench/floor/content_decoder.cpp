/*
 * Turns an entry's stored bytes into its content, hands that to a sink in pieces, and throws
 * unless the total length and CRC-32 match the entry's stated ones. decode picks the path by
 * method: stored content is read with read_content, deflate and BZip2 run straight on their
 * libraries, and the other supported methods go through an engine decoder fed by a MemorySource.
 * Whatever the path, pieces pass through one counting wrapper around the sink. The buffer and
 * decoders are reused between entries, so one object serves one decode at a time.
 */
#include "floor/content_decoder.h"

#include "install/engine/decode/compression_methods.h"
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace floor_bench {
namespace {

// The engine's piece size on this machine.
const std::size_t piece_size = zipmerge::piece_size();

// The whole of an entry's stored bytes as one piece.
class MemorySource final : public zipmerge::ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    // The first call gives the whole span and leaves an empty one behind for later calls.
    std::span<const unsigned char> next() override { return std::exchange(bytes_, {}); }

private:
    std::span<const unsigned char> bytes_;
};

// libbz2's stream, ended on every way out.
struct BzipStream {
    bz_stream stream{};
    // If the start fails, the constructor throws and the destructor doesn't run, so only a started
    // stream is ended.
    BzipStream()
    {
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
            throw std::runtime_error("libbz2 cannot start");
    }
    ~BzipStream() { BZ2_bzDecompressEnd(&stream); }
    // A copy would share libbz2's internal state and end it twice.
    BzipStream(const BzipStream&) = delete;
    BzipStream& operator=(const BzipStream&) = delete;
};

[[noreturn]] void fail(const CorpusEntry& entry, const std::string& what)
{
    throw std::runtime_error(entry.relative_path + ": " + what);
}

}  // namespace

ContentDecoder::ContentDecoder()
    : piece_(std::make_unique_for_overwrite<unsigned char[]>(zipmerge::piece_size())),
      inflate_(std::make_unique_for_overwrite<inflate_state>())
{
}

// Defined here because the header only declares inflate_state and zipmerge::Decoder, and
// unique_ptr needs the full types to delete them.
ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::decode(const CorpusEntry& entry, const Sink& sink)
{
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    // The sink gets each piece before the totals can be checked, so callers create or commit a
    // file only after decode has returned.
    const Sink checked = [&](std::span<const unsigned char> piece) {
        length += piece.size();
        crc = libdeflate_crc32(crc, piece.data(), piece.size());
        sink(piece);
    };
    const std::span<const unsigned char> bytes(entry.stored);
    switch (entry.method) {
    case zipmerge::method_stored:
        // With 1 MiB pieces, 2.5 MiB of content is read as 1, 1 and 0.5 MiB. Empty content skips
        // the loop and leaves crc at 0, which is the CRC-32 of no bytes.
        for (std::uint64_t offset = 0; offset < entry.size; offset += piece_size) {
            const std::size_t count = std::min<std::uint64_t>(piece_size, entry.size - offset);
            read_content(entry, offset, piece_.get(), count);
            checked({piece_.get(), count});
        }
        break;
    case zipmerge::method_deflate:
        inflate(bytes, checked);
        break;
    case zipmerge::method_bzip2:
        bunzip(bytes, checked);
        break;
    case zipmerge::method_deflate64:
        if (!deflate64_)
            deflate64_ = std::make_unique<zipmerge::Deflate64Decoder>();
        through(*deflate64_, bytes, checked);
        break;
    case zipmerge::method_lzma: {
        if (!lzma_)
            lzma_ = std::make_unique<zipmerge::LzmaDecoder>(zipmerge::LzmaDecoder::Format::zip_lzma);
        // The decoder is kept between entries, so the size is set for each one, before through
        // starts it.
        static_cast<zipmerge::LzmaDecoder&>(*lzma_).set_size(entry.size);
        through(*lzma_, bytes, checked);
        break;
    }
    case zipmerge::method_xz:
        if (!xz_)
            xz_ = std::make_unique<zipmerge::LzmaDecoder>(zipmerge::LzmaDecoder::Format::xz);
        through(*xz_, bytes, checked);
        break;
    case zipmerge::method_zstandard:
        if (!zstd_)
            zstd_ = std::make_unique<zipmerge::ZstdDecoder>();
        through(*zstd_, bytes, checked);
        break;
    default:
        fail(entry, "method " + std::to_string(entry.method) + " has no floor");
    }
    if (length != entry.size || crc != entry.crc)
        fail(entry, "the content does not match its stated length and CRC-32");
}

void ContentDecoder::inflate(std::span<const unsigned char> stored, const Sink& sink)
{
    inflate_state& state = *inflate_;
    // The state was allocated uninitialised and is reused between entries, so it must be reset
    // before each one.
    isal_inflate_init(&state);
    // Raw deflate, without a gzip or zlib wrapper, as ZIP holds it. ISA-L computes no checksum in
    // this mode; decode does that.
    state.crc_flag = ISAL_DEFLATE;
    // ISA-L counts input in 32 bits: a bigger entry goes in by the gibibyte.
    constexpr std::size_t most_input = std::size_t{1} << 30;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0) {
            if (stored.empty())
                throw std::runtime_error("deflated data stops short");
            const std::size_t count = std::min(most_input, stored.size());
            state.next_in = const_cast<unsigned char*>(stored.data());
            state.avail_in = static_cast<std::uint32_t>(count);
            stored = stored.subspan(count);
        }
        // Each round writes from the front of piece_ again, so the sink must be done with a piece
        // when it returns.
        state.next_out = piece_.get();
        state.avail_out = piece_size;
        if (isal_inflate(&state) < 0)
            throw std::runtime_error("damaged deflated data");
        if (state.avail_out < piece_size)
            sink({piece_.get(), piece_size - state.avail_out});
    }
}

void ContentDecoder::bunzip(std::span<const unsigned char> stored, const Sink& sink)
{
    BzipStream owner;
    bz_stream& stream = owner.stream;
    // avail_in is an unsigned int: at 32 bits, a 5 GiB entry goes in as 4 GiB less one byte, then
    // the rest.
    constexpr std::size_t most_input = std::numeric_limits<unsigned>::max();
    int result = BZ_OK;
    while (result != BZ_STREAM_END) {
        if (stream.avail_in == 0 && !stored.empty()) {
            const std::size_t count = std::min(most_input, stored.size());
            stream.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(stored.data()));
            stream.avail_in = static_cast<unsigned>(count);
            stored = stored.subspan(count);
        }
        stream.next_out = reinterpret_cast<char*>(piece_.get());
        stream.avail_out = piece_size;
        result = BZ2_bzDecompress(&stream);
        if (result != BZ_OK && result != BZ_STREAM_END)
            throw std::runtime_error("damaged BZip2 data");
        const std::size_t made = piece_size - stream.avail_out;
        // Used-up input alone doesn't mean cut-off data, as libbz2 may still hold output to give.
        // Only a round that makes nothing, with no input left, does.
        if (made > 0)
            sink({piece_.get(), made});
        else if (result == BZ_OK && stream.avail_in == 0 && stored.empty())
            throw std::runtime_error("BZip2 data stops short");
    }
}

// Runs an engine decoder over one entry until it returns an empty piece. The source lives only for
// this call, so the decoder must be started again before its next use.
void ContentDecoder::through(zipmerge::Decoder& decoder, std::span<const unsigned char> stored, const Sink& sink)
{
    MemorySource source(stored);
    decoder.start(source);
    for (std::span<const unsigned char> piece; !(piece = decoder.next()).empty();)
        sink(piece);
}

}  // namespace floor_bench
