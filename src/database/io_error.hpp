#pragma once
// The user's text for a failed file-system step. Missing paths, denied
// access, read-only media and a full disk have messages of their own; any
// other failure shows the system's own description.

#include <string>
#include <system_error>

namespace moraven::database {

std::string describe_io_error(const std::error_code& error);

}  // namespace moraven::database
