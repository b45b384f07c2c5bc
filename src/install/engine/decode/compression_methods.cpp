#include "install/engine/decode/compression_methods.h"

namespace zipmerge {

bool is_supported_method(std::int32_t method)
{
    switch (method) {
    case method_stored:
    case method_deflate:
    case method_deflate64:
    case method_bzip2:
    case method_lzma:
    case method_zstandard:
    case method_xz:
        return true;
    default:
        return false;
    }
}

std::string unsupported_method_text(std::int32_t method)
{
    const char* name = nullptr;
    switch (method) {
    case 1: name = "Shrink"; break;
    case 2: case 3: case 4: case 5: name = "Reduce"; break;
    case 6: name = "Implode"; break;
    case 7: name = "Tokenizing"; break;
    case 10: name = "PKWARE DCL Implode"; break;
    case 16: name = "IBM z/OS CMPSC"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77 z"; break;
    case 20: name = "Zstandard (the withdrawn method number 20)"; break;
    case 94: name = "MP3"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    case 98: name = "PPMd"; break;
    default: return "Compression method " + std::to_string(method) + " is not supported";
    }
    return std::string(name) + " compression is not supported";
}

}  // namespace zipmerge
