#include "Locating.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "BracketKeys.h"
#include "CitationGroups.h"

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
    Starts_.reserve(last - first + 1);
    std::size_t total = 0;
    for (std::size_t f = first; f < last; ++f) {
      Starts_.push_back(total);
      total += static_cast<std::size_t>(result.PlaceCount(f));
    }
    Starts_.push_back(total);
    Next_.assign(Starts_.begin(), Starts_.end() - 1);
    Places_.resize(total);
  }

  void Place(std::size_t finding, const TPlace& place) override {
    std::size_t& next = Next_[finding - First_];
    if (next == Starts_[finding - First_ + 1]) throw std::logic_error("a finding has more places than occurrences");
    Places_[next++] = place;
  }

  void Emit(TPlaceSink& sink) const {
    for (std::size_t k = 0; k + 1 < Starts_.size(); ++k) {
      for (std::size_t at = Starts_[k]; at < Next_[k]; ++at) sink.Place(First_ + k, Places_[at]);
    }
  }

  // A group that splits into one key twice ("[1, 1]") is one place of its
  // finding, so a finding may have fewer places than occurrences.
  void AttachTo(TCheckResult& result) && {
    std::size_t kept = 0;
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k < Next_.size(); ++k) {
      for (std::size_t at = Starts_[k]; at < Next_[k]; ++at) Places_[kept++] = Places_[at];
      starts.push_back(kept);
    }
    Places_.resize(kept);
    result.SetPlaces(std::move(Places_), std::move(starts));
  }

 private:
  std::size_t First_;
  std::vector<std::size_t> Starts_;
  std::vector<std::size_t> Next_;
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
}

void TPlaceFinder::Feed(std::u16string_view piece) {
  Raw_.append(piece);
  // Normalising may write one unit more than it is given.
  const std::size_t at = NormalLength_;
  Normal_.resize(at + piece.size() + 1);
  const std::size_t logged = Drops_.size();
  NormalLength_ += Normalizer_.Normalize(piece, Normal_.data() + at, &Drops_);
  for (std::size_t k = logged; k < Drops_.size(); ++k) Drops_[k] += at;
  ReadLines(false);
}

void TPlaceFinder::Finish() {
  Normalizer_.Finish();
  ReadLines(true);
  if ((WantCitations_ && CitationsMet_ != Result_->CitationTrail().size()) ||
      (WantEntries_ && EntriesMet_ != Result_->EntryTrail().size())) {
    OtherInput();
  }
}

void TPlaceFinder::ReadLines(bool final) {
  const char16_t* const base = Normal_.data();
  const char16_t* const end = base + NormalLength_;
  // Only whole lines are read: up to the last line break, or everything at
  // the end of the input.
  const char16_t* const done = final ? end : EndOfCompleteLines(base, end, base + ScannedTo_);
  const char16_t* const raw = Raw_.data();
  // Where each normalised unit stands in Raw_.
  auto origin = [&](const char16_t* at) { return OriginOf(static_cast<std::size_t>(at - base), 0, Drops_); };
  std::size_t lineStart = 0;  // in Raw_
  for (const char16_t* p = base; p < done;) {
    // Columns count the bytes from the last LF, advanced as places come.
    std::size_t bytes = BytesSinceLf_;
    std::size_t counted = lineStart;
    auto place = [&](const char16_t* at, std::size_t length) {
      const std::size_t begin = origin(at);
      const std::size_t stop = origin(at + length - 1) + 1;
      bytes += Utf8Bytes(raw + counted, raw + begin);
      counted = begin;
      return TPlace{RawStart_ + begin, stop - begin, LfLine_, bytes + 1};
    };
    auto entry = [&](const char16_t* at, std::size_t length) {
      if (!WantEntries_) return;
      if (EntriesMet_ == Result_->EntryTrail().size()) OtherInput();
      const std::uint32_t d = Result_->EntryTrail()[EntriesMet_++];
      if (EntryFindings_[0][d] == None) return;
      const TPlace found = place(at, length);
      Sink_->Place(EntryFindings_[0][d], found);
      if (!EntryFindings_[1].empty() && EntryFindings_[1][d] != None) Sink_->Place(EntryFindings_[1][d], found);
    };
    auto citation = [&](const char16_t* at, std::size_t length) {
      if (!WantCitations_) return;
      // Every key a group splits into is met in the trail, and its place is
      // the group's, once for each finding.
      std::optional<TPlace> found;
      std::uint32_t last = None;
      auto take = [&](std::u16string_view) {
        if (CitationsMet_ == Result_->CitationTrail().size()) OtherInput();
        const std::uint32_t f = CitationFinding_[Result_->CitationTrail()[CitationsMet_++]];
        if (f == None || f == last) return;
        if (!found) found = place(at, length);
        Sink_->Place(f, *found);
        last = f;
      };
      if (Result_->Options().SplitGroups) SplitCitation({at, length}, SplitScratch_, take);
      else take({at, length});
    };
    p = keys::LineKeys<keys::TNormalisedText>(p, done, entry, citation);
    if (p == done) break;
    // The CR stands for the line break as given.
    const std::size_t lineBreak = origin(p++);
    if (raw[lineBreak] == u'\n') {
      ++LfLine_;
      BytesSinceLf_ = 0;
    } else if (!(raw[lineBreak] == u'\r' && lineBreak + 1 < Raw_.size() && raw[lineBreak + 1] == u'\n')) {
      // Any other line break is a byte or more of the editor's line; the
      // bytes of a line that a LF ends right after are never needed.
      BytesSinceLf_ = bytes + Utf8Bytes(raw + counted, raw + lineBreak + 1);
    }
    lineStart = lineBreak + 1;
  }
  if (final) return;
  // Keep the unfinished line, already searched for a line break, at the
  // front, with its raw text and its drops.
  const auto read = static_cast<std::size_t>(done - base);
  const std::size_t rest = NormalLength_ - read;
  if (read > 0) {
    std::memmove(Normal_.data(), Normal_.data() + read, rest * sizeof(char16_t));
    const auto kept = std::lower_bound(Drops_.begin(), Drops_.end(), read);
    Drops_.erase(Drops_.begin(), kept);
    for (std::size_t& drop : Drops_) drop -= read;
    Raw_.erase(0, lineStart);
    RawStart_ += lineStart;
  }
  NormalLength_ = rest;
  ScannedTo_ = rest;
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

void LocateAll(std::u16string_view input, TCheckResult& result) {
  TOrderedPlaces ordered(result, 0, result.FindingCount());
  if (result.HasFindings()) {
    TPlaceFinder finder(result, 0, result.FindingCount(), ordered);
    constexpr std::size_t Piece = std::size_t{1} << 17;
    for (std::size_t at = 0; at < input.size(); at += Piece) finder.Feed(input.substr(at, Piece));
    finder.Finish();
  }
  std::move(ordered).AttachTo(result);
}

}  // namespace citemesh
