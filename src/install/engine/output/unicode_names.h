#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zipmerge {

// Keys under which names that a drive takes for one name are equal. A name is read as UTF-8;
// a byte that isn't part of valid UTF-8 stays as it is.

// Letter case folded over all of Unicode, one code point for one (CaseFolding.txt's simple
// folding): how FAT, exFAT and NTFS (where it ignores case) compare names, near enough — their
// tables map to upper case, and where those differ from the folding (ẞ and ß are two names
// on exFAT) the folding takes more names for one, which is the cautious side.
std::string simple_case_folded(std::string_view name);

// Full case folding and canonical decomposition (NFD), as ext4 compares names in its
// case-folded folders: "STRASSE" and "straße", "é" written as one code point or as two, are
// each one name there.
std::string folded_and_decomposed(std::string_view name);

// Whether `name` is well-formed UTF-8: no stray bytes, overlong forms, surrogates or values
// past U+10FFFF. A drive that stores names in UTF-16 can't hold one that isn't.
bool is_utf8(std::string_view name);

// The name's length in UTF-16 code units, the unit of FAT's, exFAT's and NTFS's limit; an
// invalid byte counts as one.
std::size_t utf16_length(std::string_view name);

}  // namespace zipmerge
