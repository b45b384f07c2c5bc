#include "cli/shell_quoting.h"

#include "shared/printable_text.h"

#include <cstdio>
#include <vector>

namespace {

// One character of the name: its bytes, and whether it may be shown as it is.
struct Character {
    std::string_view bytes;
    bool printable = true;
};

// The name cut into characters: each valid, printable UTF-8 sequence one, every other byte one.
std::vector<Character> characters_of(std::string_view name)
{
    std::vector<Character> characters;
    while (!name.empty()) {
        const unsigned char lead = static_cast<unsigned char>(name[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // printable_utf8() keeps a valid printable sequence as it is and turns anything else
        // into U+FFFD: the sequence is one character exactly where it comes back unchanged.
        if (length <= name.size() && printable_utf8(name.substr(0, length)) == name.substr(0, length)) {
            characters.push_back({name.substr(0, length), true});
            name.remove_prefix(length);
        } else {
            characters.push_back({name.substr(0, 1), false});
            name.remove_prefix(1);
        }
    }
    return characters;
}

// Characters a shell treats specially; '#' and '~' only at the start.
bool is_shell_special(char c, bool first)
{
    static constexpr std::string_view special = " !\"$&'()*;<=>?[\\^`|";
    return special.find(c) != std::string_view::npos || (first && (c == '#' || c == '~'));
}

// Characters that mean the same inside double quotes as inside single ones.
bool same_in_double_quotes(const Character& character)
{
    if (character.bytes.size() > 1)
        return true;
    const char c = character.bytes[0];
    return c == ' ' || c == '\'' || !is_shell_special(c, false);
}

std::string escaped(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        switch (c) {
        case '\a': text += "\\a"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\v': text += "\\v"; break;
        default: {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            text += octal;
        }
        }
    }
    return text;
}

}  // namespace

std::string shell_quoted(std::string_view name)
{
    if (name.empty())
        return "''";
    const std::vector<Character> characters = characters_of(name);
    bool plain = true;
    bool printable = true;
    bool single_quote = false;
    bool double_quotes_do = true;
    for (std::size_t at = 0; at < characters.size(); ++at) {
        const Character& character = characters[at];
        printable = printable && character.printable;
        const bool special = character.bytes.size() == 1 && is_shell_special(character.bytes[0], at == 0);
        plain = plain && character.printable && !special;
        single_quote = single_quote || character.bytes == "'";
        double_quotes_do = double_quotes_do && same_in_double_quotes(character);
    }
    if (plain)
        return std::string(name);
    if (printable && single_quote && double_quotes_do) {
        // Appended rather than prefixed: GCC 12 warns falsely (-Wrestrict) about "\"" + string.
        std::string text = "\"";
        text += name;
        text += '"';
        return text;
    }

    // Single-quoted runs, each unprintable run in $'...' between them.
    std::string text = "'";
    bool escaping = false;
    for (const Character& character : characters) {
        if (!character.printable) {
            if (!escaping)
                text += "'$'";
            escaping = true;
            text += escaped(character.bytes);
            continue;
        }
        if (escaping)
            text += "''";
        escaping = false;
        if (character.bytes == "'")
            text += "'\\''";
        else
            text += character.bytes;
    }
    text += "'";
    return text;
}
