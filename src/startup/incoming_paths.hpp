#pragma once
// The files named in a launch's arguments, which start-up and the hand-over
// of a second start queue for the interface.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace moraven::app {
class FileAccess;
}

namespace moraven::startup {

// True for the file types the program takes in, by the name's extension
// (ASCII case ignored): pdf, xml, png, jpg, jpeg, webp, eml, zip, heic, heif.
bool accepted_incoming_file(const std::filesystem::path& path);

// The files named in the arguments, in order, each granted to the page's
// file access: options ("-...") are skipped, "file:" addresses are read as
// local file addresses, relative paths are joined to the working folder, and
// only existing regular files of an accepted type are taken. Without a file
// access (nullptr) nothing is taken.
std::vector<std::string> collect_incoming_paths(app::FileAccess* access,
                                                std::span<const std::string> arguments,
                                                const std::filesystem::path& working_folder);

}  // namespace moraven::startup
