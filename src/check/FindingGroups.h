#pragma once

// The groups a check's findings are about, in report order, each a group of
// one of two lists: a million findings about keys that each list holds in
// order take a byte and a half each here, where a group's index took four.
// Findings come in blocks of 64; a block notes the first group of each list
// among its findings, and each finding how far past it its group lies, in
// as few bytes as the block's largest step needs.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "PodBuffer.h"

namespace citemesh {

class TFindingGroups {
 public:
  // Room for up to n findings, taken up only as they come: the blocks and
  // steps then never move, nor leave the sizes they outgrew in the heap.
  void reserve(std::size_t n) {
    Blocks_.reserve(n / Block + 1);
    Steps_.reserve(n);
  }
  // Adds a finding about group of the entries' list or the citations'. The
  // groups of each list must not go down.
  void push_back(std::uint32_t group, bool entries) {
    Open_[OpenCount_] = group;
    OpenEntries_ |= std::uint64_t{entries ? 1u : 0u} << OpenCount_;
    ++Size_;
    if (++OpenCount_ == Block) Close();
  }
  // Nothing more is added; the findings can be read.
  void Finish();

  std::size_t size() const noexcept { return Size_; }
  bool empty() const noexcept { return Size_ == 0; }
  bool Entries(std::size_t f) const noexcept { return ((Blocks_[f / Block].Entries >> (f % Block)) & 1) != 0; }
  std::uint32_t Group(std::size_t f) const noexcept {
    const TBlock& block = Blocks_[f / Block];
    const std::size_t k = f % Block;
    const std::size_t width = block.Steps & 7;
    const std::uint8_t* const at = Steps_.data() + (block.Steps >> 3) + k * width;
    std::uint32_t step;
    if (width == 1) {
      step = *at;
    } else if (width == 2) {
      std::uint16_t narrow;
      std::memcpy(&narrow, at, 2);
      step = narrow;
    } else {
      std::memcpy(&step, at, 4);
    }
    return block.First[(block.Entries >> k) & 1] + step;
  }

 private:
  static constexpr std::size_t Block = 64;
  struct TBlock {
    std::uint64_t Entries;   // bit k: finding k is about the entries
    std::uint64_t Steps;     // where its steps begin in Steps_ << 3 | their width in bytes (1, 2 or 4)
    std::uint32_t First[2];  // the first group of the citations and of the entries among its findings
  };
  void Close();

  TPodBuffer<TBlock> Blocks_;
  TPodBuffer<std::uint8_t> Steps_;
  std::size_t Size_ = 0;
  // The block being filled.
  std::uint32_t Open_[Block];
  std::uint64_t OpenEntries_ = 0;
  std::size_t OpenCount_ = 0;
};

}  // namespace citemesh
