#include "Locating.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "BracketKeys.h"
#include "CitationGroups.h"
#include "QorUtils.h"

namespace citemesh {

namespace {

// UTF-8 bytes of UTF-16 units; each half of a surrogate pair is two.
std::size_t Utf8Bytes(const char16_t* p, const char16_t* end) noexcept {
  std::size_t bytes = 0;
  for (; p < end; ++p) bytes += *p < 0x80 ? 1 : *p < 0x800 ? 2 : (*p >= 0xD800 && *p <= 0xDFFF) ? 2 : 3;
  return bytes;
}

// Places of a run of findings, kept until the run is complete and then
// handed on in report order. Each finding's share is known beforehand: its
// key's occurrences.
class TOrderedPlaces final : public TPlaceSink {
 public:
  TOrderedPlaces(const TCheckResult& result, std::size_t first, std::size_t last) : First_(first) {
    Shares_.reserve(last - first);
    std::size_t total = 0;
    for (std::size_t f = first; f < last; ++f) {
      const std::size_t start = total;
      total += static_cast<std::size_t>(result.PlaceCount(f));
      Shares_.push_back({start, total});
    }
    Places_.resize(total);
  }

  void Place(std::size_t finding, const TPlace& place) override {
    TShare& share = Shares_[finding - First_];
    if (share.Next == share.End) throw std::logic_error("a finding has more places than occurrences");
    Places_[share.Next++] = place;
  }

  // Places come in text order, each to its finding's share somewhere in
  // memory: a million findings miss the cache at every one.
  bool FetchesAhead() const noexcept override { return true; }
  void Prefetch(std::size_t finding, bool near) const noexcept override {
    const TShare& share = Shares_[finding - First_];
    if (!near) __builtin_prefetch(&share, 1);
    else if (share.Next < Places_.size()) __builtin_prefetch(Places_.data() + share.Next, 1);
  }

  void Emit(TPlaceSink& sink) const {
    for (std::size_t k = 0; k < Shares_.size(); ++k) {
      for (std::size_t at = Start(k); at < Shares_[k].Next; ++at) sink.Place(First_ + k, Places_[at]);
    }
  }

  // A group that splits into one key twice ("[1, 1]") is one place of its
  // finding, so a finding may have fewer places than occurrences.
  void AttachTo(TCheckResult& result) && {
    std::size_t kept = 0;
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k < Shares_.size(); ++k) {
      for (std::size_t at = Start(k); at < Shares_[k].Next; ++at) Places_[kept++] = Places_[at];
      starts.push_back(kept);
    }
    Places_.resize(kept);
    result.SetPlaces(std::move(Places_), std::move(starts));
  }

 private:
  // A finding's share of Places_: where its next place goes, and where the
  // share ends (and the next finding's begins). Side by side, they are
  // fetched together.
  struct TShare {
    std::size_t Next;
    std::size_t End;
  };
  std::size_t Start(std::size_t k) const noexcept { return k == 0 ? 0 : Shares_[k - 1].End; }

  std::size_t First_;
  std::vector<TShare> Shares_;
  std::vector<TPlace> Places_;
};

}  // namespace

namespace {

// Which finding of first..last-1 each distinct text of a list is, for the
// findings of the given sort, in slot 0, or in slot 1 when slot 0 is taken.
void MapTexts(const TCheckResult& result, std::size_t first, std::size_t last, bool entries,
              std::vector<std::uint32_t> (&slots)[2], std::uint32_t none) {
  const KeyCountList& list = entries ? result.Entries() : result.Citations();
  std::vector<std::uint32_t> byGroup[2];
  for (std::size_t f = first; f < last; ++f) {
    if (IsAboutEntries(result.Kind(f)) != entries) continue;
    if (byGroup[0].empty()) byGroup[0].assign(list.Count(), none);
    const std::size_t group = result.Group(f);
    if (byGroup[0][group] == none) {
      byGroup[0][group] = static_cast<std::uint32_t>(f);
    } else {
      if (byGroup[1].empty()) byGroup[1].assign(list.Count(), none);
      byGroup[1][group] = static_cast<std::uint32_t>(f);
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (byGroup[k].empty()) continue;
    slots[k].resize(list.TextCount());
    for (std::uint32_t d = 0; d < slots[k].size(); ++d) {
      const std::size_t group = list.GroupOf(d);
      slots[k][d] = group == KeyCountList::Ignored ? none : byGroup[k][group];
    }
  }
}

[[noreturn]] void OtherInput() { throw std::runtime_error("the input holds other keys than the one checked"); }

}  // namespace

TPlaceFinder::TPlaceFinder(const TCheckResult& result, std::size_t first, std::size_t last, TPlaceSink& sink)
    : Result_(&result), Sink_(&sink) {
  std::vector<std::uint32_t> citations[2];
  MapTexts(result, first, last, false, citations, None);
  CitationFinding_ = std::move(citations[0]);
  MapTexts(result, first, last, true, EntryFindings_, None);
  WantCitations_ = !CitationFinding_.empty();
  WantEntries_ = !EntryFindings_[0].empty();
  FetchAhead_ = sink.FetchesAhead();
}

void TPlaceFinder::Feed(std::u16string_view piece) {
  Lines_.Feed(piece.data(), piece.size(), LineReader());
}

void TPlaceFinder::Finish() {
  Lines_.Finish(LineReader());
  if ((WantCitations_ && CitationsMet_ != Result_->CitationTrail().size()) ||
      (WantEntries_ && EntriesMet_ != Result_->EntryTrail().size())) {
    OtherInput();
  }
}

// Meets the keys of the lines read in the order the check met them, and
// counts lines and columns as editors do.
class TPlaceFinder::TVisitor {
 public:
  TVisitor(TPlaceFinder& finder, const char16_t* base) : Finder_(finder), Base_(base), Counted_(base) {}

  void Key(bool entry, const char16_t* at, const char16_t* past, std::u16string_view key) {
    TPlaceFinder& f = Finder_;
    if (entry) {
      if (!f.WantEntries_) return;
      if (f.FetchAhead_) f.FetchAhead(f.Result_->EntryTrail(), f.EntriesMet_, f.EntryFindings_[0]);
      if (f.EntriesMet_ == f.Result_->EntryTrail().size()) OtherInput();
      const std::uint32_t d = f.Result_->EntryTrail()[f.EntriesMet_++];
      if (f.EntryFindings_[0][d] == None) return;
      const TPlace found = Place(at, past);
      f.Sink_->Place(f.EntryFindings_[0][d], found);
      if (!f.EntryFindings_[1].empty() && f.EntryFindings_[1][d] != None) f.Sink_->Place(f.EntryFindings_[1][d], found);
      return;
    }
    if (!f.WantCitations_) return;
    if (f.FetchAhead_) f.FetchAhead(f.Result_->CitationTrail(), f.CitationsMet_, f.CitationFinding_);
    // Every key a group splits into is met in the trail, and its place is
    // the group's, once for each finding.
    std::optional<TPlace> found;
    std::uint32_t last = None;
    auto take = [&](std::u16string_view) {
      if (f.CitationsMet_ == f.Result_->CitationTrail().size()) OtherInput();
      const std::uint32_t finding = f.CitationFinding_[f.Result_->CitationTrail()[f.CitationsMet_++]];
      if (finding == None || finding == last) return;
      if (!found) found = Place(at, past);
      f.Sink_->Place(finding, *found);
      last = finding;
    };
    if (f.Result_->Options().SplitGroups) SplitCitation(key, f.SplitScratch_, take);
    else take(key);
  }

  char16_t* Room(std::size_t units, bool) {
    Finder_.KeyScratch_.resize(units);
    return Finder_.KeyScratch_.data();
  }

  // Counts the lines and bytes up to end into the finder's line and column.
  void CountTo(const char16_t* end) {
    const char16_t* lineStart = Counted_;
    for (const char16_t* p = Counted_; p < end; ++p) {
      if (*p == u'\n') {
        ++Finder_.LfLine_;
        lineStart = p + 1;
      }
    }
    if (lineStart != Counted_) Finder_.BytesSinceLf_ = 0;
    Finder_.BytesSinceLf_ += Utf8Bytes(lineStart, end);
    Counted_ = end;
  }

 private:
  TPlace Place(const char16_t* at, const char16_t* past) {
    CountTo(at);
    return TPlace{Finder_.LineStart_ + static_cast<std::size_t>(at - Base_), static_cast<std::size_t>(past - at),
                  Finder_.LfLine_, Finder_.BytesSinceLf_ + 1};
  }

  TPlaceFinder& Finder_;
  const char16_t* Base_;
  const char16_t* Counted_;  // where the bytes since the last LF are counted up to
};

void TPlaceFinder::FetchAhead(const TKeyTrail& trail, std::size_t met, const std::vector<std::uint32_t>& findings) const {
  constexpr std::size_t Far = 16;
  constexpr std::size_t Near = 8;
  if (met + Far < trail.size()) {
    if (const std::uint32_t ahead = findings[trail[met + Far]]; ahead != None) Sink_->Prefetch(ahead, false);
  }
  if (met + Near < trail.size()) {
    if (const std::uint32_t ahead = findings[trail[met + Near]]; ahead != None) Sink_->Prefetch(ahead, true);
  }
}

void TPlaceFinder::ReadLines(const char16_t* begin, const char16_t* end) {
  TVisitor visitor(*this, begin);
  keys::TKeyScanner<char16_t, keys::TAsGiven>().Scan(begin, end, LineStart_, visitor);
  visitor.CountTo(end);
  LineStart_ += static_cast<std::size_t>(end - begin);
}

void StreamPlaces(const TCheckResult& result, std::size_t budget, const TInputReader& read, TPlaceSink& sink) {
  const std::size_t n = result.FindingCount();
  auto pass = [&](std::size_t first, std::size_t last, TPlaceSink& to) {
    TPlaceFinder finder(result, first, last, to);
    read([&](std::u16string_view piece) { finder.Feed(piece); });
    finder.Finish();
  };
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first;
    std::size_t total = 0;
    while (last < n && (last == first || total + static_cast<std::size_t>(result.PlaceCount(last)) <= budget)) {
      total += static_cast<std::size_t>(result.PlaceCount(last++));
    }
    if (total > budget) {
      // One finding's places in text order are its report order already.
      pass(first, last, sink);
    } else {
      TOrderedPlaces ordered(result, first, last);
      pass(first, last, ordered);
      ordered.Emit(sink);
    }
    first = last;
  }
}

void LocateAll(const TInputReader& read, TCheckResult& result) {
  TOrderedPlaces ordered(result, 0, result.FindingCount());
  if (result.HasFindings()) {
    TPlaceFinder finder(result, 0, result.FindingCount(), ordered);
    read([&](std::u16string_view piece) { finder.Feed(piece); });
    finder.Finish();
  }
  std::move(ordered).AttachTo(result);
}

void LocateAll(std::u16string_view input, TCheckResult& result) {
  LocateAll(
      [&](const std::function<void(std::u16string_view)>& feed) {
        constexpr std::size_t Piece = std::size_t{1} << 17;
        for (std::size_t at = 0; at < input.size(); at += Piece) feed(input.substr(at, Piece));
      },
      result);
}

}  // namespace citemesh
