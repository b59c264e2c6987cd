#include "CheckResult.h"

#include <stdexcept>
#include <utility>

#include "QorTwoCores.h"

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
  TFindingGroups& duplicated = Parts_[0];
  duplicated.reserve(ne);
  for (std::size_t j = 0; j < ne; ++j) {
    if (Entries_.Occurrences(j) > 1) duplicated.push_back(static_cast<std::uint32_t>(j), true);
  }
  duplicated.Finish();
  // The two ordered lists side by side: a key on one side only is missing
  // on the other. The citations' occurrences are summed on the way, which
  // spares reading a million groups again.
  auto walk = [&](std::size_t i, std::size_t iEnd, std::size_t j, std::size_t jEnd, TFindingGroups& missing) {
    // At most a finding per key of either list.
    missing.reserve((iEnd - i) + (jEnd - j));
    std::int64_t cited = 0;
    while (i < iEnd || j < jEnd) {
      const int c = (i < iEnd && j < jEnd) ? Citations_.CompareKeys(i, Entries_, j) : (i < iEnd ? -1 : 1);
      if (c <= 0) cited += Citations_.Occurrences(i);
      if (c < 0) {
        missing.push_back(static_cast<std::uint32_t>(i++), false);
      } else if (c == 0) {
        ++i;
        ++j;
      } else {
        missing.push_back(static_cast<std::uint32_t>(j++), true);
      }
    }
    missing.Finish();
    return cited;
  };
  // Long lists are cut where their middle citation falls among the entries:
  // every key of the first part sorts before every key of the second, and
  // each part is walked on a thread of its own. A million steps, each a
  // branch that goes either way at random, took 6 ms.
  std::size_t iMiddle = nc;
  std::size_t jMiddle = ne;
  if (nc + ne >= KeyCountList::ShareFrom && nc > 1 && ne > 0) {
    iMiddle = nc / 2;
    // The first entry that does not sort before the middle citation.
    std::size_t lo = 0;
    std::size_t hi = ne;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (Citations_.CompareKeys(iMiddle, Entries_, mid) > 0) lo = mid + 1;
      else hi = mid;
    }
    jMiddle = lo;
  }
  std::int64_t cited[2] = {0, 0};
  qor::OnTwoCores(iMiddle < nc, [&](int k) {
    if (k == 1) cited[0] = walk(0, iMiddle, 0, jMiddle, Parts_[1]);
    else cited[1] = walk(iMiddle, nc, jMiddle, ne, Parts_[2]);
  });
  Counts_.References = static_cast<std::int64_t>(ne);
  Counts_.Citations = cited[0] + cited[1];
  Counts_.Duplicated = static_cast<std::int64_t>(duplicated.size());
  Counts_.Missing = static_cast<std::int64_t>(Parts_[1].size() + Parts_[2].size());
}

const KeyCountList& TCheckResult::ListOf(TFindingKind kind) const noexcept {
  return IsAboutEntries(kind) ? Entries_ : Citations_;
}

TKeyText TCheckResult::Key(std::size_t f) const {
  const TAt at = At(f);
  return ListOf(at.Kind()).Key(at.Group());
}

std::int64_t TCheckResult::PlaceCount(std::size_t f) const {
  const TAt at = At(f);
  return ListOf(at.Kind()).Occurrences(at.Group());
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
