/*
 * Packs the open findings into a block record and a run of equally wide steps, when push_back has
 * gathered 64 or when Finish closes a shorter last block, whose findings cannot be read before
 * that.
 */
#include "FindingGroups.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace citemesh {

void TFindingGroups::Finish() {
  if (OpenCount_ != 0) Close();
}

void TFindingGroups::Close() {
  // Each list's groups only go up: its largest step is its last group's.
  TBlock block{OpenEntries_, 0, {0, 0}};
  std::uint32_t last[2] = {0, 0};
  bool seen[2] = {false, false};
  for (std::size_t k = 0; k < OpenCount_; ++k) {
    const auto side = static_cast<std::size_t>((OpenEntries_ >> k) & 1);
    if (!seen[side]) block.First[side] = Open_[k];
    else if (Open_[k] < last[side]) throw std::logic_error("TFindingGroups: a list's groups go down");
    seen[side] = true;
    last[side] = Open_[k];
  }
  // A list without findings in this block gives 0 - 0 and so never widens the steps; 255 still
  // fits one byte, 256 takes two.
  const std::uint32_t most = std::max(last[0] - block.First[0], last[1] - block.First[1]);
  const std::uint64_t width = most < 0x100 ? 1 : (most < 0x10000 ? 2 : 4);
  // Read before Extend grows the buffer: 64 bytes in, with width 2, gives 64 * 8 + 2 = 514.
  block.Steps = Steps_.size() << 3 | width;
  std::uint8_t* const steps = Steps_.Extend(OpenCount_ * width);
  for (std::size_t k = 0; k < OpenCount_; ++k) {
    const std::uint32_t step = Open_[k] - block.First[(OpenEntries_ >> k) & 1];
    if (width == 1) {
      steps[k] = static_cast<std::uint8_t>(step);
    } else if (width == 2) {
      const auto narrow = static_cast<std::uint16_t>(step);
      std::memcpy(steps + 2 * k, &narrow, 2);
    } else {
      std::memcpy(steps + 4 * k, &step, 4);
    }
  }
  Blocks_.push_back(block);
  OpenEntries_ = 0;
  OpenCount_ = 0;
}

}  // namespace citemesh
