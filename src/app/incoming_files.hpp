#pragma once
// The queue of file paths handed to the program (on its command line or by a
// second start) until the interface takes them.

#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace moraven::app {

class IncomingFiles {
 public:
  // Appends each path the queue does not hold yet (byte-exact comparison, no
  // folding or normalisation), which also drops repeats within one batch.
  void queue(std::span<const std::string> paths);
  // Moves the whole list out, in queue order; the queue is empty afterwards.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

void queue_incoming_files(IncomingFiles& queue, std::span<const std::string> paths);
std::vector<std::string> take_queued_paths(IncomingFiles& queue);

}  // namespace moraven::app

#include <filesystem>

namespace moraven::app {

class FileAccess;

// True for the file types the program takes in, by the name's extension
// (ASCII case ignored): pdf, xml, png, jpg, jpeg, webp, eml, zip, heic, heif.
bool accepted_incoming_file(const std::filesystem::path& path);

// The files named in a launch's arguments, in order, each granted to the
// page's file access: options ("-...") are skipped, "file:" addresses are
// read as local file addresses, relative paths are joined to the working
// folder, and only existing regular files of an accepted type are taken.
// Without a file access (nullptr) nothing is taken.
std::vector<std::string> collect_incoming_paths(FileAccess* access, std::span<const std::string> arguments,
                                                const std::filesystem::path& working_folder);

}  // namespace moraven::app
