#include "KeyCounter.h"

#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "NarrowText.h"
#include "QorBytes.h"

namespace citemesh {

namespace {

template <class T>
inline T Load(const char* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Any number of bytes under eight as one number, read in two parts that
// overlap unless their number is a power of two: equal texts of one length
// read as equal numbers, and no byte past them is read.
inline std::uint64_t ShortBytes(const char* p, std::size_t bytes) noexcept {
  if (bytes >= 4) return Load<std::uint32_t>(p) | std::uint64_t{Load<std::uint32_t>(p + bytes - 4)} << 32;
  if (bytes >= 2) return Load<std::uint16_t>(p) | std::uint64_t{Load<std::uint16_t>(p + bytes - 2)} << 16;
  return bytes == 1 ? static_cast<unsigned char>(*p) : 0;
}

// Equality only, and inline: most keys are a few units long, for which a
// call to memcmp costs more than the comparison. The last eight bytes are
// read at once, over the word before them if need be: a loop over the last
// few units, which every key would take a different number of times, costs
// a mispredicted branch a key.
template <class TUnit>
inline bool SameUnits(const TUnit* a, const TUnit* b, std::size_t n) noexcept {
  const char* p = reinterpret_cast<const char*>(a);
  const char* q = reinterpret_cast<const char*>(b);
  std::size_t bytes = n * sizeof(TUnit);
  if (bytes > 64) return std::memcmp(p, q, bytes) == 0;
  if (bytes >= 8) {
    for (; bytes > 8; bytes -= 8, p += 8, q += 8) {
      if (Load<std::uint64_t>(p) != Load<std::uint64_t>(q)) return false;
    }
    return Load<std::uint64_t>(p + bytes - 8) == Load<std::uint64_t>(q + bytes - 8);
  }
  return ShortBytes(p, bytes) == ShortBytes(q, bytes);
}

// A slot holds the upper half of the key's hash, which also places it, and
// the key's index + 1; zero marks a free slot.
constexpr std::uint32_t SlotTag(std::uint64_t hash) noexcept { return static_cast<std::uint32_t>(hash >> 32); }
constexpr std::uint64_t MakeSlot(std::uint32_t tag, std::size_t d) noexcept {
  return (std::uint64_t{tag} << 32) | (d + 1);
}

// Puts a slot in the first free place from where its tag points.
void PlaceSlot(TPodBuffer<std::uint64_t>& slots, std::uint64_t slot) noexcept {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = (slot >> 32) & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = slot;
}

// The mixing of a key's bytes, read through word (the eight bytes from a
// byte on) and shortBytes (all of them, for fewer than eight), for a key of
// units units.
template <class TWord, class TShort>
inline std::uint64_t MixBytes(std::size_t units, std::size_t bytes, TWord word, TShort shortBytes) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (units * 0xFF51AFD7ED558CCDull);
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  };
  // As in SameUnits, the last eight bytes are one word, read over the one
  // before if need be (the length, mixed in first, tells the overlap).
  std::uint64_t tail;
  if (bytes >= 8) {
    std::size_t at = 0;
    for (; bytes - at > 8; at += 8) mix(word(at));
    tail = word(bytes - 8);
  } else {
    tail = shortBytes(bytes);
  }
  // The whole finaliser of SplitMix64: a key of eight bytes or fewer is one
  // word mixed once, and every bit of it must reach the bits that place it.
  h ^= tail;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// Eight units that each fit in a byte, as those eight bytes.
inline std::uint64_t PackedUnits(const char16_t* p) noexcept {
#if defined(__SSE2__)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(units, _mm_setzero_si128())));
#else
  char bytes[8];
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(p[k]);
  return Load<std::uint64_t>(bytes);
#endif
}

// The mixing of bytes as they lie in memory, those of a key of units units.
inline std::uint64_t MixBytesAt(const char* p, std::size_t units, std::size_t bytes) noexcept {
  return MixBytes(
      units, bytes, [p](std::size_t at) { return Load<std::uint64_t>(p + at); },
      [p](std::size_t n) { return ShortBytes(p, n); });
}

}  // namespace

std::uint64_t TKeyCounter::HashNarrow(std::string_view key) noexcept {
  return MixBytesAt(key.data(), key.size(), key.size());
}

std::uint64_t TKeyCounter::Hash(std::u16string_view key) noexcept {
  // A key whose units all fit in a byte hashes as its bytes do: the same
  // text met as bytes (HashNarrow) must land in the same place.
  if (FitsInBytes(key)) {
    const char16_t* const p = key.data();
    return MixBytes(
        key.size(), key.size(), [p](std::size_t at) { return PackedUnits(p + at); },
        [p](std::size_t bytes) {
          char narrow[8];
          for (std::size_t k = 0; k < bytes; ++k) narrow[k] = static_cast<char>(p[k]);
          return ShortBytes(narrow, bytes);
        });
  }
  return MixBytesAt(reinterpret_cast<const char*>(key.data()), key.size(), key.size() * sizeof(char16_t));
}

// Counts are never negative.
inline void TKeyCounter::AddCount(std::size_t d, std::int64_t count) {
  std::uint32_t& c = Counts_[d];
  if (c != BigCount && static_cast<std::uint64_t>(count) < BigCount - c) [[likely]] {
    c += static_cast<std::uint32_t>(count);
    return;
  }
  if (c == BigCount) {
    FindBig(BigCounts_, d)->second += count;
  } else {
    BigCounts_.emplace_back(static_cast<std::uint32_t>(d), std::int64_t{c} + count);
    c = BigCount;
  }
}

TKeyCounter::TBigCounts TKeyCounter::TakeBigCounts() {
  std::sort(BigCounts_.begin(), BigCounts_.end());
  return std::move(BigCounts_);
}

void TKeyCounter::Prefetch(std::uint64_t hash) const noexcept {
  if (!Slots_.empty()) __builtin_prefetch(&Slots_[SlotTag(hash) & (Slots_.size() - 1)]);
}

void TKeyCounter::Grow() {
  const std::size_t size = Slots_.empty() ? 64 : Slots_.size() * 2;
  auto slots = TPodBuffer<std::uint64_t>::Zeroed(size);
  // The taken slots are first moved to the front of the old table, with no
  // branch on whether each is free: in a table half full that branch goes
  // either way at random, and mispredicting it cost more than the placing.
  std::size_t taken = 0;
  for (const std::uint64_t slot : Slots_) {
    Slots_[taken] = slot;
    taken += slot != 0 ? 1 : 0;
  }
  // At most half the old table is taken: the rest goes before the new one
  // is filled, which spares a quarter of the two tables' memory at once.
  Slots_.resize(taken);
  Slots_.ShrinkToFit();
  for (std::size_t k = 0; k < taken; ++k) PlaceSlot(slots, Slots_[k]);
  Slots_ = std::move(slots);
}

std::uint32_t TKeyCounter::Add(std::u16string_view key, std::uint64_t hash, std::int64_t count) {
  if (!Wide_ && !Stage(key)) Widen();
  return Wide_ ? Counted(key, hash, count) : Counted(Staged(key.size()), hash, count);
}

std::uint32_t TKeyCounter::AddNarrow(std::string_view key, std::uint64_t hash, std::int64_t count) {
  if (Wide_) return Counted(Widened(key, WideScratch_), hash, count);
  qor::CopyBytes(key, Narrow_.Room(key.size()));
  return Counted(Staged(key.size()), hash, count);
}

template <class TUnit>
std::uint32_t TKeyCounter::Counted(std::basic_string_view<TUnit> key, std::uint64_t hash, std::int64_t count) {
  if (Appending()) {
    if (!RepeatsAgain(hash)) return Keep(key, count);
    HashAgain();
  }
  const std::size_t d = Distinct();
  if (Slots_.empty() && d != 0) throw std::logic_error("TKeyCounter::Add after the counting is over");
  ++Hashed_;
  // At most half full, grown before the probe: a probe for a new key (in a
  // large table, most are) then ends within a slot or two, at the free slot
  // where the key goes.
  if ((d + 1) * 2 > Slots_.size()) {
    if (MayAppend_ && d >= AppendFrom_ && d * 8 >= Hashed_ * 7) {
      StopHashing();
      return Keep(key, count);
    }
    Grow();
  }
  const std::uint32_t tag = SlotTag(hash);
  std::uint64_t& slot = FindSlot(key, tag);
  if (slot != 0) {
    const std::size_t met = static_cast<std::uint32_t>(slot) - 1;
    AddCount(met, count);
    return static_cast<std::uint32_t>(met);
  }
  const std::uint32_t kept = Keep(key, count);
  slot = MakeSlot(tag, kept);
  return kept;
}

template <class TUnit>
std::basic_string_view<TUnit> TKeyCounter::Units(std::size_t d) const noexcept {
  const std::uint64_t start = Starts_[d];
  const auto units = static_cast<std::size_t>(Starts_[d + 1] - start);
  if constexpr (sizeof(TUnit) == 1) return {Narrow_.data() + start, units};
  else return {Chars_.data() + start, units};
}

std::u16string_view TKeyCounter::Text(std::size_t d, std::u16string& scratch) const {
  return Wide_ ? Units<char16_t>(d) : Widened(Units<char>(d), scratch);
}

template <class TUnit>
std::uint64_t& TKeyCounter::FindSlot(std::basic_string_view<TUnit> key, std::uint32_t tag) noexcept {
  const std::size_t mask = Slots_.size() - 1;
  std::size_t at = tag & mask;
  for (; Slots_[at] != 0; at = (at + 1) & mask) {
    if ((Slots_[at] >> 32) != tag) continue;
    const auto candidate = Units<TUnit>(static_cast<std::uint32_t>(Slots_[at]) - 1);
    if (candidate.size() == key.size() && SameUnits(candidate.data(), key.data(), key.size())) break;
  }
  return Slots_[at];
}

bool TKeyCounter::Stage(std::u16string_view key) {
  return NarrowInto(key, Narrow_.Room(key.size()));
}

void TKeyCounter::Widen() {
  if (Wide_) return;
  Wide_ = true;
  Chars_ = WidenInPlace(std::move(Narrow_));
}

template <class TUnit>
std::uint32_t TKeyCounter::Keep(std::basic_string_view<TUnit> key, std::int64_t count) {
  const std::size_t d = Distinct();
  // Slots and group indices are 32-bit; a document with two thousand million
  // distinct keys would be larger than any paste.
  if (d >= (std::size_t{1} << 31)) throw std::length_error("too many distinct keys");
  if (Starts_.empty()) Starts_.push_back(0);
  if constexpr (sizeof(TUnit) == 1) {
    Narrow_.resize(Narrow_.size() + key.size());  // staged already
  } else if (key.data() == Chars_.end() && key.size() <= Chars_.capacity() - Chars_.size()) {
    Chars_.resize(Chars_.size() + key.size());  // written in TailRoom already
  } else {
    Chars_.append(key.data(), key.size());
  }
  Starts_.push_back(Wide_ ? Chars_.size() : Narrow_.size());
  Counts_.push_back(0);
  AddCount(d, count);
  return static_cast<std::uint32_t>(d);
}

void TKeyCounter::StopHashing() {
  Recent_ = TPodBuffer<std::uint64_t>::Zeroed(RecentKeys);
  // The texts kept so far are where the sample starts: a key met again
  // from among them is a repeat too.
  for (const std::uint64_t slot : Slots_) {
    const auto tag = static_cast<std::uint32_t>(slot >> 32);
    if (slot != 0 && (tag & 15) == 0) Sample(tag);
  }
  Slots_.Reset();
}

void TKeyCounter::HashAgain() {
  MayAppend_ = false;
  Samples_.Reset();
  Recent_.Reset();
  SampleTags_ = Appended_ = SampledRepeats_ = RecentRepeats_ = 0;
  const std::size_t n = Distinct();
  std::size_t size = 64;
  while (size < 2 * (n + 2)) size *= 2;
  Slots_ = TPodBuffer<std::uint64_t>::Zeroed(size);
  // A text kept more than once is placed once, as first met: the others
  // would lengthen every probe that passed them, and a key cited a thousand
  // times while appending would make the next thousand placings probe a
  // thousand slots each. Each slot is fetched a few texts ahead, as a
  // batch of keys does.
  constexpr std::size_t Ahead = 8;
  std::uint64_t hashes[Ahead];
  for (std::size_t k = 0; k < n + Ahead; ++k) {
    if (k >= Ahead) {
      const std::size_t d = k - Ahead;
      const std::uint32_t tag = SlotTag(hashes[d % Ahead]);
      std::uint64_t& slot = Wide_ ? FindSlot(Units<char16_t>(d), tag) : FindSlot(Units<char>(d), tag);
      if (slot == 0) slot = MakeSlot(tag, d);
    }
    if (k < n) {
      hashes[k % Ahead] = Wide_ ? Hash(Units<char16_t>(k)) : HashNarrow(Units<char>(k));
      Prefetch(hashes[k % Ahead]);
    }
  }
}

bool TKeyCounter::RepeatsAgain(std::uint64_t hash) {
  ++Appended_;
  // Keys met again soon after are caught among the recent keys' hashes,
  // however few they are; keys met again from anywhere before, by the
  // sample, which sees one key in sixteen.
  std::uint64_t& recent = Recent_[hash & (RecentKeys - 1)];
  if (recent == hash) ++RecentRepeats_;
  recent = hash;
  const std::uint32_t tag = SlotTag(hash);
  if ((tag & 15) == 0 && !Sample(tag)) ++SampledRepeats_;
  const std::size_t repeats = std::max(RecentRepeats_, 16 * SampledRepeats_);
  return repeats >= 64 && repeats * 8 > Appended_;
}

bool TKeyCounter::Sample(std::uint32_t tag) {
  // A sampled tag's low four bits are zero: the rest place it, and with
  // the lowest bit set it is never taken for a free entry.
  auto place = [](TPodBuffer<std::uint32_t>& samples, std::uint32_t value) {
    const std::size_t mask = samples.size() - 1;
    for (std::size_t at = (value >> 4) & mask;; at = (at + 1) & mask) {
      if (samples[at] == value) return false;
      if (samples[at] == 0) {
        samples[at] = value;
        return true;
      }
    }
  };
  if ((SampleTags_ + 1) * 2 > Samples_.size()) {
    auto bigger = TPodBuffer<std::uint32_t>::Zeroed(Samples_.empty() ? 64 : Samples_.size() * 2);
    for (const std::uint32_t value : Samples_) {
      if (value != 0) place(bigger, value);
    }
    Samples_ = std::move(bigger);
  }
  if (!place(Samples_, tag | 1)) return false;
  ++SampleTags_;
  return true;
}

void TKeyCounter::Append(TKeyCounter&& later) {
  DropSlots();
  later.DropSlots();
  if (later.Distinct() == 0) return;
  if (Distinct() == 0) {
    // Nothing to add to (the first half of a document may cite no entry
    // keys at all): later's memory is taken as it stands, not copied.
    *this = std::move(later);
    later = TKeyCounter();
    return;
  }
  if (Distinct() + later.Distinct() > (std::size_t{1} << 31)) throw std::length_error("too many distinct keys");
  // Texts of both widths are joined in UTF-16.
  if (Wide_ || later.Wide_) {
    Widen();
    later.Widen();
  }
  std::uint64_t base;
  if (Wide_) {
    base = Chars_.size();
    Chars_.append(later.Chars_.data(), later.Chars_.size());
  } else {
    base = Narrow_.size();
    Narrow_.append(later.Narrow_.data(), later.Narrow_.size());
  }
  later.Chars_.Reset();
  later.Narrow_.Reset();
  const std::size_t n = later.Distinct();
  const auto offset = static_cast<std::uint32_t>(Distinct());
  Starts_.reserve(Starts_.size() + n);
  for (std::size_t d = 0; d < n; ++d) Starts_.push_back(base + later.Starts_[d + 1]);
  later.Starts_.Reset();
  Counts_.append(later.Counts_.data(), later.Counts_.size());
  later.Counts_.Reset();
  for (const auto& [d, count] : later.BigCounts_) BigCounts_.emplace_back(offset + d, count);
  later.BigCounts_.clear();
}

}  // namespace citemesh
