#include "KeyCountList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "KeyFilter.h"
#include "KeyText.h"
#include "NarrowText.h"
#include "PlainSortKeys.h"
#include "QorTwoCores.h"

namespace citemesh {

namespace {

// Sort keys compare as byte strings; memcmp is far quicker than the generic
// character traits of std::basic_string_view<std::uint8_t>.
int CompareSortKeys(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) noexcept {
  const int c = std::memcmp(a, b, std::min(na, nb));
  if (c != 0) return c;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// A sort key's first sixteen bytes as two big-endian numbers, zero-padded.
// Sort keys hold no zero byte but their terminator, so padding keeps the
// byte order, and equal prefixes that end in a zero byte are equal keys.
void SortKeyPrefix(const std::uint8_t* key, std::size_t length, std::uint64_t (&prefix)[2]) noexcept {
  std::uint8_t bytes[16] = {};
  // An ignored key leaves no sort key at all, and no pointer to copy from.
  if (length != 0) std::memcpy(bytes, key, std::min<std::size_t>(16, length));
  for (int half = 0; half < 2; ++half) {
    std::uint64_t v;
    std::memcpy(&v, bytes + 8 * half, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    prefix[half] = v;
  }
}

// The byte of a prefix held as two big-endian numbers that lies shift bits
// up in word word: byte b at word b >> 3, shift 56 - 8 * (b & 7).
constexpr std::uint32_t PrefixByteAt(const std::uint64_t (&prefix)[2], int word, int shift) noexcept {
  return static_cast<std::uint32_t>(prefix[word] >> shift) & 0xFF;
}

template <class TGroupT>
constexpr bool SamePrefix(const TGroupT& a, const TGroupT& b) noexcept {
  return a.Prefix[0] == b.Prefix[0] && a.Prefix[1] == b.Prefix[1];
}

// Runs of up to this many groups are split through a buffer of their size:
// moving each group once to its part and back costs far less than the
// chains of dependent swaps that splitting in place makes, and a run this
// small stays in the cache both ways. Larger runs are split in place, which
// needs no buffer as large as the list.
constexpr std::size_t ScatterUpTo = std::size_t{1} << 13;

// What sorting a list's groups needs besides them: the order itself, a
// buffer for small runs, a way to put the next sixteen bytes of each key's
// sort key in its prefix, from depth bytes on (false, changing nothing, for
// keys that end within their prefix), and where to note that neighbours in
// the order may be equal keys: unless noted, each group's key is known to
// differ from the next one's. Equal keys are only ever put in order by the
// comparison sort, which notes it.
template <class TGroupT, class TLess, class TDeeper>
struct TSorting {
  const TLess& Less;
  const TDeeper& Deeper;
  TGroupT* Scatter;  // room for ScatterUpTo groups
  bool* MayTie;
};

template <class TGroupT, class TSortingT>
void RadixSortGroups(TGroupT* a, std::size_t n, int byte, std::size_t depth, const TSortingT& s);

// Splits a run by its Bits-bit digit at byte (which a 16-bit digit must not
// run past the end of its half of the prefix), then sorts each part on from
// the next digit; false when the whole run shares the digit. work holds
// three times 2^Bits counts.
template <int Bits, class TGroupT, class TSortingT>
bool SplitRun(TGroupT* a, std::size_t n, int byte, std::size_t depth, const TSortingT& s, std::size_t* work) {
  constexpr std::size_t Buckets = std::size_t{1} << Bits;
  const int shift = 64 - Bits - 8 * (byte & 7);
  auto digit = [&](const TGroupT& g) { return static_cast<std::size_t>(g.Prefix[byte >> 3] >> shift) & (Buckets - 1); };
  std::size_t* const count = work;
  std::size_t* const head = work + Buckets;
  std::size_t* const tail = work + 2 * Buckets;
  std::fill(count, count + Buckets, 0);
  for (std::size_t i = 0; i < n; ++i) ++count[digit(a[i])];
  if (count[digit(a[0])] == n) return false;
  // Digits of text mostly fall in a narrow range (ten for decimal digits):
  // the loops over the buckets stay within it.
  std::size_t lo = 0;
  while (count[lo] == 0) ++lo;
  std::size_t hi = Buckets - 1;
  while (count[hi] == 0) --hi;
  std::size_t at = 0;
  for (std::size_t b = lo; b <= hi; ++b) {
    head[b] = at;
    at += count[b];
    tail[b] = at;
  }
  if (n <= ScatterUpTo) {
    for (std::size_t i = 0; i < n; ++i) s.Scatter[head[digit(a[i])]++] = a[i];
    std::copy(s.Scatter, s.Scatter + n, a);
  } else {
    // Each group is sent to the next free place of its bucket, and the
    // group found there takes its place, to be sent on in a later round.
    // Following each chain of swaps to its end instead made every move
    // wait for the group the last one read: moves of one round do not
    // wait on each other, and many fetches are under way at once. The
    // bucket's next places are fetched ahead.
    for (bool more = true; more;) {
      more = false;
      for (std::size_t b = lo; b <= hi; ++b) {
        const std::size_t end = tail[b];
        for (std::size_t i = head[b]; i < end; ++i) {
          const std::size_t d = digit(a[i]);
          __builtin_prefetch(a + std::min(head[d] + 8, n - 1));
          std::swap(a[i], a[head[d]++]);
        }
        more = more || head[b] < tail[b];
      }
    }
  }
  std::size_t begin = 0;
  for (std::size_t b = lo; b <= hi; ++b) {
    if (count[b] > 1) RadixSortGroups(a + begin, count[b], byte + Bits / 8, depth, s);
    begin += count[b];
  }
  return true;
}

// Sorts a run small enough for the scatter buffer whose prefixes differ in
// few of their bytes from byte on, as numbered keys do ("[928805]": six
// bytes of ten values each, then bytes all keys share), by those bytes from
// the last to the first, moving the groups between the run and the buffer
// in a stable counting sort each time. Two bytes whose values span few
// enough go in one pass, as one digit: most moves of a run are these, and
// a pass over it saved is worth a count for each pair of values. Splitting
// by the first byte that differs instead ends in a comparison sort of each
// last few dozen groups, whose every comparison goes either way at random:
// that sort cost more than all the moves. Groups with equal prefixes, which
// the passes leave as they found them, are put in order after. False,
// changing nothing, when too many bytes differ for the passes to pay.
template <class TGroupT, class TSortingT>
bool SortByFewBytes(TGroupT* a, std::size_t n, int byte, std::size_t depth, const TSortingT& s) {
  constexpr int MostPasses = 5;
  constexpr std::size_t MostBuckets = std::size_t{1} << 11;
  // The least and greatest value of each byte, as the prefixes lie in
  // memory, in a loop the compiler turns into a few vector instructions.
  std::uint8_t least[16];
  std::uint8_t most[16];
  std::fill(std::begin(least), std::end(least), 0xFF);
  std::fill(std::begin(most), std::end(most), 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t bytes[16];
    std::memcpy(bytes, a[i].Prefix, 16);
    for (int k = 0; k < 16; ++k) {
      least[k] = std::min(least[k], bytes[k]);
      most[k] = std::max(most[k], bytes[k]);
    }
  }
  // Byte b of the sort key lies at b ^ 7 in memory, on a little-endian machine.
  auto at = [](int b) { return std::endian::native == std::endian::little ? b ^ 7 : b; };
  auto leastOf = [&](int b) { return std::uint32_t{least[at(b)]}; };
  auto mostOf = [&](int b) { return std::uint32_t{most[at(b)]}; };
  // Each pass reads one byte, or two as one digit: the more significant
  // one's value from its least, times the span of the other's values, plus
  // the other's from its least. A pass of one byte masks the other away.
  struct TPass {
    int Word, Shift;  // where the more significant byte lies in the prefix
    std::uint32_t Least;
    int LowWord, LowShift;
    std::uint32_t LowLeast, LowMask, Span;
    std::size_t Buckets;
  };
  auto digit = [&](const TGroupT& g, const TPass& p) {
    const std::uint32_t low = (PrefixByteAt(g.Prefix, p.LowWord, p.LowShift) - p.LowLeast) & p.LowMask;
    return (PrefixByteAt(g.Prefix, p.Word, p.Shift) - p.Least) * p.Span + low;
  };
  TPass passes[MostPasses];
  int count = 0;
  for (int b = 15; b >= byte; --b) {
    const std::uint32_t lowest = leastOf(b);
    const std::uint32_t span = mostOf(b) - lowest + 1;
    if (span == 1) continue;
    // From the last byte back: a byte joins the pass after it (less
    // significant, taken first) while both fit in the counts.
    if (count > 0 && passes[count - 1].LowMask == 0 && passes[count - 1].Buckets * span <= MostBuckets) {
      TPass& p = passes[count - 1];
      p.LowWord = p.Word;
      p.LowShift = p.Shift;
      p.LowLeast = p.Least;
      p.LowMask = ~std::uint32_t{0};
      p.Span = static_cast<std::uint32_t>(p.Buckets);
      p.Word = b >> 3;
      p.Shift = 56 - 8 * (b & 7);
      p.Least = lowest;
      p.Buckets *= span;
      continue;
    }
    if (count == MostPasses) return false;
    passes[count++] = TPass{b >> 3, 56 - 8 * (b & 7), lowest, b >> 3, 56 - 8 * (b & 7), lowest, 0, 1, span};
  }
  // Every pass's counts at once, in one read of the run; only as many of
  // each pass's as its digits take are cleared.
  std::uint32_t counts[MostPasses][MostBuckets];
  for (int p = 0; p < count; ++p) std::fill(counts[p], counts[p] + passes[p].Buckets, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (int p = 0; p < count; ++p) ++counts[p][digit(a[i], passes[p])];
  }
  TGroupT* from = a;
  TGroupT* to = s.Scatter;
  for (int p = 0; p < count; ++p) {
    std::uint32_t* const c = counts[p];
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < passes[p].Buckets; ++k) sum += std::exchange(c[k], sum);
    const TPass pass = passes[p];
    for (std::size_t i = 0; i < n; ++i) to[c[digit(from[i], pass)]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::copy(from, from + n, a);
  // Runs of equal prefixes: equal keys, first met first, or keys that run on
  // past their prefix, which are sorted on by the rest of their sort keys.
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && SamePrefix(a[end], a[begin])) ++end;
    if (end - begin > 1) RadixSortGroups(a + begin, end - begin, 16, depth, s);
    begin = end;
  }
  return true;
}

// The groups' order is that of their prefixes' bytes first, which a radix
// sort finds moving each group once for each digit that tells groups apart,
// where a comparison sort moves it some twenty times: each run of equal
// leading bytes is split by the digit after (American flag sort), until the
// runs are small enough for the comparison, which also settles what the
// prefixes leave equal. A large run is split two bytes at a time: a pass
// over it saved is worth a table of 65,536 counts. The run's keys share
// their first depth + byte bytes.
template <class TGroupT, class TSortingT>
void RadixSortGroups(TGroupT* a, std::size_t n, int byte, std::size_t depth, const TSortingT& s) {
  constexpr std::size_t SortBelow = 64;
  constexpr std::size_t WideFrom = std::size_t{1} << 16;
  constexpr int PrefixBytes = 16;
  // A run it does not take keeps its differing bytes however often it is
  // found to share the next one, and is not offered again.
  if (n >= SortBelow && n <= ScatterUpTo && byte < PrefixBytes && SortByFewBytes(a, n, byte, depth, s)) return;
  while (n >= SortBelow && byte < PrefixBytes) {
    if (n >= WideFrom && byte % 2 == 0) {
      // Mapped, not from the heap: freed on a sorting thread, it would stay
      // resident at the top of that thread's heap to the end, 1.5 MB each.
      TPodBuffer<std::size_t> work;
      work.resize(3 << 16);
      if (SplitRun<16>(a, n, byte, depth, s, work.data())) return;
      byte += 2;
    } else {
      std::size_t work[3 << 8];
      if (SplitRun<8>(a, n, byte, depth, s, work)) return;
      byte += 1;
    }
  }
  // Each window deeper is sorted by a call of its own, whose splits are
  // calls again: a bound on the depth keeps a few keys of a million equal
  // characters from using up the stack.
  constexpr std::size_t DeepestWindow = 4 * PrefixBytes;
  if (n >= SortBelow && depth < DeepestWindow) {
    // Many keys that share all sixteen bytes of their prefix and run on
    // ("[Smith 2010a]", "[Smith 2010b]"...) are sorted by their next
    // sixteen bytes, put in the prefix for the while, instead of by a
    // comparison that reads each whole key from elsewhere twenty times
    // over. The order compares them as it would the first ones: they
    // differ from the first byte all share on.
    const std::uint64_t shared[2] = {a[0].Prefix[0], a[0].Prefix[1]};
    if (s.Deeper(a, n, depth + PrefixBytes)) {
      RadixSortGroups(a, n, 0, depth + PrefixBytes, s);
      for (std::size_t i = 0; i < n; ++i) std::copy(std::begin(shared), std::end(shared), a[i].Prefix);
      return;
    }
  }
  std::sort(a, a + n, s.Less);
  *s.MayTie = true;
}

// Sorts a large list on two threads: split at the median of a sample, and
// each thread sorts one side. All groups share their first byte bytes.
// Returns whether neighbours in the order may be equal keys (false when
// each is known to differ from the next).
template <class TGroupT, class TLess, class TDeeper>
bool SortGroups(TGroupT* a, std::size_t n, int byte, const TLess& less, const TDeeper& deeper) {
  auto sortRun = [&](TGroupT* run, std::size_t length) {
    TPodBuffer<TGroupT> scatter;  // mapped, for the same reason as the work of a wide split
    scatter.resize(std::min(length, ScatterUpTo));
    bool mayTie = false;
    RadixSortGroups(run, length, byte, 0, TSorting<TGroupT, TLess, TDeeper>{less, deeper, scatter.data(), &mayTie});
    return mayTie;
  };
  if (n < KeyCountList::ShareFrom) return sortRun(a, n);
  std::vector<TGroupT> sample;
  for (std::size_t k = 0; k < 255; ++k) sample.push_back(a[k * (n - 1) / 254]);
  std::nth_element(sample.begin(), sample.begin() + 127, sample.end(), less);
  const TGroupT pivot = sample[127];
  // Each thread splits one half; then the first half's greater groups and
  // the second half's lesser ones, as many as the fewer of them, change
  // places, which leaves all the lesser ones first.
  auto lesser = [&](const TGroupT& g) { return less(g, pivot); };
  TGroupT* const half = a + n / 2;
  TGroupT* splits[2];
  qor::OnTwoCores(true, [&](int side) {
    splits[side] = side == 0 ? std::partition(a, half, lesser) : std::partition(half, a + n, lesser);
  });
  const auto greaterFirst = static_cast<std::size_t>(half - splits[0]);
  const auto lesserSecond = static_cast<std::size_t>(splits[1] - half);
  const std::size_t swaps = std::min(greaterFirst, lesserSecond);
  std::swap_ranges(splits[0], splits[0] + swaps, splits[1] - swaps);
  TGroupT* const middle = splits[0] + lesserSecond;
  bool mayTie[2];
  qor::OnTwoCores(true, [&](int side) {
    mayTie[side] = side == 0 ? sortRun(a, static_cast<std::size_t>(middle - a))
                             : sortRun(middle, static_cast<std::size_t>(a + n - middle));
  });
  // Keys equal to the pivot's, met before it and after, end on either side
  // of the middle, next to each other.
  const bool straddle = middle > a && middle < a + n && SamePrefix(middle[-1], middle[0]);
  return mayTie[0] || mayTie[1] || straddle;
}

}  // namespace

KeyCountList::KeyCountList(const TKeyCollation& collation) : Collation_(&collation) {}

KeyCountList::KeyCountList(TKeyCounter counter, const TKeyCollation& collation, bool findable, TKeyFilter* filter)
    : Collation_(&collation) {
  Order(counter, findable, filter);
}

int KeyCountList::CompareLongKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const {
  // Both sort keys run past their equal prefixes, so both are kept whole.
  const std::uint64_t sa = SortKeyStarts_[TextOf(a)];
  const std::uint64_t sb = other.SortKeyStarts_[TextOf(b)];
  const int c = CompareSortKeys(SortKeys_.data() + sa, SortKeyStarts_[TextOf(a) + 1] - sa,
                                other.SortKeys_.data() + sb, other.SortKeyStarts_[TextOf(b) + 1] - sb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int KeyCountList::BuildSortKeys(TPodBuffer<std::uint32_t>& counts, const std::vector<std::uint8_t>& ignored) {
  const std::size_t n = Starts_.size() - 1;
  Groups_.resize(n);
  // Each half of the keys is done by a thread of its own, with its own
  // weights and its own store of the sort keys longer than their prefix
  // (only those are kept whole: the prefix settles every comparison of the
  // others). Each on cache lines of its own: two threads writing next to each
  // other, as the sizes of the long keys' stores change, slow both.
  struct alignas(64) THalf {
    std::size_t Begin, End;
    TPodBuffer<std::uint8_t> Long;
    TPodBuffer<std::uint64_t> Starts;  // per key of the half, then its end; empty when none is long
    bool Refused = false;
    // The bits set in every prefix of the half and in any, to find the
    // bytes all share (none while the half is built).
    std::uint64_t And[2] = {0, 0};
    std::uint64_t Or[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    // Where the half's texts begin and end, read before either half moves
    // any; up to where the groups hold their counts; and, while texts are
    // dropped, up to which text the half went, how many it kept, and where
    // the characters it kept end.
    std::uint64_t TextsBegin = 0, TextsEnd = 0;
    std::size_t Counted = 0;
    std::size_t Reached = 0, Kept = 0;
    std::uint64_t Written = 0;
  };
  THalf halves[2];
  // The halves meet on a multiple of 64 texts, so that each writes whole
  // words of the bits of the texts kept.
  halves[0].Begin = 0;
  halves[0].End = halves[1].Begin = (n / 2) & ~std::size_t{63};
  halves[1].End = n;
  for (THalf& half : halves) {
    half.TextsBegin = Starts_[half.Begin];
    half.TextsEnd = Starts_[half.End];
    half.Counted = half.Begin;
  }
  // Texts are dropped where their starts can be moved as they are kept.
  const bool mayDrop = !Starts_.Wrapped();
  if (mayDrop) KeptBits_ = TPodBuffer<std::uint64_t>::Zeroed((n + 63) / 64);
  // What reads dropped keys back, while plain keys are made; none where
  // texts are not dropped.
  std::shared_ptr<const TShortAsciiReader> reader;
  auto build = [&](THalf& half, std::optional<TPlainKeyBuilder>& builder, bool plain) {
    if (plain && !builder) {
      builder.emplace(*Collation_);
      builder->LearnAscii();
    }
    const bool drop = plain && reader != nullptr;
    const char16_t* const chars = Chars_.data();
    char* const narrowChars = NarrowChars_.data();
    const bool narrow = NarrowTexts_;
    TPodBuffer<char16_t> wide;  // a narrow text, widened
    std::uint32_t* const starts = Starts_.Low().data();
    std::uint64_t* const keptBits = KeptBits_.data();
    std::uint64_t written = half.TextsBegin;
    std::size_t kept = 0;
    auto stop = [&](std::size_t reached) {
      half.Reached = drop ? reached : half.Begin;
      half.Kept = kept;
      half.Written = written;
      half.Counted = std::max(half.Counted, reached);
    };
    TPodBuffer<std::uint8_t> key;
    std::uint64_t sharedBits[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    std::uint64_t anyBits[2] = {0, 0};
    // Each buffer is given back from where it was given back up to last
    // time, or from what is still kept, whichever comes later.
    std::uint64_t charsFreed = half.TextsBegin;
    std::size_t startsFreed = half.Begin;
    std::size_t countsFreed = half.Begin;
    auto discard = [&](std::size_t d, std::uint64_t start) {
      charsFreed = WithTexts([&](auto& texts) { return texts.Discard(std::max(written, charsFreed), start); });
      startsFreed = Starts_.Low().Discard(std::max(half.Begin + kept, startsFreed), d);
      countsFreed = counts.Discard(countsFreed, d);
    };
    std::uint64_t next = half.TextsBegin;
    for (std::size_t d = half.Begin; d < half.End; ++d) {
      const std::uint64_t start = next;
      next = d + 1 < half.End ? Starts_[d + 1] : half.TextsEnd;
      const auto units = static_cast<std::size_t>(next - start);
      // A narrow text is widened only for a key that ShortAscii does not
      // make from its bytes.
      const std::string_view narrowText = narrow ? std::string_view(narrowChars + start, units) : std::string_view();
      auto wideText = [&] { return narrow ? Widened(narrowText, wide) : std::u16string_view(chars + start, units); };
      // What the half has read and not kept goes now and then: a million
      // keys would otherwise hold their texts and their groups at once.
      if (drop && ((d - half.Begin) & 0x3FFF) == 0) discard(d, start);
      key.clear();
      const bool ignore = !ignored.empty() && ignored[d] != 0;
      TGroup& g = Groups_[d];
      g.Distinct = static_cast<std::uint32_t>(d);
      if (d >= half.Counted) g.Count = ignore ? 0 : counts[d];
      bool keep = true;
      if (ignore) {
        // No sort key, and a count of 0 that takes it out of the order.
        g.Prefix[0] = g.Prefix[1] = 0;
      } else if (plain && (narrow ? builder->ShortAscii(narrowText, g.Prefix) : builder->ShortAscii(wideText(), g.Prefix))) {
        // The prefix is the whole key, and reads back to its text.
        keep = !drop;
        if (drop) g.Distinct |= DroppedText;
      } else {
        const std::u16string_view text = wideText();
        if (!plain) {
          Collation_->AppendSortKey(text, key);
        } else if (!builder->Append(text, key)) {
          half.Refused = true;
          stop(d);
          return;
        }
        SortKeyPrefix(key.data(), key.size(), g.Prefix);
      }
      if (drop && keep) {
        if (written != start) {
          WithTexts([&](auto& texts) { std::memmove(texts.data() + written, texts.data() + start, units * sizeof(*texts.data())); });
        }
        starts[half.Begin + kept] = static_cast<std::uint32_t>(written);
        written += units;
        ++kept;
        keptBits[d >> 6] |= std::uint64_t{1} << (d & 63);
      }
      if (!ignore) {
        for (int k = 0; k < 2; ++k) {
          sharedBits[k] &= g.Prefix[k];
          anyBits[k] |= g.Prefix[k];
        }
      }
      if (key.size() > 16 && half.Starts.empty()) half.Starts = TPodBuffer<std::uint64_t>::Zeroed(half.End - half.Begin + 1);
      if (half.Starts.empty()) continue;
      half.Starts[d - half.Begin] = half.Long.size();
      if (key.size() > 16) half.Long.append(key.data(), key.size());
      half.Starts[d - half.Begin + 1] = half.Long.size();
    }
    stop(half.End);
    if (drop) discard(half.End, half.TextsEnd);
    std::copy(std::begin(sharedBits), std::end(sharedBits), half.And);
    std::copy(std::begin(anyBits), std::end(anyBits), half.Or);
  };
  auto buildAll = [&](bool plain) {
    for (THalf& half : halves) {
      half.Long.clear();
      half.Starts.clear();
      half.Refused = false;
    }
    // The first half's builder learns its weights before the halves start,
    // and the reader is made of them; the second's learns them on its thread.
    std::optional<TPlainKeyBuilder> builders[2];
    reader = nullptr;
    if (plain) {
      builders[0].emplace(*Collation_);
      builders[0]->LearnAscii();
      if (mayDrop) reader = builders[0]->AsciiReader();
    }
    qor::OnTwoCores(n >= ShareFrom, [&](int h) { build(halves[h], builders[h], plain); });
    return !halves[0].Refused && !halves[1].Refused;
  };
  // A text the plain keys refuse after others were dropped: each dropped
  // text is read back from the plain prefix its group still holds, and all
  // are laid out as the counter had them, for ICU's sort keys.
  auto restore = [&] {
    TPodBuffer<char16_t> chars;
    TTextStarts starts;
    starts.push_back(0);
    const std::uint32_t* const low = Starts_.Low().data();
    std::u16string scratch;
    // The units [begin, end) of the texts as kept, in UTF-16.
    auto keptUnits = [&](std::uint64_t begin, std::uint64_t end) -> std::u16string_view {
      const auto length = static_cast<std::size_t>(end - begin);
      if (!NarrowTexts_) return {Chars_.data() + begin, length};
      return Widened({NarrowChars_.data() + begin, length}, scratch);
    };
    for (const THalf& half : halves) {
      std::size_t k = 0;  // the half's kept texts so far
      for (std::size_t d = half.Begin; d < half.End; ++d) {
        char16_t units[TKeyText::MostUnits];
        std::u16string_view text;
        if (d >= half.Reached) {
          const std::uint64_t end = d + 1 < half.End ? low[d + 1] : half.TextsEnd;
          text = keptUnits(low[d], end);
        } else if (Kept(static_cast<std::uint32_t>(d))) {
          const std::uint64_t end = k + 1 < half.Kept ? low[half.Begin + k + 1] : half.Written;
          text = keptUnits(low[half.Begin + k], end);
          ++k;
        } else {
          std::uint8_t ends[TKeyText::MostUnits];
          text = {units, reader->Read(Groups_[d].Prefix, units, ends)};
        }
        chars.append(text.data(), text.size());
        starts.push_back(chars.size());
      }
    }
    Chars_ = std::move(chars);
    NarrowChars_.Reset();
    NarrowTexts_ = false;
    Starts_ = std::move(starts);
  };
  SortKeyKind_ = TSortKeyKind::Plain;
  // One key the builder refuses sends the whole list to ICU, so that all its
  // sort keys compare with each other.
  if (n < Collation_->PlainKeysFrom() || !Collation_->AllowsPlainKeys() || !buildAll(true)) {
    if (reader != nullptr) restore();
    KeptBits_.Reset();
    buildAll(false);
    SortKeyKind_ = TSortKeyKind::Icu;
  } else if (reader != nullptr) {
    // The second half's kept texts and their starts go after the first's.
    const THalf& first = halves[0];
    const THalf& second = halves[1];
    const std::uint64_t moved = second.Written - second.TextsBegin;
    if (first.Written != second.TextsBegin && moved != 0) {
      WithTexts([&](auto& texts) {
        std::memmove(texts.data() + first.Written, texts.data() + second.TextsBegin, moved * sizeof(*texts.data()));
      });
    }
    std::uint32_t* const low = Starts_.Low().data();
    for (std::size_t k = 0; k < second.Kept; ++k) {
      low[first.Kept + k] = static_cast<std::uint32_t>(low[second.Begin + k] - second.TextsBegin + first.Written);
    }
    low[first.Kept + second.Kept] = static_cast<std::uint32_t>(first.Written + moved);
    Starts_.Low().resize(first.Kept + second.Kept + 1);
    WithTexts([&](auto& texts) { texts.resize(first.Written + moved); });
    KeptBefore_.resize(KeptBits_.size());
    std::size_t before = 0;
    for (std::size_t w = 0; w < KeptBits_.size(); ++w) {
      KeptBefore_[w] = static_cast<std::uint32_t>(before);
      before += static_cast<std::size_t>(std::popcount(KeptBits_[w]));
    }
    Reader_ = reader;
    if (before == n) {
      KeptBits_.Reset();
      KeptBefore_.Reset();
      Reader_ = nullptr;
    }
  } else {
    KeptBits_.Reset();
  }
  // The prefixes' leading bytes that every key shares, which the sort need
  // not look at.
  int shared = 0;
  for (int k = 0; k < 2 && shared == 8 * k; ++k) {
    const std::uint64_t differ = (halves[0].Or[k] | halves[1].Or[k]) & ~(halves[0].And[k] & halves[1].And[k]);
    shared += differ == 0 ? 8 : std::countl_zero(differ) / 8;
  }
  SortKeys_.clear();
  SortKeyStarts_.clear();
  if (halves[0].Long.empty() && halves[1].Long.empty()) return shared;
  // The halves are joined where they lie: the first one's buffers are taken
  // over and the second one's added after them, which a million long sort
  // keys would otherwise hold three times over for a moment.
  for (THalf& half : halves) {
    if (half.Starts.empty()) half.Starts = TPodBuffer<std::uint64_t>::Zeroed(half.End - half.Begin + 1);
  }
  SortKeys_ = std::move(halves[0].Long);
  SortKeyStarts_ = std::move(halves[0].Starts);
  const std::uint64_t base = SortKeys_.size();
  SortKeyStarts_.resize(SortKeyStarts_.size() - 1);  // the first half's end is the second's start
  std::uint64_t* starts = SortKeyStarts_.Extend(halves[1].Starts.size());
  for (std::size_t k = 0; k < halves[1].Starts.size(); ++k) starts[k] = base + halves[1].Starts[k];
  halves[1].Starts.Reset();
  SortKeys_.append(halves[1].Long.data(), halves[1].Long.size());
  return shared;
}

void KeyCountList::Order(TKeyCounter& counter, bool findable, TKeyFilter* filter) {
  const std::size_t texts = counter.Distinct();
  TextCount_ = texts;
  // The hash table is not needed to order, and its memory serves the sort.
  counter.DropSlots();
  Findable_ = findable;
  if (findable) {
    DistinctToGroup_.resize(texts);
    std::fill(DistinctToGroup_.begin(), DistinctToGroup_.end(), NoGroup);
  }
  // Each distinct text is matched once, however often it was met.
  std::vector<std::uint8_t> ignored;
  std::size_t kept = texts;
  if (filter != nullptr) {
    std::u16string scratch;
    ignored.resize(texts);
    for (std::size_t d = 0; d < texts; ++d) {
      ignored[d] = filter->Ignores(counter.Text(d, scratch)) ? 1 : 0;
      kept -= ignored[d];
    }
  }
  if (kept == 0) return;
  // From here on the list needs only the texts and the counts, by text; the
  // rest of the counter goes before the keys are made.
  const TKeyCounter::TBigCounts bigTextCounts = counter.TakeBigCounts();
  NarrowTexts_ = counter.Narrow();
  Chars_ = counter.TakeChars();
  NarrowChars_ = counter.TakeNarrowChars();
  Starts_ = counter.TakeStarts();
  TPodBuffer<std::uint32_t> counts = counter.TakeCounts();
  counter = TKeyCounter();
  int sharedBytes = 0;  // leading bytes of the prefixes that all keys share
  if (kept == 1) {
    // One key needs no order; it is compared directly if at all, which
    // spares a sort key as long as a single huge key.
    const auto d = static_cast<std::uint32_t>(ignored.empty() ? 0 : std::find(ignored.begin(), ignored.end(), 0) - ignored.begin());
    Groups_.push_back({{0, 0}, d, counts[d]});
  } else {
    sharedBytes = BuildSortKeys(counts, ignored);
    if (kept < texts) {
      TGroup* const end = std::remove_if(Groups_.begin(), Groups_.end(), [](const TGroup& g) { return g.Count == 0; });
      Groups_.resize(static_cast<std::size_t>(end - Groups_.begin()));
    }
  }
  counts.Reset();
  // Key hands out views of UTF-16 texts. Widened only now, they take twice
  // their bytes where most have been dropped already.
  if (NarrowTexts_) {
    Chars_ = WidenInPlace(std::move(NarrowChars_));
    NarrowTexts_ = false;
  }
  // A list is kept while it is reported on: the room its counter's growth
  // left, and what dropping texts freed, go now.
  Chars_.ShrinkToFit();
  Starts_.ShrinkToFit();
  bool mayTie = true;
  if (kept > 1) {
    // Ties go to the key met first, which is the one a group of equal keys keeps.
    auto less = [&](const TGroup& a, const TGroup& b) {
      const int c = CompareGroupKeys(a, *this, b);
      return c != 0 ? c < 0 : TextOf(a) < TextOf(b);
    };
    // A run of keys that share their prefix and run past it: the next
    // sixteen bytes of each whole sort key, zero-padded.
    auto deeper = [&](TGroup* run, std::size_t length, std::size_t depth) {
      if (PrefixIsWholeKey(run[0].Prefix)) return false;
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t start = SortKeyStarts_[TextOf(run[i])];
        const std::uint64_t size = SortKeyStarts_[TextOf(run[i]) + 1] - start;
        SortKeyPrefix(SortKeys_.data() + start + depth, size - depth, run[i].Prefix);
      }
      return true;
    };
    mayTie = SortGroups(Groups_.begin(), Groups_.size(), sharedBytes, less, deeper);
  }
  // Where the sort found every key to differ from the next, as it does for
  // a million distinct numbered keys, there is nothing to merge, and a pass
  // over all groups is spared, unless it is needed to note where each text
  // went or to look up counts too large for a group.
  if (!mayTie && !findable && bigTextCounts.empty()) {
    Groups_.ShrinkToFit();
    return;
  }
  // Merge each run of equal keys into its first entry, in place, and total
  // its counts. A group that stays as it is is not written again: where
  // all keys differ, that would write every group back to memory for
  // nothing.
  const std::size_t n = Groups_.size();
  std::size_t groups = 0;
  std::int64_t total = 0;
  auto close = [&] {
    TGroup& g = Groups_[groups - 1];
    const std::uint32_t count = total >= BigCount ? BigCount : static_cast<std::uint32_t>(total);
    if (g.Count != count) g.Count = count;
    if (count == BigCount) BigCounts_.emplace_back(static_cast<std::uint32_t>(groups - 1), total);
  };
  for (std::size_t k = 0; k < n; ++k) {
    const TGroup e = Groups_[k];
    const std::int64_t count =
        e.Count != BigCount ? e.Count
                            : std::lower_bound(bigTextCounts.begin(), bigTextCounts.end(), std::make_pair(TextOf(e), std::int64_t{0}))->second;
    if (groups > 0 && CompareGroupKeys(Groups_[groups - 1], *this, e) == 0) {
      total += count;
    } else {
      if (groups > 0) close();
      if (groups != k) Groups_[groups] = e;
      ++groups;
      total = count;
    }
    if (findable) DistinctToGroup_[TextOf(e)] = static_cast<std::uint32_t>(groups - 1);
  }
  close();
  Groups_.resize(groups);
  Groups_.ShrinkToFit();
}

// A report of a million findings calls this a million times in a row, and
// how its code fell across cache lines moved that report between 21 and 35 ms
// from one build to the next: it starts on a line of its own.
[[gnu::aligned(64)]] TKeyText KeyCountList::Key(std::size_t i) const {
  if (i >= Groups_.size()) throw std::out_of_range("KeyCountList::Key");
  // Keys are mostly read in order, each from a random place, found through
  // its start, from another: both are fetched ahead, the start first, and
  // the groups that say where they are further ahead still.
  if (i + 40 < Groups_.size()) __builtin_prefetch(Groups_.data() + i + 40);
  if (i + 16 < Groups_.size() && (Groups_[i + 16].Distinct & DroppedText) == 0) {
    __builtin_prefetch(Starts_.Address(KeptIndex(Groups_[i + 16].Distinct)));
  }
  if (i + 8 < Groups_.size() && (Groups_[i + 8].Distinct & DroppedText) == 0) {
    __builtin_prefetch(Chars_.data() + Starts_[KeptIndex(Groups_[i + 8].Distinct)]);
  }
  // One object, built where the caller receives it: a key written back and
  // then copied was read back from memory before its units had got there.
  TKeyText key;
  const TGroup& g = Groups_[i];
  if ((g.Distinct & DroppedText) != 0) {
    std::uint8_t ends[TKeyText::MostUnits];
    key.Written(Reader_->Read(g.Prefix, key.Room(), ends));
  } else {
    const std::size_t d = KeptIndex(g.Distinct);
    const std::uint64_t start = Starts_[d];
    key = TKeyText({Chars_.data() + start, static_cast<std::size_t>(Starts_[d + 1] - start)});
  }
  return key;
}

TKeyText KeyCountList::TCursor::Key(std::size_t i) {
  const std::optional<std::string_view> bytes = WrittenBack(i);
  if (!bytes) return List_->Key(i);
  std::copy(bytes->begin(), bytes->end(), Text_);
  return TKeyText({Text_, bytes->size()});
}

std::optional<std::string_view> KeyCountList::TCursor::WrittenBack(std::size_t i) {
  const KeyCountList& list = *List_;
  if (i >= list.Groups_.size()) throw std::out_of_range("KeyCountList::TCursor");
  if (i + 40 < list.Groups_.size()) __builtin_prefetch(list.Groups_.data() + i + 40);
  const TGroup& g = list.Groups_[i];
  if ((g.Distinct & DroppedText) == 0) return std::nullopt;
  // The units whose bytes all come before the first byte that differs from
  // the last key's are that key's.
  const std::uint64_t high = g.Prefix[0] ^ Prefix_[0];
  const std::uint64_t low = g.Prefix[1] ^ Prefix_[1];
  const int same = high != 0 ? std::countl_zero(high) / 8 : (low != 0 ? 8 + std::countl_zero(low) / 8 : 16);
  std::size_t units = 0;
  while (units < Units_ && Ends_[units] <= same) ++units;
  Units_ = list.Reader_->Read(g.Prefix, Bytes_, Ends_, units);
  Prefix_[0] = g.Prefix[0];
  Prefix_[1] = g.Prefix[1];
  return std::string_view(Bytes_, Units_);
}

std::int64_t KeyCountList::BigOccurrences(std::size_t i) const {
  const auto big = std::lower_bound(BigCounts_.begin(), BigCounts_.end(), std::make_pair(static_cast<std::uint32_t>(i), std::int64_t{0}));
  return big->second;
}

std::int64_t SumOccurrences(const KeyCountList& list) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) sum += list.Occurrences(i);
  return sum;
}

std::int64_t CountDuplicates(const KeyCountList& list) {
  std::int64_t duplicates = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) duplicates += list.Occurrences(i) > 1 ? 1 : 0;
  return duplicates;
}

std::size_t KeyCountList::GroupOf(std::uint32_t d) const {
  if (!Findable_) throw std::logic_error("KeyCountList::GroupOf on a list not made findable");
  if (d >= TextCount_) throw std::out_of_range("KeyCountList::GroupOf");
  return DistinctToGroup_[d] == NoGroup ? Ignored : DistinctToGroup_[d];
}

}  // namespace citemesh
