#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zipmerge {

class Decoder;

// Method numbers from the ZIP specification (APPNOTE 4.4.5).
enum CompressionMethod : std::int32_t {
    method_stored = 0,
    method_deflate = 8,
    method_deflate64 = 9,
    method_bzip2 = 12,
    method_lzma = 14,
    method_zstandard = 93,
    method_xz = 95,
};

// The decoder of a method, readied for content of `content_size` bytes: made in `kept` the
// first time, kept there for the next entry. Null for a stored entry, whose bytes are its
// content.
using DecoderFactory = Decoder* (*)(std::unique_ptr<Decoder>& kept, std::uint64_t content_size);

// A compression method the engine can name, and decode if it has a decoder for it.
struct KnownMethod {
    std::int32_t number;
    const char* name;        // as a refusal names it
    DecoderFactory decoder;  // null where the engine has no decoder
};

// Every method known by name, each once, by number.
std::span<const KnownMethod> known_methods();

// The method of that number, or null for one unknown.
const KnownMethod* find_method(std::int32_t number);

// Why an encrypted entry is refused: the run never has a password.
inline constexpr const char* password_protected_text = "the archive is password-protected and cannot be installed";

// Whether the engine has a decoder for the method (MethodDecoders).
bool is_supported_method(std::int32_t method);

// What a refused method is called: "PPMd compression is not supported".
std::string unsupported_method_text(std::int32_t method);

}  // namespace zipmerge
