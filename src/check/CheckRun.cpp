#include "CheckRun.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "BracketKeys.h"
#include "CitationGroups.h"
#include "KeyFilter.h"
#include "Locating.h"
#include "QorTwoCores.h"
#include "QorUtils.h"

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

  void Add(std::u16string_view key) { Put(key.data(), key.size(), false, TKeyCounter::Hash(key)); }
  // A key as bytes, each a unit below U+0100 (see TKeyCounter::AddNarrow).
  void AddNarrow(std::string_view key) { Put(key.data(), key.size(), true, TKeyCounter::HashNarrow(key)); }

  void Flush() {
    for (std::size_t k = Next_ > Depth ? Next_ - Depth : 0; k < Next_; ++k) Count(Pending_[k % Depth]);
    Next_ = 0;
  }

  // A key that will not stay put: counted at once, after those waiting.
  void AddNow(std::u16string_view key) {
    if (Next_ != 0) Flush();
    Count({key.data(), key.size(), false, TKeyCounter::Hash(key)});
  }

 private:
  // A key of either width, and its hash.
  struct TPending {
    const void* Units;
    std::size_t Size;
    bool Narrow;
    std::uint64_t Hash;
  };

  void Put(const void* units, std::size_t size, bool narrow, std::uint64_t hash) {
    // A small table stays in the cache, where fetching ahead only costs.
    if (Counter_.SlotCount() < FetchAheadFrom) {
      if (Next_ != 0) Flush();
      Count({units, size, narrow, hash});
      return;
    }
    TPending& slot = Pending_[Next_ % Depth];
    if (Next_ >= Depth) Count(slot);
    slot = {units, size, narrow, hash};
    Counter_.Prefetch(hash);
    ++Next_;
  }

  void Count(const TPending& key) {
    const std::uint32_t d =
        key.Narrow ? Counter_.AddNarrow({static_cast<const char*>(key.Units), key.Size}, key.Hash)
                   : Counter_.Add({static_cast<const char16_t*>(key.Units), key.Size}, key.Hash);
    if (Trail_ != nullptr) Trail_->push_back(d);
  }

  static constexpr std::size_t Depth = 8;
  static constexpr std::size_t FetchAheadFrom = std::size_t{1} << 15;
  TKeyCounter& Counter_;
  TKeyTrail* Trail_;
  TPending Pending_[Depth];
  std::size_t Next_ = 0;
};

}  // namespace

namespace {

constexpr std::size_t ArenaBlock = std::size_t{1} << 16;

// From how many distinct texts the later half of a document is joined to the
// first by copying its texts rather than by hashing them again.
constexpr std::size_t CopyHalvesFrom = std::size_t{1} << 16;

// From how many distinct keys in all the two lists are ordered side by side:
// below, a thread's start costs more than half the ordering.
constexpr std::size_t OrderSideBySideFrom = 1024;

}  // namespace

// Hands the keys of the lines read to the counters, split and filtered as
// the options say. Keys written out anew go to the arena, which is only
// emptied once the keys still waiting in the batches are counted.
class TCheckRun::TVisitor {
 public:
  explicit TVisitor(TCheckRun& run)
      : Run_(run),
        Entries_(run.Entries_, run.Findable_ ? &run.EntryTrail_ : nullptr),
        Citations_(run.Citations_, run.Findable_ ? &run.CitationTrail_ : nullptr) {}

  template <class TUnit>
  void Key(bool entry, const TUnit*, const TUnit*, std::u16string_view key) {
    if (InTail_) {
      // Written where the counter keeps its texts: counted before anything
      // else is added there.
      InTail_ = false;
      (entry ? Entries_ : Citations_).AddNow(key);
      return;
    }
    if (entry) {
      Entries_.Add(key);
    } else if (!Run_.Options_.SplitGroups) {
      Citations_.Add(key);
    } else {
      SplitCitation(key, Run_.SplitScratch_, [&](std::u16string_view part) {
        if (part.data() == key.data()) {
          Citations_.Add(part);
          return;
        }
        if (++Run_.SplitKeys_ > SplitKeysLimit) throw ESplitLimitError(SplitKeysLimit);
        Citations_.AddNow(part);
      });
    }
  }

  // A key of printable ASCII read from UTF-8, as the bytes it stands in:
  // counted as they are, with no UTF-16 made of it. Citations that may be
  // split are split in UTF-16: false leaves them to Key.
  bool NarrowKey(bool entry, const char* open, const char* past) {
    if (!entry && Run_.Options_.SplitGroups) return false;
    (entry ? Entries_ : Citations_).AddNarrow({open, static_cast<std::size_t>(past - open)});
    return true;
  }

  char16_t* Room(std::size_t units, bool entry) {
    // A long key goes straight to the end of its counter's texts: copied
    // there from the arena, it would be held twice, and a key can be as long
    // as the document. A citation that may be split stays in the arena, as
    // its parts are added while it is read.
    if (units >= ArenaBlock && (entry || !Run_.Options_.SplitGroups)) {
      Flush();
      InTail_ = true;
      return (entry ? Run_.Entries_ : Run_.Citations_).TailRoom(units);
    }
    TPodBuffer<char16_t>& arena = Run_.Arena_;
    if (arena.capacity() - arena.size() < units) {
      Flush();
      arena.clear();
      arena.reserve(std::max(units, ArenaBlock));
    }
    return arena.Extend(units);
  }

  void Flush() {
    Entries_.Flush();
    Citations_.Flush();
  }

 private:
  TCheckRun& Run_;
  TKeyBatch Entries_;
  TKeyBatch Citations_;
  bool InTail_ = false;  // the key Room gave room for is in its counter's tail
};

TCheckRun::TCheckRun(const TKeyCollation& collation, TCheckOptions options, bool findable)
    : Collation_(&collation), Options_(std::move(options)), Findable_(findable) {
  if (!Options_.IgnorePatterns.empty()) Filter_ = std::make_unique<TKeyFilter>(Options_.IgnorePatterns);
}

// Never finished itself, it has no use for the ignore patterns: the run that
// absorbs it filters the keys of both.
TCheckRun::TCheckRun(const TKeyCollation& collation, TCheckOptions options, bool findable, std::size_t origin)
    : Collation_(&collation), Options_(std::move(options)), Findable_(findable), Origin_(origin), Started_(origin > 0) {}

TCheckRun::~TCheckRun() = default;
TCheckRun::TCheckRun(TCheckRun&&) noexcept = default;

void TCheckRun::Absorb(TCheckRun&& later) {
  // What later read to the end: its last line, unread while it waited for
  // more, can have no more coming.
  later.Lines8_.Finish(later.LineReader());
  auto merge = [&](TKeyCounter& into, TKeyCounter& from, TKeyTrail& trail, const TKeyTrail& fromTrail) {
    if (from.Distinct() < CopyHalvesFrom) {
      // The halves of a document mostly cite the same keys: hashing them
      // again spares ordering each of them twice.
      std::vector<std::uint32_t> moved(from.Distinct());
      std::u16string scratch;
      for (std::size_t d = 0; d < from.Distinct(); ++d) {
        const std::u16string_view text = from.Text(d, scratch);
        moved[d] = into.Add(text, TKeyCounter::Hash(text), from.Count(d));
      }
      if (Findable_) {
        for (const std::uint32_t d : fromTrail) trail.push_back(moved[d]);
      }
      return;
    }
    // Hashing again as many keys as that costs what counting them did; they
    // are copied instead, numbered on after this run's own.
    const auto base = static_cast<std::uint32_t>(into.Distinct());
    into.Append(std::move(from));
    if (Findable_) {
      std::uint32_t* moved = trail.Extend(fromTrail.size());
      for (std::size_t k = 0; k < fromTrail.size(); ++k) moved[k] = base + fromTrail[k];
    }
  };
  merge(Citations_, later.Citations_, CitationTrail_, later.CitationTrail_);
  merge(Entries_, later.Entries_, EntryTrail_, later.EntryTrail_);
  SplitKeys_ += later.SplitKeys_;
  if (SplitKeys_ > SplitKeysLimit) throw ESplitLimitError(SplitKeysLimit);
}

void TCheckRun::Feed(std::u16string_view piece) { Lines16_.Feed(piece.data(), piece.size(), LineReader()); }

void TCheckRun::FeedUtf8(std::string_view piece) {
  if (Started_) {
    Lines8_.Feed(piece.data(), piece.size(), LineReader());
    return;
  }
  // The byte-order mark needs three bytes to be told: the first ones are
  // held until there are three.
  std::string held;
  if (!Head_.empty() || piece.size() < 3) {
    Head_.append(piece);
    if (Head_.size() < 3) return;
    held.swap(Head_);
    piece = held;
  }
  Started_ = true;
  if (piece.starts_with("\xEF\xBB\xBF")) {
    piece.remove_prefix(3);
    Origin_ = 3;
  }
  Lines8_.Feed(piece.data(), piece.size(), LineReader());
}

template <class TUnit>
void TCheckRun::ReadLines(const TUnit* begin, const TUnit* end) {
  TVisitor visitor(*this);
  keys::TKeyScanner<TUnit, keys::TAsGiven>().Scan(begin, end, Origin_, visitor);
  visitor.Flush();
  Origin_ += static_cast<std::size_t>(end - begin);
}

TCheckResult TCheckRun::Finish() && {
  // A document of fewer than three bytes has had none read yet.
  if (!Head_.empty()) Lines8_.Feed(Head_.data(), Head_.size(), LineReader());
  Lines8_.Finish(LineReader());
  Lines16_.Finish(LineReader());
  // The two lists are ordered side by side, where there are enough keys to
  // be worth a thread and neither list shares its own ordering out already.
  // The ignore patterns' matchers serve one thread at a time.
  const std::size_t citations = Citations_.Distinct();
  const std::size_t entries = Entries_.Distinct();
  const bool sideBySide = Filter_ == nullptr && citations + entries >= OrderSideBySideFrom &&
                          citations < KeyCountList::ShareFrom && entries < KeyCountList::ShareFrom;
  // Reading a large document grew and let go of many buffers, which malloc
  // keeps unless asked: given back now, they do not add to the peak of
  // memory that ordering the keys reaches (a million distinct keys: 2 MB of
  // 58).
  const bool many = citations + entries >= KeyCountList::ShareFrom;
#if defined(__GLIBC__)
  if (many) malloc_trim(0);
#endif
  // Nothing more is counted: each counter's table, and the room its texts
  // grew into, go before either list is ordered beside the other counter.
  Citations_.DropSlots();
  Entries_.DropSlots();
  Citations_.ShrinkToFit();
  Entries_.ShrinkToFit();
  std::optional<KeyCountList> lists[2];
  // Should both fail, the entries' error is the one passed on (work 1's).
  qor::OnTwoCores(sideBySide, [&](int k) {
    if (k == 0) lists[0].emplace(std::move(Citations_), *Collation_, Findable_, Filter_.get());
    else lists[1].emplace(std::move(Entries_), *Collation_, Findable_, Filter_.get());
  });
  // Counting and ordering a large document's keys freed much of what they
  // took from the heap, which malloc keeps unless asked: the result and
  // its report come on top of the lists, at the check's peak of memory.
#if defined(__GLIBC__)
  if (many) malloc_trim(0);
#endif
  return TCheckResult(std::move(*lists[0]), std::move(*lists[1]), std::move(CitationTrail_), std::move(EntryTrail_),
                      std::move(Options_));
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

namespace citemesh {

TCheckResult CheckUtf8Document(std::string_view bytes, const TKeyCollation& collation, const TCheckOptions& options,
                               bool findable, std::size_t shareFrom) {
  return ReadUtf8Document(bytes, collation, options, findable, shareFrom).Finish();
}

namespace {

// Feeds bytes a part at a time, telling partRead of each once it is read.
// A part ends where the halves do, just past the first line break after its
// size, or at the bytes' end: a line is read where it stands and never
// copied, however long it runs.
void FeedInParts(TCheckRun& run, std::string_view bytes, const TPartRead& partRead, std::size_t partSize) {
  if (!partRead) {
    run.FeedUtf8(bytes);
    return;
  }
  const char* const end = bytes.data() + bytes.size();
  for (const char* at = bytes.data(); at < end;) {
    const char* const next = lines::FirstLineEnd(at + std::min(partSize, static_cast<std::size_t>(end - at)), end);
    const std::string_view part(at, static_cast<std::size_t>(next - at));
    run.FeedUtf8(part);
    partRead(part);
    at = next;
  }
}

}  // namespace

TCheckRun ReadUtf8Document(std::string_view bytes, const TKeyCollation& collation, const TCheckOptions& options,
                           bool findable, std::size_t shareFrom, const TPartRead& partRead, std::size_t partSize) {
  TCheckRun first(collation, options, findable);
  // The halves meet at a line's start: just past the first ASCII line break
  // after the middle, and past the first three bytes, which the first run
  // reads at once for a byte-order mark.
  std::size_t split = bytes.size();
  if (bytes.size() >= shareFrom) {
    const char* const from = bytes.data() + std::min(bytes.size(), std::max<std::size_t>(bytes.size() / 2, 2));
    split = static_cast<std::size_t>(lines::FirstLineEnd(from, bytes.data() + bytes.size()) - bytes.data());
  }
  if (split == bytes.size()) {
    FeedInParts(first, bytes, partRead, partSize);
    return first;
  }
  {
    TCheckRun second(collation, options, findable, split);
    // The first half's error, if any, is the one reported: it comes first
    // in the text.
    qor::OnTwoCores(true, [&](int half) {
      TCheckRun& run = half == 1 ? first : second;
      FeedInParts(run, half == 1 ? bytes.substr(0, split) : bytes.substr(split), partRead, partSize);
      // The half read first leaves a core free while the other is read and
      // joined to it: what ordering many keys will need is learnt there.
      if (run.MostDistinct() >= collation.PlainKeysFrom()) collation.LearnAhead();
    });
    first.Absorb(std::move(second));
  }  // the second run's memory goes before the keys are ordered
  return first;
}

}  // namespace citemesh
