#pragma once

// Where each of many texts starts in one array of characters, laid end to
// end, and where the last one ends. A million distinct keys need a million
// starts: 32 bits each take half the memory of 64, and the starts past 2^32
// units, which only distinct keys of over four thousand million characters
// in all reach, are told apart by noting where each multiple was passed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PodBuffer.h"

namespace citemesh {

class TTextStarts {
 public:
  // Keeps bits bits a start (at most 32); fewer only let a test pass the
  // wrap without gigabytes of keys.
  explicit TTextStarts(unsigned bits = 32) : Bits_(bits) {}

  std::size_t size() const noexcept { return Low_.size(); }
  bool empty() const noexcept { return Low_.empty(); }
  std::uint64_t operator[](std::size_t k) const noexcept {
    if (Wraps_.empty()) [[likely]] return Low_[k];
    const auto wraps = static_cast<std::uint64_t>(std::upper_bound(Wraps_.begin(), Wraps_.end(), k) - Wraps_.begin());
    return Low_[k] + (wraps << Bits_);
  }
  // Where start k is kept, to fetch it ahead.
  const void* Address(std::size_t k) const noexcept { return Low_.data() + k; }

  // The starts as kept, for a list that drops texts and moves the rest down
  // in place: only while none has passed 2^bits (Wrapped() is false).
  bool Wrapped() const noexcept { return !Wraps_.empty(); }
  TPodBuffer<std::uint32_t>& Low() noexcept { return Low_; }

  // Starts never go down.
  void push_back(std::uint64_t start) {
    const std::uint64_t high = start >> Bits_;
    while (Wraps_.size() < high) Wraps_.push_back(Low_.size());
    Low_.push_back(static_cast<std::uint32_t>(start & ((std::uint64_t{1} << Bits_) - 1)));
  }
  void reserve(std::size_t n) { Low_.reserve(n); }
  void ShrinkToFit() noexcept { Low_.ShrinkToFit(); }
  void Reset() noexcept {
    Low_.Reset();
    Wraps_.clear();
  }

 private:
  TPodBuffer<std::uint32_t> Low_;  // each start's low Bits_ bits
  std::vector<std::size_t> Wraps_;  // for each multiple of 2^Bits_ passed, the first start past it
  unsigned Bits_;
};

}  // namespace citemesh
