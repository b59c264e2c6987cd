#include "CheckResult.h"

#include <stdexcept>
#include <utility>

namespace citemesh {

TCheckResult::TCheckResult(KeyCountList citations, KeyCountList entries, TKeyTrail citationTrail,
                           TKeyTrail entryTrail, TCheckOptions options)
    : Citations_(std::move(citations)),
      Entries_(std::move(entries)),
      CitationTrail_(std::move(citationTrail)),
      EntryTrail_(std::move(entryTrail)),
      Options_(std::move(options)) {
  const std::size_t nc = Citations_.Count();
  const std::size_t ne = Entries_.Count();
  // At most a finding per key of either list.
  Duplicated_.reserve(ne);
  Missing_.reserve(nc + ne);
  for (std::size_t j = 0; j < ne; ++j) {
    if (Entries_.Occurrences(j) > 1) Duplicated_.push_back(static_cast<std::uint32_t>(j), true);
  }
  Duplicated_.Finish();
  // The two ordered lists side by side: a key on one side only is missing
  // on the other. The citations' occurrences are summed on the way, which
  // spares reading a million groups again: this is bound by memory, not by
  // the comparing.
  std::int64_t cited = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < nc || j < ne) {
    const int c = (i < nc && j < ne) ? Citations_.CompareKeys(i, Entries_, j) : (i < nc ? -1 : 1);
    if (c <= 0) cited += Citations_.Occurrences(i);
    if (c < 0) {
      Missing_.push_back(static_cast<std::uint32_t>(i++), false);
    } else if (c == 0) {
      ++i;
      ++j;
    } else {
      Missing_.push_back(static_cast<std::uint32_t>(j++), true);
    }
  }
  Missing_.Finish();
  Counts_.References = static_cast<std::int64_t>(ne);
  Counts_.Citations = cited;
  Counts_.Duplicated = static_cast<std::int64_t>(Duplicated_.size());
  Counts_.Missing = static_cast<std::int64_t>(Missing_.size());
}

TKeyText TCheckResult::Key(std::size_t f) const {
  return AboutEntries(f) ? Entries_.Key(Group(f)) : Citations_.Key(Group(f));
}

std::int64_t TCheckResult::PlaceCount(std::size_t f) const {
  return AboutEntries(f) ? Entries_.Occurrences(Group(f)) : Citations_.Occurrences(Group(f));
}

std::span<const TPlace> TCheckResult::Places(std::size_t f) const {
  if (!Located()) return {};
  return std::span<const TPlace>(Places_).subspan(PlaceStarts_.at(f), PlaceStarts_.at(f + 1) - PlaceStarts_[f]);
}

void TCheckResult::SetPlaces(std::vector<TPlace> places, std::vector<std::size_t> starts) {
  if (starts.size() != FindingCount() + 1 || starts.back() != places.size()) {
    throw std::invalid_argument("TCheckResult::SetPlaces: starts do not fit the findings");
  }
  Places_ = std::move(places);
  PlaceStarts_ = std::move(starts);
}

}  // namespace citemesh
