/*
 * Tells whether a stored name is to be read as UTF-8: its host must be one of the two named here
 * and its bytes must decode without fault. An empty name passes the byte check.
 */
#include "install/engine/archive/entry_name_encoding.h"

namespace zipmerge {
namespace {

// Hosts of "version made by" (APPNOTE 4.4.2.2).
constexpr std::uint8_t host_unix = 3;
constexpr std::uint8_t host_macos = 19;

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        char32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop below reads ahead: with 5 bytes, i = 4 and a lead of 0xe2, 3
        // bytes are needed and 1 is left.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3f);
        }
        // Indexed by sequence length; a smaller code is an overlong form. The bytes c0 af decode
        // to 0x2f, below 0x80, and are refused.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

bool unflagged_name_is_utf8(std::uint8_t made_on, std::string_view stored_name)
{
    return (made_on == host_unix || made_on == host_macos) && is_valid_utf8(stored_name);
}

}  // namespace zipmerge
