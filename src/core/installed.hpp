#pragma once
// A value that start-up installs and any thread reads: the steps a lower
// module takes from a module built on it, a test's failure point, and the
// like. Reading gives a copy, so a caller runs it without holding the lock.

#include <mutex>
#include <utility>

namespace moraven::core {

template <class T>
class Installed {
 public:
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  [[nodiscard]] T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace moraven::core
