/*
 * Makes comparison keys from file names, checks whether a name is valid UTF-8 and measures its
 * length in UTF-16 units. One decoder feeds code points to a callback in each public function, and
 * the functions that return a key encode the result back to UTF-8. Bytes that don't decode travel
 * along as values of their own, so a malformed name still gets a key instead of an error. Folding,
 * decomposition and mark order come from sorted tables, with arithmetic for ASCII and Hangul.
 */
#include "install/engine/output/unicode_names.h"

#include "install/engine/output/unicode_tables.h"

#include <algorithm>
#include <vector>

namespace zipmerge {
namespace {

// A byte that isn't valid UTF-8 is carried as a value past Unicode's last code point, and
// written back as that byte.
constexpr char32_t raw_byte_base = 0x110000;

// Decodes `name` into code points; `each` gets them in order.
template <typename Each>
void for_each_code_point(std::string_view name, Each each)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char lead = byte(i);
        // 0 marks a byte that can't start a sequence: a stray continuation byte, C0 and C1 (which
        // could only begin overlong forms of ASCII), or F5 and above.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                             : lead >= 0xF0 && lead <= 0xF4                        ? 4
                                                                                                    : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= name.size() || (byte(i + k) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF aren't UTF-8.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            length = 0;
        // Only the lead byte is given up, so decoding resumes at the very next one: E2 82 41
        // yields raw E2, raw 82, then 'A'.
        if (length == 0) {
            each(raw_byte_base + lead);
            ++i;
        } else {
            each(code);
            i += length;
        }
    }
}

void append_utf8(std::string& out, char32_t code)
{
    // Tested before the ranges below, or a raw byte would come out as a four-byte sequence:
    // 0x1100E2 must become the single byte E2 again.
    if (code >= raw_byte_base) {
        out += static_cast<char>(code - raw_byte_base);
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A binary search, so each table must stay sorted by ascending code; null when the code has no
// row.
template <typename Row>
const Row* row_of(std::span<const Row> table, char32_t code)
{
    const auto found = std::ranges::lower_bound(table, code, {}, &Row::code);
    return found != table.end() && found->code == code ? &*found : nullptr;
}

char32_t simple_fold(char32_t code)
{
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
    const auto* row = row_of(unicode_tables::simple_folds, code);
    return row ? row->folded : code;
}

std::uint8_t combining_class(char32_t code)
{
    if (code < 0x300)
        return 0;
    const auto* row = row_of(unicode_tables::combining_classes, code);
    return row ? row->combining_class : 0;
}

// Hangul syllables decompose by arithmetic rather than by table.
constexpr char32_t hangul_first = 0xAC00;
constexpr char32_t hangul_count = 11172;

void append_decomposed(std::vector<char32_t>& out, char32_t code)
{
    // 588 is 21 vowels times 28 finals. U+D55C has index 10588: 10588 / 588 = 18 gives U+1112, the
    // remainder 4 / 28 = 0 gives U+1161, and 10588 % 28 = 4 gives U+11AB.
    if (code >= hangul_first && code < hangul_first + hangul_count) {
        const char32_t index = code - hangul_first;
        out.push_back(0x1100 + index / 588);
        out.push_back(0x1161 + (index % 588) / 28);
        // Remainder 0 means a syllable without a final consonant, which gets two parts only.
        if (index % 28 != 0)
            out.push_back(0x11A7 + index % 28);
        return;
    }
    const auto* row = code < 0xC0 ? nullptr : row_of(unicode_tables::decompositions, code);
    if (!row) {
        out.push_back(code);
        return;
    }
    // Each part may have a row of its own, hence the recursion; it ends only as long as no row
    // leads back to its own code. A second of 0 marks a one-to-one mapping.
    append_decomposed(out, row->first);
    if (row->second != 0)
        append_decomposed(out, row->second);
}

// One code may fold to several; zeros in a row are padding. Codes without a full fold take the
// simple one.
void append_full_fold(std::vector<char32_t>& out, char32_t code)
{
    if (const auto* row = code < 0xDF ? nullptr : row_of(unicode_tables::full_folds, code)) {
        for (const char32_t folded : row->folded)
            if (folded != 0)
                out.push_back(folded);
        return;
    }
    out.push_back(simple_fold(code));
}

}  // namespace

// Folds code point by code point without decomposing, so a precomposed letter and its spelling
// with a combining mark keep different keys.
std::string simple_case_folded(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    for_each_code_point(name, [&](char32_t code) { append_utf8(folded, simple_fold(code)); });
    return folded;
}

std::string folded_and_decomposed(std::string_view name)
{
    // Decomposed, folded, and decomposed again: a folded letter may itself decompose.
    std::vector<char32_t> decomposed;
    for_each_code_point(name, [&](char32_t code) { append_decomposed(decomposed, code); });
    std::vector<char32_t> folded;
    for (const char32_t code : decomposed)
        append_full_fold(folded, code);
    std::vector<char32_t> codes;
    for (const char32_t code : folded)
        append_decomposed(codes, code);
    // Canonical order: each run of combining marks sorted by class, keeping the order of equals.
    for (auto start = codes.begin(); start != codes.end();) {
        if (combining_class(*start) == 0) {
            ++start;
            continue;
        }
        // A run ends at the next class 0 code, which never moves. Marks of classes 230 and 220
        // after a letter become 220, 230, so both typing orders give one key.
        const auto end = std::find_if(start, codes.end(), [](char32_t code) { return combining_class(code) == 0; });
        std::stable_sort(start, end, [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        start = end;
    }
    std::string key;
    key.reserve(name.size());
    for (const char32_t code : codes)
        append_utf8(key, code);
    return key;
}

bool is_utf8(std::string_view name)
{
    bool valid = true;
    for_each_code_point(name, [&](char32_t code) { valid = valid && code < raw_byte_base; });
    return valid;
}

std::size_t utf16_length(std::string_view name)
{
    std::size_t units = 0;
    // Codes from U+10000 take a surrogate pair; the upper bound keeps a raw byte at one unit.
    for_each_code_point(name, [&](char32_t code) { units += code >= 0x10000 && code < raw_byte_base ? 2 : 1; });
    return units;
}

}  // namespace zipmerge
