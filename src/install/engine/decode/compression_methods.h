#pragma once

#include <cstdint>
#include <string>

namespace zipmerge {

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

// Why an encrypted entry is refused: the run never has a password.
inline constexpr const char* password_protected_text = "the archive is password-protected and cannot be installed";

// Whether the engine has a decoder for the method (MethodDecoders).
bool is_supported_method(std::int32_t method);

// What a refused method is called: "PPMd compression is not supported".
std::string unsupported_method_text(std::int32_t method);

}  // namespace zipmerge
