#pragma once

#include <cstdint>
#include <string>

// Numbers as the command and the window write them for people.

// The thousands grouped: "1,274".
std::string grouped(std::uint64_t number);

// "1 file", "1,274 files".
std::string counted(std::uint64_t count, const char* one, const char* many);
