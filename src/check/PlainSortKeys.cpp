#include "PlainSortKeys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

namespace citemesh {

namespace plainkeys {

bool TContexts::Contracts(char16_t starter, char16_t next) const {
  // ICU also matches a contraction across combining marks (any unit of
  // combining class other than 0), and a surrogate may start one.
  if (u_getCombiningClass(next) != 0 || (next >= 0xD800 && next <= 0xDFFF)) return true;
  const std::uint32_t pair = (std::uint32_t{starter} << 16) | next;
  return std::binary_search(Pairs.begin(), Pairs.end(), pair);
}

bool TContexts::ContractsBeforeAscii(char16_t starter) const {
  const std::uint32_t first = std::uint32_t{starter} << 16;
  const auto pair = std::lower_bound(Pairs.begin(), Pairs.end(), first);
  return pair != Pairs.end() && *pair < (first | 0x80);
}

namespace {

struct SetCloser {
  void operator()(USet* s) const noexcept { uset_close(s); }
};

}  // namespace

TContexts LearnContexts(const UCollator* collator) {
  TContexts c;
  c.Kind.assign(0x10000, TContexts::Free);
  // Hangul is decomposed and recomposed by rule rather than by table, and
  // surrogates never stand alone in a key: always the slow way.
  for (const auto& [low, high] : {std::pair<char32_t, char32_t>{0x1100, 0x11FF}, {0x3130, 0x318F},
                                  {0xA960, 0xA97F}, {0xAC00, 0xDFFF}}) {
    for (char32_t u = low; u <= high; ++u) c.Kind[u] = TContexts::Bound;
  }
  // Contractions and prefix contexts in one listing, which takes ICU some
  // milliseconds (its string set grows by a linear search a string): a
  // contraction ("ch" in Czech) changes weights from its first unit on when
  // the rest follows, and a prefix context ("l" before the middle dot) those
  // of the unit after the prefix, which follows it at once. Either way the
  // weights a unit has alone hold unless the string's first two units meet
  // in a key, and a key where they do is left to ICU. A collator's const
  // calls may share it between threads.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, SetCloser> listing(uset_openEmpty());
  if (listing == nullptr) status = U_MEMORY_ALLOCATION_ERROR;
  if (U_SUCCESS(status)) ucol_getContractionsAndExpansions(collator, listing.get(), nullptr, true, &status);
  const int32_t items = U_SUCCESS(status) ? uset_getItemCount(listing.get()) : 0;
  std::u16string text(64, u'\0');
  for (int32_t i = 0; i < items && U_SUCCESS(status); ++i) {
    UChar32 first = 0;
    UChar32 last = 0;
    int32_t length = uset_getItem(listing.get(), i, &first, &last, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      text.resize(static_cast<std::size_t>(length));
      status = U_ZERO_ERROR;
      length = uset_getItem(listing.get(), i, &first, &last, text.data(), static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) break;
    if (length == 0) {
      // A range of single code points: context of an unknown kind.
      for (UChar32 cp = first; cp <= last && cp < 0x10000; ++cp) c.Kind[static_cast<std::size_t>(cp)] = TContexts::Bound;
      continue;
    }
    if (length < 2) {
      c.Kind[text[0]] = TContexts::Bound;
      continue;
    }
    if (c.Kind[text[0]] == TContexts::Free) c.Kind[text[0]] = TContexts::Starter;
    c.Pairs.push_back((std::uint32_t{text[0]} << 16) | text[1]);
  }
  // Without the listing nothing is known to be context-free.
  if (U_FAILURE(status)) c.Kind.assign(c.Kind.size(), TContexts::Bound);
  std::sort(c.Pairs.begin(), c.Pairs.end());
  c.Pairs.erase(std::unique(c.Pairs.begin(), c.Pairs.end()), c.Pairs.end());
  return c;
}

}  // namespace plainkeys

TPlainKeyBuilder::TPlainKeyBuilder(const TKeyCollation& collation)
    : Collator_(collation.Collator()), Contexts_(&collation.Contexts()), Index_(0x10000, Unknown) {}

namespace {

constexpr std::uint16_t CommonWeight = 0x0500;

// How ICU shortens a run of common weights on the secondary and the tertiary
// level: one byte counting up from Low when the run is followed by a lower
// weight or ends the level, counting down from High when a higher weight
// follows, and a Middle byte for each further MaxCount commons. Non-common
// weights must start with a byte below Low or above High.
struct TCommonRuns {
  std::uint8_t Low, Middle, High, MaxCount;
};
constexpr TCommonRuns SecondaryRuns{0x05, 0x25, 0x45, 0x21};
constexpr TCommonRuns TertiaryRuns{0x05, 0x65, 0xC5, 0x61};

// Whether a weight can be written: its bytes from the top down to its last
// non-zero one hold no zero byte and none below 02, which would read as a
// level separator.
bool Writable(std::uint32_t weight, int bytes) {
  int used = bytes;
  while (used > 0 && ((weight >> (8 * (bytes - used))) & 0xFF) == 0) --used;
  for (int k = 0; k < used; ++k) {
    if (((weight >> (8 * (bytes - 1 - k))) & 0xFF) < 2) return false;
  }
  return true;
}

// Non-common secondary and tertiary weights must leave the bytes of the
// common runs free.
bool FitsRuns(std::uint16_t weight, const TCommonRuns& runs) {
  const unsigned lead = weight >> 8;
  return weight != CommonWeight && (lead < runs.Low || lead > runs.High) && Writable(weight, 2);
}

// Writes one level's weights, shortening runs of the common weight.
class TLevelWriter {
 public:
  TLevelWriter(std::uint8_t* out, const TCommonRuns& runs) : Out_(out), Runs_(runs) {}

  void Weight(std::uint16_t w) {
    if (w == CommonWeight) {
      ++Commons_;
      return;
    }
    if (Commons_ != 0) EndRun(w > CommonWeight);
    *Out_++ = static_cast<std::uint8_t>(w >> 8);
    if ((w & 0xFF) != 0) *Out_++ = static_cast<std::uint8_t>(w);
  }

  void Commons(std::size_t n) { Commons_ += n; }

  // Ends the level; returns where the next byte goes.
  std::uint8_t* End() {
    if (Commons_ != 0) EndRun(false);
    return Out_;
  }

 private:
  void EndRun(bool higherFollows) {
    std::size_t more = Commons_ - 1;
    for (; more >= Runs_.MaxCount; more -= Runs_.MaxCount) *Out_++ = Runs_.Middle;
    *Out_++ = static_cast<std::uint8_t>(higherFollows ? Runs_.High - more : Runs_.Low + more);
    Commons_ = 0;
  }

  std::uint8_t* Out_;
  const TCommonRuns& Runs_;
  std::size_t Commons_ = 0;
};

// The levels below the primary one of a key whose every character has the
// common secondary and tertiary weight, the usual key: one run on each, and
// the terminator. Returns where the key ends.
std::uint8_t* WritePlainLevels(std::uint8_t* p, std::size_t units) {
  TLevelWriter secondary(p, SecondaryRuns);
  secondary.Commons(units);
  p = secondary.End();
  *p++ = 1;
  TLevelWriter tertiary(p, TertiaryRuns);
  tertiary.Commons(units);
  p = tertiary.End();
  *p++ = 0;
  return p;
}

}  // namespace

std::uint32_t TPlainKeyBuilder::Learn(char16_t unit) {
  const std::uint8_t kind = Contexts_->Kind[unit];
  if (kind == plainkeys::TContexts::Bound) return Index_[unit] = Refused;
  struct ElementsCloser {
    void operator()(UCollationElements* e) const noexcept { ucol_closeElements(e); }
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, ElementsCloser> elements(
      ucol_openElements(Collator_, &unit, 1, &status));
  if (U_FAILURE(status)) return Index_[unit] = Refused;

  // The iterator gives each element as one or two 32-bit halves: primary
  // high half, secondary high byte, tertiary high byte (with the case bits),
  // then, marked by 0xC0 in its low byte, a continuation with the low parts.
  TCharWeights w{};
  std::int32_t half = ucol_next(elements.get(), &status);
  while (U_SUCCESS(status) && half != UCOL_NULLORDER) {
    const auto first = static_cast<std::uint32_t>(half);
    std::uint32_t second = 0;
    half = ucol_next(elements.get(), &status);
    if (U_SUCCESS(status) && half != UCOL_NULLORDER && (static_cast<std::uint32_t>(half) & 0xC0) == 0xC0) {
      second = static_cast<std::uint32_t>(half);
      half = ucol_next(elements.get(), &status);
    }
    const std::uint32_t p = (first & 0xFFFF0000) | (second >> 16);
    const auto s = static_cast<std::uint16_t>((first & 0xFF00) | ((second >> 8) & 0xFF));
    // The case bits and the quaternary bits are no part of a tertiary
    // comparison without a case level.
    auto t = static_cast<std::uint16_t>((((first & 0xFF) << 8) | (second & 0x3F)) & 0x3F3F);
    // Each level lists only its non-zero weights, as ICU compares them.
    if (p != 0) {
      if (!Writable(p, 4)) return Index_[unit] = Refused;
      for (int k = 0; k < 4 && ((p >> (24 - 8 * k)) & 0xFF) != 0; ++k) {
        if (w.NP == sizeof w.Primary) return Index_[unit] = Refused;
        w.Primary[w.NP++] = static_cast<std::uint8_t>(p >> (24 - 8 * k));
      }
    }
    if (s != 0) {
      if (w.NS == std::size(w.Secondary) || (s != CommonWeight && !FitsRuns(s, SecondaryRuns))) {
        return Index_[unit] = Refused;
      }
      w.Secondary[w.NS++] = s;
    }
    if (t != 0) {
      if (t > CommonWeight) t = static_cast<std::uint16_t>(t + 0xC000);
      if (w.NT == std::size(w.Tertiary) || (t != CommonWeight && !FitsRuns(t, TertiaryRuns))) {
        return Index_[unit] = Refused;
      }
      w.Tertiary[w.NT++] = t;
    }
  }
  if (U_FAILURE(status)) return Index_[unit] = Refused;
  w.Plain = w.NS == 1 && w.NT == 1 && w.Secondary[0] == CommonWeight && w.Tertiary[0] == CommonWeight;
  // A starter whose contractions and contexts all go on with units past
  // ASCII ("l" before the middle dot) keeps its weights in keys of ASCII.
  const bool freeInAscii =
      kind == plainkeys::TContexts::Free || (kind == plainkeys::TContexts::Starter && !Contexts_->ContractsBeforeAscii(unit));
  if (unit < std::size(Ascii_) && freeInAscii && w.Plain && w.NP <= 4) {
    std::uint32_t bytes;
    std::memcpy(&bytes, w.Primary, sizeof bytes);
    Ascii_[unit] = bytes | std::uint64_t{w.NP} << 32 | AsciiKnown;
  }
  Weights_.push_back(w);
  // Alone, or before anything that does not continue a contraction, a
  // starter has the weights it has alone.
  const std::uint32_t starter = kind == plainkeys::TContexts::Starter ? StarterBit : 0;
  return Index_[unit] = static_cast<std::uint32_t>(Weights_.size() + 1) | starter;
}

template <class TUnit>
std::uint8_t* TPlainKeyBuilder::WriteAscii(std::basic_string_view<TUnit> key, std::uint8_t* p) const noexcept {
  // Four bytes are stored for each unit's primary weights, of which the
  // next unit's overwrite those not used (and those past the last are 0).
  for (const TUnit c : key) {
    const auto unit = static_cast<std::make_unsigned_t<TUnit>>(c);
    const std::uint64_t weights = unit < std::size(Ascii_) ? Ascii_[unit] : 0;
    if (weights == 0) return nullptr;
    const auto bytes = static_cast<std::uint32_t>(weights);
    std::memcpy(p, &bytes, sizeof bytes);
    p += (weights >> 32) & 0xFF;
  }
  *p++ = 1;
  return WritePlainLevels(p, key.size());
}

bool TPlainKeyBuilder::AppendAscii(std::u16string_view key, TPodBuffer<std::uint8_t>& out) {
  const std::size_t before = out.size();
  std::uint8_t* const end = WriteAscii(key, out.Extend(AsciiRoom(key.size())));
  out.resize(end != nullptr ? static_cast<std::size_t>(end - out.data()) : before);
  return end != nullptr;
}

bool TPlainKeyBuilder::ShortAscii(std::u16string_view key, std::uint64_t (&prefix)[2]) const noexcept {
  return ShortAsciiOf(key, prefix);
}

bool TPlainKeyBuilder::ShortAscii(std::string_view key, std::uint64_t (&prefix)[2]) const noexcept {
  return ShortAsciiOf(key, prefix);
}

template <class TUnit>
bool TPlainKeyBuilder::ShortAsciiOf(std::basic_string_view<TUnit> key, std::uint64_t (&prefix)[2]) const noexcept {
  // Sixteen bytes hold the lower levels' five and at most eleven primary
  // bytes, at least one a unit but for ignorable ones, which are left to
  // Append with longer keys.
  constexpr std::size_t MostUnits = 11;
  if (key.size() > MostUnits) return false;
  std::uint8_t bytes[AsciiRoom(MostUnits)] = {};
  const std::uint8_t* const end = WriteAscii(key, bytes);
  if (end == nullptr || end - bytes > 16) return false;
  for (int half = 0; half < 2; ++half) {
    std::uint64_t v;
    std::memcpy(&v, bytes + 8 * half, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    prefix[half] = v;
  }
  return true;
}

void TPlainKeyBuilder::LearnAscii() {
  for (char16_t unit = 0; unit < std::size(Ascii_); ++unit) {
    if (Index_[unit] == Unknown) Learn(unit);
  }
}

std::shared_ptr<const TShortAsciiReader> TPlainKeyBuilder::AsciiReader() const {
  auto reader = std::make_shared<TShortAsciiReader>();
  auto& nodes = reader->Nodes_;
  nodes.emplace_back().fill(0);
  for (char16_t unit = 0; unit < std::size(Ascii_); ++unit) {
    if (Ascii_[unit] == 0) continue;
    const auto count = static_cast<int>((Ascii_[unit] >> 32) & 0xFF);
    // A unit without primary bytes would vanish from the key.
    if (count == 0) return nullptr;
    const auto bytes = static_cast<std::uint32_t>(Ascii_[unit]);
    std::uint8_t primary[4];
    std::memcpy(primary, &bytes, sizeof primary);
    std::size_t node = 0;
    for (int k = 0; k < count; ++k) {
      std::uint16_t& entry = nodes[node][primary[k]];
      // A unit's bytes that begin another's, or equal them, read two ways.
      if ((entry & TShortAsciiReader::Leaf) != 0) return nullptr;
      if (k + 1 == count) {
        if (entry != 0) return nullptr;
        entry = static_cast<std::uint16_t>(TShortAsciiReader::Leaf | unit);
      } else {
        if (entry == 0) entry = static_cast<std::uint16_t>(nodes.size());
        node = entry;
        // The entry goes with the nodes it lies in, should they move.
        if (node == nodes.size()) nodes.emplace_back().fill(0);
      }
    }
  }
  return reader;
}

template <class TUnit>
std::size_t TShortAsciiReader::Read(const std::uint64_t (&prefix)[2], TUnit* out, std::uint8_t* ends,
                                    std::size_t units) const noexcept {
  std::uint8_t bytes[16];
  for (int half = 0; half < 2; ++half) {
    std::uint64_t v = prefix[half];
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(bytes + 8 * half, &v, sizeof v);
  }
  // Each byte is one step through the tree with no branch but the one at
  // the key's end, where a 01 between units ends the primary bytes (they
  // are never below 02).
  std::uint16_t node = 0;
  for (unsigned b = units == 0 ? 0 : ends[units - 1]; b < 16; ++b) {
    if (node == 0 && bytes[b] == 1) break;
    const std::uint16_t entry = Nodes_[node][bytes[b]];
    const bool leaf = (entry & Leaf) != 0;
    out[units] = static_cast<TUnit>(entry & 0x7F);
    ends[units] = static_cast<std::uint8_t>(b + 1);
    units += leaf ? 1 : 0;
    node = leaf ? 0 : entry;
  }
  return units;
}

template std::size_t TShortAsciiReader::Read(const std::uint64_t (&)[2], char*, std::uint8_t*, std::size_t) const noexcept;
template std::size_t TShortAsciiReader::Read(const std::uint64_t (&)[2], char16_t*, std::uint8_t*, std::size_t) const noexcept;

bool TPlainKeyBuilder::Append(std::u16string_view key, TPodBuffer<std::uint8_t>& out) {
  // Most keys are made of ASCII units learnt already, for which one table
  // gives all: the way through the full weights costs twice as much.
  if (AppendAscii(key, out)) return true;
  // Learning a character may move Weights_, so they are found by index.
  Chars_.clear();
  std::uint32_t* chars = Chars_.Extend(key.size());
  for (std::size_t k = 0; k < key.size(); ++k) {
    const char16_t unit = key[k];
    std::uint32_t index = Index_[unit];
    if (index == Unknown) index = Learn(unit);
    if (index == Refused) return false;
    if ((index & StarterBit) != 0) {
      if (k + 1 < key.size() && Contexts_->Contracts(unit, key[k + 1])) return false;
      index &= ~StarterBit;
    }
    chars[k] = index - 2;
  }
  const TCharWeights* const weights = Weights_.data();
  std::size_t room = 3;
  bool plain = true;
  for (std::size_t k = 0; k < key.size(); ++k) {
    const TCharWeights& w = weights[chars[k]];
    // At most two bytes a weight and one for a run before it.
    room += w.NP + 3 * (w.NS + w.NT);
    plain = plain && w.Plain;
  }
  std::uint8_t* p = out.Extend(room);
  for (std::size_t k = 0; k < key.size(); ++k) {
    const TCharWeights& w = weights[chars[k]];
    std::memcpy(p, w.Primary, w.NP);
    p += w.NP;
  }
  *p++ = 1;
  if (plain) {
    p = WritePlainLevels(p, key.size());
    out.resize(static_cast<std::size_t>(p - out.data()));
    return true;
  }
  TLevelWriter secondary(p, SecondaryRuns);
  for (std::size_t k = 0; k < key.size(); ++k) {
    const TCharWeights& w = weights[chars[k]];
    for (int i = 0; i < w.NS; ++i) secondary.Weight(w.Secondary[i]);
  }
  p = secondary.End();
  *p++ = 1;
  TLevelWriter tertiary(p, TertiaryRuns);
  for (std::size_t k = 0; k < key.size(); ++k) {
    const TCharWeights& w = weights[chars[k]];
    for (int i = 0; i < w.NT; ++i) tertiary.Weight(w.Tertiary[i]);
  }
  p = tertiary.End();
  *p++ = 0;
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace citemesh
