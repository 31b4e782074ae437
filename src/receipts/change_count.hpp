#pragma once
// Write commands that cannot tell which cached reads their work touched
// count one change in the storage's change counter when they end, whether
// the work succeeded or not.

#include "storage/storage.hpp"

namespace moraven::receipts {

class CountedChange {
 public:
  explicit CountedChange(storage::Storage& storage) : storage_(storage) {}
  CountedChange(const CountedChange&) = delete;
  CountedChange& operator=(const CountedChange&) = delete;
  ~CountedChange() { storage_.tracking().revision.fetch_add(1); }

 private:
  storage::Storage& storage_;
};

}  // namespace moraven::receipts
