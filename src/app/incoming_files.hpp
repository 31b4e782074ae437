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
