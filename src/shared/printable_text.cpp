/*
 * Makes text from outside fit to show by decoding it one code point at a time and encoding it
 * again. recoded() does this for both public paths: printable_utf8() replaces unprintable
 * characters throughout, while printed_parts() does so only in the parts marked as names. Invalid
 * bytes are replaced in either case.
 */
#include "shared/printable_text.h"

#include "install/engine/base/install_error.h"

#include <utility>

namespace {

constexpr char32_t replacement = 0xfffd;

// The code point of the valid UTF-8 sequence at `bytes`' start and its length; length 0
// where none starts there (a stray or missing continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF).
std::pair<char32_t, std::size_t> decode_one(std::string_view bytes)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // `bytes` must not be empty; recoded() calls this only while some are left.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    // 0xc0 and 0xc1 could only begin overlong forms, and leads above 0xf4 only codes beyond
    // U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1f, smallest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0f, smallest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length)
        return {0, 0};
    for (std::size_t at = 1; at < length; ++at) {
        if ((byte(at) & 0xc0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: e2 82 ac gives 0x2, then 0x82, then 0x20ac.
        code = (code << 6) | (byte(at) & 0x3f);
    }
    // The lead byte alone can't rule these out: e0 80 80 is overlong, ed a0 80 a surrogate, and f4
    // 90 80 80 gives 0x110000.
    if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return {0, 0};
    return {code, length};
}

// Writes the shortest form, the reverse of decode_one(): 0x20ac becomes e2 82 ac. `code` is always
// a decoded code point or the replacement, so four bytes are enough.
void append_utf8(std::string& text, char32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

}  // namespace

bool is_unprintable(char32_t code)
{
    const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
    const bool separator = code == 0x2028 || code == 0x2029;
    const bool reorders = (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0x200e
                          || code == 0x200f || code == 0x061c;
    return control || separator || reorders;
}

namespace {

// `bytes` decoded and encoded again: valid UTF-8, each unprintable character kept or not.
std::string recoded(std::string_view bytes, bool printable)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto [code, length] = decode_one(bytes);
        // Only one byte is skipped, so that a valid character right after a broken sequence
        // survives: e2 followed by "A" gives U+FFFD and "A".
        if (length == 0)
            code = replacement, length = 1;
        append_utf8(text, printable && is_unprintable(code) ? replacement : code);
        bytes.remove_prefix(length);
    }
    return text;
}

}  // namespace

std::string printable_utf8(std::string_view bytes)
{
    return recoded(bytes, true);
}

std::string printed_failure_text(const std::exception& failure)
{
    const auto* install_error = dynamic_cast<const zipmerge::InstallError*>(&failure);
    if (!install_error)
        return printable_utf8(failure.what());
    return printed_parts(install_error->parts());
}

std::string printed_parts(const std::vector<zipmerge::InstallError::Part>& parts)
{
    std::string text;
    // Words that aren't names keep their line breaks and other control characters.
    for (const zipmerge::InstallError::Part& part : parts)
        text += recoded(part.text, part.is_name);
    return text;
}
