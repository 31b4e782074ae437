#pragma once
// The fixed table of the program's 204 command names, each with its kind:
// 20 run synchronously on the calling thread, the others as tasks on the
// asynchronous runtime. Names are matched byte for byte over their whole
// length: no case folding, no prefixes, no aliases.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace moraven::app {

enum class CommandKind : std::uint8_t { sync, task };

struct CommandInfo {
  std::string_view name;
  CommandKind kind;
  std::uint16_t index;  // position in the table
};

inline constexpr std::size_t command_count = 204;

// Every name of the table, grouped by the module that does the work.
std::span<const CommandInfo> command_table();

// The entry of exactly this name, or null.
const CommandInfo* find_command(std::string_view name);

}  // namespace moraven::app
