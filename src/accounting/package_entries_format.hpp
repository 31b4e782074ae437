#pragma once
// The description of the accounting package's format that every package
// carries for the tax advisor, in German.

#include <string>

namespace moraven::accounting {

// The text of "FORMATBESCHREIBUNG.txt", its placeholders filled.
std::string format_description();

}  // namespace moraven::accounting
