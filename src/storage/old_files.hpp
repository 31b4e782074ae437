#pragma once
// Clearing out files that only needed to live for a while, such as the
// read-only copies of originals opened in another program.

#include <chrono>
#include <filesystem>

namespace moraven::storage {

// Deletes every regular file directly in `folder` whose last write lies at
// least `age` before `now`; the read-only flag is taken off first. Folders,
// links and files written "in the future" stay. Errors are ignored: what
// cannot be deleted now is tried again next time.
void prune_old_files(const std::filesystem::path& folder, std::chrono::seconds age,
                     std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace moraven::storage
