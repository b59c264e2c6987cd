#include "FindingGroups.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace citemesh {

void TFindingGroups::push_back(std::uint32_t group, bool entries) {
  Open_[OpenCount_] = group;
  OpenEntries_ |= std::uint64_t{entries ? 1u : 0u} << OpenCount_;
  ++Size_;
  if (++OpenCount_ == Block) Close();
}

void TFindingGroups::Finish() {
  if (OpenCount_ != 0) Close();
}

void TFindingGroups::Close() {
  TBlock block{OpenEntries_, 0, {0, 0}};
  bool seen[2] = {false, false};
  for (std::size_t k = 0; k < OpenCount_; ++k) {
    const int side = static_cast<int>((OpenEntries_ >> k) & 1);
    if (!seen[side]) block.First[side] = Open_[k];
    seen[side] = true;
  }
  std::uint32_t most = 0;
  for (std::size_t k = 0; k < OpenCount_; ++k) {
    const std::uint32_t first = block.First[(OpenEntries_ >> k) & 1];
    if (Open_[k] < first) throw std::logic_error("TFindingGroups: a list's groups go down");
    most = std::max(most, Open_[k] - first);
  }
  const std::uint64_t width = most < 0x100 ? 1 : (most < 0x10000 ? 2 : 4);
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
