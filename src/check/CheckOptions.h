#pragma once

// How a check reads citations beyond the plain rule, each off by default:
// with every option off, every report, count and place is the plain one.

#include <string>
#include <vector>

namespace citemesh {

struct TCheckOptions {
  // A citation of the main text that groups numbers, ranges or a list is cut
  // into one key per number or item: "[1, 3-5]" cites [1], [3], [4] and [5]
  // (see CitationGroups.h). References-list entries are never cut.
  bool SplitGroups = false;
  // Keys that are no citations: ICU regular expressions matched against the
  // whole key, brackets included, case-sensitively. A key that one matches
  // is left out of the check altogether, on either side.
  std::vector<std::u16string> IgnorePatterns;

  bool AnyOn() const noexcept { return SplitGroups || !IgnorePatterns.empty(); }
  bool operator==(const TCheckOptions&) const = default;
};

// The page footer of plain-text standards, "[Page 12]": a ready choice of
// pattern for IgnorePatterns.
inline constexpr char16_t PageFooterPattern[] = u"\\[Page [0-9]+\\]";

}  // namespace citemesh
