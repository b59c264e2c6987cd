#include "KeyCollation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

namespace citemesh {

void TKeyCollation::Closer::operator()(UCollator* c) const noexcept { ucol_close(c); }

struct TKeyCollation::TLazyContexts {
  std::once_flag Once;
  TContexts Contexts;
};

namespace {

bool AttributeIs(const UCollator* c, UColAttribute attribute, UColAttributeValue value) {
  UErrorCode status = U_ZERO_ERROR;
  const UColAttributeValue actual = ucol_getAttribute(c, attribute, &status);
  return U_SUCCESS(status) && actual == value;
}

bool ReordersScripts(const UCollator* c) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t codes = ucol_getReorderCodes(c, nullptr, 0, &status);
  // Asked with no room, ICU reports the count as an overflow.
  return codes != 0 || (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR);
}

}  // namespace

TKeyCollation::TKeyCollation(const std::string& locale) : Locale_(locale) {
  UErrorCode status = U_ZERO_ERROR;
  Collator_.reset(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status) || !Collator_) {
    throw std::runtime_error("Cannot open a collator for locale \"" + locale + "\": " + u_errorName(status));
  }
  // Tertiary: keys that differ only in case are different keys, as in the
  // platform's case-sensitive comparison; accents and base letters differ too.
  ucol_setStrength(Collator_.get(), UCOL_TERTIARY);
  const UCollator* c = Collator_.get();
  AllowsPlainKeys_ = AttributeIs(c, UCOL_STRENGTH, UCOL_TERTIARY) &&
                     AttributeIs(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) &&
                     AttributeIs(c, UCOL_FRENCH_COLLATION, UCOL_OFF) && AttributeIs(c, UCOL_CASE_LEVEL, UCOL_OFF) &&
                     AttributeIs(c, UCOL_CASE_FIRST, UCOL_OFF) && AttributeIs(c, UCOL_NUMERIC_COLLATION, UCOL_OFF) &&
                     AttributeIs(c, UCOL_NORMALIZATION_MODE, UCOL_OFF) && !ReordersScripts(c);
  Contexts_ = std::make_unique<TLazyContexts>();
}

bool TKeyCollation::TContexts::Contracts(char16_t starter, char16_t next) const {
  // ICU also matches a contraction across combining marks (any unit of
  // combining class other than 0), and a surrogate may start one.
  if (u_getCombiningClass(next) != 0 || (next >= 0xD800 && next <= 0xDFFF)) return true;
  const std::uint32_t pair = (std::uint32_t{starter} << 16) | next;
  return std::binary_search(Pairs.begin(), Pairs.end(), pair);
}

const TKeyCollation::TContexts& TKeyCollation::Contexts() const {
  std::call_once(Contexts_->Once, [this] {
    TContexts& c = Contexts_->Contexts;
    c.Kind.assign(0x10000, TContexts::Free);
    // Hangul is decomposed and recomposed by rule rather than by table, and
    // surrogates never stand alone in a key: always the slow way.
    for (const auto& [low, high] : {std::pair<char32_t, char32_t>{0x1100, 0x11FF}, {0x3130, 0x318F},
                                    {0xA960, 0xA97F}, {0xAC00, 0xDFFF}}) {
      for (char32_t u = low; u <= high; ++u) c.Kind[u] = TContexts::Bound;
    }
    struct SetCloser {
      void operator()(USet* s) const noexcept { uset_close(s); }
    };
    // A contraction changes the weights from its first unit on, when the
    // rest follows; a prefix context changes those of the unit after the
    // prefix. ICU lists both together, so the contractions are asked for
    // once alone.
    std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty());
    std::unique_ptr<USet, SetCloser> prefixed(uset_openEmpty());
    UErrorCode status = U_ZERO_ERROR;
    ucol_getContractionsAndExpansions(Collator_.get(), contractions.get(), nullptr, false, &status);
    ucol_getContractionsAndExpansions(Collator_.get(), prefixed.get(), nullptr, true, &status);
    uset_removeAll(prefixed.get(), contractions.get());
    auto each = [&](const USet* set, auto&& f) {
      const int32_t items = uset_getItemCount(set);
      std::u16string text(64, u'\0');
      for (int32_t i = 0; i < items && U_SUCCESS(status); ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        int32_t length =
            uset_getItem(set, i, &first, &last, text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
          text.resize(static_cast<std::size_t>(length));
          status = U_ZERO_ERROR;
          length = uset_getItem(set, i, &first, &last, text.data(), static_cast<int32_t>(text.size()), &status);
        }
        if (U_FAILURE(status)) break;
        if (length == 0) {
          // A range of single code points: context of an unknown kind.
          for (UChar32 cp = first; cp <= last && cp < 0x10000; ++cp) c.Kind[static_cast<std::size_t>(cp)] = TContexts::Bound;
        } else {
          f(std::u16string_view(text.data(), static_cast<std::size_t>(length)));
        }
      }
    };
    if (U_SUCCESS(status)) {
      each(contractions.get(), [&](std::u16string_view s) {
        if (s.size() < 2) {
          c.Kind[s[0]] = TContexts::Bound;
          return;
        }
        if (c.Kind[s[0]] == TContexts::Free) c.Kind[s[0]] = TContexts::Starter;
        c.Pairs.push_back((std::uint32_t{s[0]} << 16) | s[1]);
      });
    }
    if (U_SUCCESS(status)) {
      // A prefix context is listed as the prefix and then the unit it
      // changes ("l" and the middle dot after it): all but the first unit
      // may take other weights.
      each(prefixed.get(), [&](std::u16string_view s) {
        for (const char16_t u : s.substr(s.size() > 1 ? 1 : 0)) c.Kind[u] = TContexts::Bound;
      });
    }
    // Without the lists nothing is known to be context-free.
    if (U_FAILURE(status)) c.Kind.assign(c.Kind.size(), TContexts::Bound);
    std::sort(c.Pairs.begin(), c.Pairs.end());
  });
  return Contexts_->Contexts;
}

TKeyCollation::~TKeyCollation() = default;
TKeyCollation::TKeyCollation(TKeyCollation&&) noexcept = default;
TKeyCollation& TKeyCollation::operator=(TKeyCollation&&) noexcept = default;

TKeyCollation TKeyCollation::FromEnvironment() { return TKeyCollation(CollationLocaleFromEnvironment()); }

namespace {
int32_t IcuLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("key too long for the collator");
  }
  return static_cast<int32_t>(n);
}
}  // namespace

int TKeyCollation::Compare(std::u16string_view a, std::u16string_view b) const {
  return static_cast<int>(ucol_strcoll(Collator_.get(), a.data(), IcuLength(a.size()), b.data(),
                                       IcuLength(b.size())));
}

void TKeyCollation::AppendSortKey(std::u16string_view key, TPodBuffer<std::uint8_t>& out) const {
  // Most keys fit a small buffer on the stack; ICU says how much a longer one needs.
  std::uint8_t local[256];
  const int32_t needed = ucol_getSortKey(Collator_.get(), key.data(), IcuLength(key.size()), local, sizeof local);
  if (needed <= 0) throw std::runtime_error("The collator could not build a sort key");
  const std::size_t size = static_cast<std::size_t>(needed);
  if (size <= sizeof local) {
    out.append(local, size);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + size);
  if (ucol_getSortKey(Collator_.get(), key.data(), IcuLength(key.size()), out.data() + start, needed) != needed) {
    throw std::runtime_error("The collator could not build a sort key");
  }
}

// ---- TPlainKeyBuilder ----------------------------------------------------------

TPlainKeyBuilder::TPlainKeyBuilder(const TKeyCollation& collation)
    : Collation_(&collation), Contexts_(&collation.Contexts()), Index_(0x10000, Unknown) {}

namespace {

// Appends a weight's bytes from the top down to its last non-zero one; false
// when a zero byte sits inside it or a byte is 00 or 01, which would read as
// a level separator.
bool AppendWeight(std::uint32_t weight, int bytes, std::uint8_t* out, std::size_t& n, std::size_t room) {
  int used = bytes;
  while (used > 0 && ((weight >> (8 * (bytes - used))) & 0xFF) == 0) --used;
  for (int k = 0; k < used; ++k) {
    const std::uint8_t b = static_cast<std::uint8_t>(weight >> (8 * (bytes - 1 - k)));
    if (b < 2 || n == room) return false;
    out[n++] = b;
  }
  return true;
}

}  // namespace

std::uint32_t TPlainKeyBuilder::Learn(char16_t unit) {
  const std::uint8_t kind = Contexts_->Kind[unit];
  if (kind == TKeyCollation::TContexts::Bound) return Index_[unit] = Refused;
  struct ElementsCloser {
    void operator()(UCollationElements* e) const noexcept { ucol_closeElements(e); }
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, ElementsCloser> elements(
      ucol_openElements(Collation_->Collator(), &unit, 1, &status));
  if (U_FAILURE(status)) return Index_[unit] = Refused;

  // The iterator gives each element as one or two 32-bit halves: primary
  // high half, secondary high byte, tertiary high byte (with the case bits),
  // then, marked by 0xC0 in its low byte, a continuation with the low parts.
  std::uint32_t p[8], s[8], t[8];
  int count = 0;
  std::int32_t half = ucol_next(elements.get(), &status);
  while (U_SUCCESS(status) && half != UCOL_NULLORDER) {
    const auto first = static_cast<std::uint32_t>(half);
    std::uint32_t second = 0;
    half = ucol_next(elements.get(), &status);
    if (U_SUCCESS(status) && half != UCOL_NULLORDER && (static_cast<std::uint32_t>(half) & 0xC0) == 0xC0) {
      second = static_cast<std::uint32_t>(half);
      half = ucol_next(elements.get(), &status);
    }
    if (count == 8) return Index_[unit] = Refused;
    p[count] = (first & 0xFFFF0000) | (second >> 16);
    s[count] = (first & 0xFF00) | ((second >> 8) & 0xFF);
    // The case bits and the quaternary bits are no part of a tertiary
    // comparison without a case level.
    t[count] = (((first & 0xFF) << 8) | (second & 0x3F)) & 0x3F3F;
    ++count;
  }
  if (U_FAILURE(status)) return Index_[unit] = Refused;

  TCharWeights w{};
  std::size_t n = 0;
  constexpr std::size_t Room = sizeof w.Bytes;
  // Each level lists only its non-zero weights, as ICU compares them.
  for (int i = 0; i < count; ++i) {
    if (p[i] != 0 && !AppendWeight(p[i], 4, w.Bytes, n, Room)) return Index_[unit] = Refused;
  }
  w.NP = static_cast<std::uint8_t>(n);
  for (int i = 0; i < count; ++i) {
    if (s[i] != 0 && !AppendWeight(s[i], 2, w.Bytes, n, Room)) return Index_[unit] = Refused;
  }
  w.NS = static_cast<std::uint8_t>(n - w.NP);
  for (int i = 0; i < count; ++i) {
    if (t[i] != 0 && !AppendWeight(t[i], 2, w.Bytes, n, Room)) return Index_[unit] = Refused;
  }
  w.NT = static_cast<std::uint8_t>(n - w.NP - w.NS);
  Weights_.push_back(w);
  // Alone, or before anything that does not continue a contraction, a
  // starter has the weights it has alone.
  const std::uint32_t starter = kind == TKeyCollation::TContexts::Starter ? StarterBit : 0;
  return Index_[unit] = static_cast<std::uint32_t>(Weights_.size() + 1) | starter;
}

bool TPlainKeyBuilder::Append(std::u16string_view key, TPodBuffer<std::uint8_t>& out) {
  std::size_t np = 0;
  std::size_t ns = 0;
  std::size_t nt = 0;
  for (std::size_t k = 0; k < key.size(); ++k) {
    const char16_t unit = key[k];
    std::uint32_t index = Index_[unit];
    if (index == Unknown) index = Learn(unit);
    if (index == Refused) return false;
    if ((index & StarterBit) != 0) {
      if (k + 1 < key.size() && Contexts_->Contracts(unit, key[k + 1])) return false;
      index &= ~StarterBit;
    }
    const TCharWeights& w = Weights_[index - 2];
    np += w.NP;
    ns += w.NS;
    nt += w.NT;
  }
  std::uint8_t* const start = out.Extend(np + ns + nt + 3);
  std::uint8_t* primary = start;
  std::uint8_t* secondary = start + np + 1;
  std::uint8_t* tertiary = secondary + ns + 1;
  for (const char16_t unit : key) {
    const TCharWeights& w = Weights_[(Index_[unit] & ~StarterBit) - 2];
    std::memcpy(primary, w.Bytes, w.NP);
    std::memcpy(secondary, w.Bytes + w.NP, w.NS);
    std::memcpy(tertiary, w.Bytes + w.NP + w.NS, w.NT);
    primary += w.NP;
    secondary += w.NS;
    tertiary += w.NT;
  }
  *primary = 1;
  *secondary = 1;
  *tertiary = 0;
  return true;
}

std::string IcuLocaleFromPosix(std::string_view name) {
  const std::size_t cut = name.find_first_of(".@");
  name = name.substr(0, cut);
  if (name.empty() || name == "C" || name == "POSIX") return {};
  return std::string(name);
}

std::string CollationLocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return IcuLocaleFromPosix(value);
  }
  return {};
}

}  // namespace citemesh
