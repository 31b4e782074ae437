#include "platform/folders/machine_id.hpp"

#include <fstream>
#include <iterator>

namespace moraven::platform::folders {

std::optional<std::string> machine_id(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char c = 0;
  // The file is one line of 32 hex digits; never read more than a little.
  while (text.size() < 128 && in.get(c)) text += c;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace moraven::platform::folders
