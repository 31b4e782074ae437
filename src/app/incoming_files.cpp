/*
 * Collects paths under a mutex and hands them out as one batch; the two free functions only
 * forward to the class.
 */
#include "app/incoming_files.hpp"

#include <algorithm>
#include <utility>

namespace moraven::app {

void IncomingFiles::queue(std::span<const std::string> paths) {
  std::lock_guard lock(mutex_);
  for (const auto& path : paths)
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

std::vector<std::string> IncomingFiles::take() {
  std::lock_guard lock(mutex_);
  // Swapping under the lock loses nothing: a path queued concurrently lands in this batch or the
  // next.
  return std::exchange(paths_, {});
}

void queue_incoming_files(IncomingFiles& queue, std::span<const std::string> paths) { queue.queue(paths); }

std::vector<std::string> take_queued_paths(IncomingFiles& queue) { return queue.take(); }

}  // namespace moraven::app
