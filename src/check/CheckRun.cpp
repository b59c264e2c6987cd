#include "CheckRun.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BracketKeys.h"
#include "CitationGroups.h"
#include "KeyFilter.h"
#include "Locating.h"

namespace citemesh {

namespace {

// Keys on their way into a counter: each is hashed and its slot fetched as
// it comes, and added a few keys later, so that the memory latency of a
// large table overlaps the scanning instead of stalling it. The keys are
// views into the caller's buffer, which must stay put until Flush(). Keys
// are added in the order they come, and a trail, when given, notes which
// distinct text each one was.
class TKeyBatch {
 public:
  TKeyBatch(TKeyCounter& counter, TKeyTrail* trail) : Counter_(counter), Trail_(trail) {}

  void Add(std::u16string_view key) {
    // A small table stays in the cache, where fetching ahead only costs.
    if (Counter_.SlotCount() < FetchAheadFrom) {
      if (Next_ != 0) Flush();
      Count(key, TKeyCounter::Hash(key));
      return;
    }
    TPending& slot = Pending_[Next_ % Depth];
    if (Next_ >= Depth) Count(slot.Key, slot.Hash);
    slot.Key = key;
    slot.Hash = TKeyCounter::Hash(key);
    Counter_.Prefetch(slot.Hash);
    ++Next_;
  }

  void Flush() {
    for (std::size_t k = Next_ > Depth ? Next_ - Depth : 0; k < Next_; ++k) {
      Count(Pending_[k % Depth].Key, Pending_[k % Depth].Hash);
    }
    Next_ = 0;
  }

  // A key that will not stay put: counted at once, after those waiting.
  void AddNow(std::u16string_view key) {
    if (Next_ != 0) Flush();
    Count(key, TKeyCounter::Hash(key));
  }

 private:
  void Count(std::u16string_view key, std::uint64_t hash) {
    const std::uint32_t d = Counter_.Add(key, hash);
    if (Trail_ != nullptr) Trail_->push_back(d);
  }

  static constexpr std::size_t Depth = 8;
  static constexpr std::size_t FetchAheadFrom = std::size_t{1} << 15;
  struct TPending {
    std::u16string_view Key;
    std::uint64_t Hash;
  };
  TKeyCounter& Counter_;
  TKeyTrail* Trail_;
  TPending Pending_[Depth];
  std::size_t Next_ = 0;
};

}  // namespace

TCheckRun::TCheckRun(const TKeyCollation& collation, TCheckOptions options, bool findable)
    : Collation_(&collation), Options_(std::move(options)), Findable_(findable) {
  if (!Options_.IgnorePatterns.empty()) Filter_ = std::make_unique<TKeyFilter>(Options_.IgnorePatterns);
}

TCheckRun::~TCheckRun() = default;

void TCheckRun::TFree::operator()(char16_t* p) const noexcept { std::free(p); }

void TCheckRun::Reserve(std::size_t units) {
  if (units <= PendingCapacity_) return;
  const std::size_t capacity = std::max({units, PendingCapacity_ * 2, std::size_t{1} << 16});
  // realloc moves a large block by remapping its pages, not by copying them,
  // which matters for a line that runs on for megabytes.
  auto* bigger = static_cast<char16_t*>(std::realloc(Pending_.get(), capacity * sizeof(char16_t)));
  if (bigger == nullptr) throw std::bad_alloc();
  (void)Pending_.release();
  Pending_.reset(bigger);
  PendingCapacity_ = capacity;
}

void TCheckRun::Feed(std::u16string_view piece) {
  // A held high surrogate and its low one may become two units.
  Reserve(PendingLength_ + piece.size() + 1);
  PendingLength_ += Normalizer_.Normalize(piece, Pending_.get() + PendingLength_);
  ProcessLines(false);
}

void TCheckRun::FeedNormalized(std::u16string_view normalized) {
  Reserve(PendingLength_ + normalized.size());
  std::memcpy(Pending_.get() + PendingLength_, normalized.data(), normalized.size() * sizeof(char16_t));
  PendingLength_ += normalized.size();
  ProcessLines(false);
}

void TCheckRun::ProcessLines(bool final) {
  char16_t* const base = Pending_.get();
  const char16_t* const end = base + PendingLength_;
  // Only whole lines are taken: up to the last line break, or everything at
  // the end of the input.
  const char16_t* const done = final ? end : EndOfCompleteLines(base, end, base + ScannedTo_);
  TKeyBatch entries(Entries_, Findable_ ? &EntryTrail_ : nullptr);
  TKeyBatch citations(Citations_, Findable_ ? &CitationTrail_ : nullptr);
  auto entry = [&](const char16_t* at, std::size_t length) { entries.Add({at, length}); };
  auto citation = [&](const char16_t* at, std::size_t length) {
    const std::u16string_view key(at, length);
    if (!Options_.SplitGroups) {
      citations.Add(key);
      return;
    }
    SplitCitation(key, SplitScratch_, [&](std::u16string_view part) {
      if (part.data() == key.data()) {
        citations.Add(part);
        return;
      }
      if (++SplitKeys_ > SplitKeysLimit) throw ESplitLimitError(SplitKeysLimit);
      citations.AddNow(part);
    });
  };
  for (const char16_t* p = base; p < done;) {
    p = keys::LineKeys<keys::TNormalisedText>(p, done, entry, citation);
    if (p < done) ++p;  // past the CR
  }
  entries.Flush();
  citations.Flush();
  // Keep the unfinished line, already searched for a line break, at the front.
  const std::size_t rest = static_cast<std::size_t>(end - done);
  if (rest > 0 && done != base) std::memmove(base, done, rest * sizeof(char16_t));
  PendingLength_ = rest;
  ScannedTo_ = rest;
}

TCheckResult TCheckRun::Finish() && {
  Normalizer_.Finish();
  ProcessLines(true);
  return TCheckResult(KeyCountList(std::move(Citations_), *Collation_, Findable_, Filter_.get()),
                      KeyCountList(std::move(Entries_), *Collation_, Findable_, Filter_.get()),
                      std::move(CitationTrail_), std::move(EntryTrail_), std::move(Options_));
}

TCheckResult CheckDocument(std::u16string_view input, const TKeyCollation& collation, bool locate,
                           const TCheckOptions& options) {
  TCheckRun run(collation, options, locate);
  // Pieces small enough that the working copy stays in the cache, and the
  // document is never held twice.
  constexpr std::size_t Piece = std::size_t{1} << 17;
  for (std::size_t at = 0; at < input.size(); at += Piece) run.Feed(input.substr(at, Piece));
  TCheckResult result = std::move(run).Finish();
  if (locate) LocateAll(input, result);
  return result;
}

}  // namespace citemesh
