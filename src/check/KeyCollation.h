#pragma once

// The collation that orders and compares citation keys: the user's locale,
// case-sensitive. Internals of the fast sort keys live in PlainSortKeys.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "PodBuffer.h"

struct UCollator;

namespace citemesh {

namespace plainkeys {
struct TContexts;
}

// The one comparison that orders, looks up and merges citation keys: an ICU
// collator for a locale, owned for the object's lifetime. It is opened when
// it is first needed: a document without two keys to compare never loads
// collation data, which is most of a short check's start.
class TKeyCollation {
 public:
  // locale is an ICU locale id ("en_US", "cs_CZ"); "" is the root collation.
  // Tests set plainKeysFrom to run either way on lists of any size. Every
  // use throws std::runtime_error when ICU cannot open a collator for it.
  explicit TKeyCollation(const std::string& locale, std::size_t plainKeysFrom = DefaultPlainKeysFrom);
  ~TKeyCollation();
  TKeyCollation(TKeyCollation&&) noexcept;
  TKeyCollation& operator=(TKeyCollation&&) noexcept;
  TKeyCollation(const TKeyCollation&) = delete;
  TKeyCollation& operator=(const TKeyCollation&) = delete;

  // The collator for the user's collation locale (see CollationLocaleFromEnvironment).
  static TKeyCollation FromEnvironment();

  // <0, 0 or >0 as a sorts before, equal to or after b.
  int Compare(std::u16string_view a, std::u16string_view b) const;

  // Appends the key's sort key, NUL terminator included. Two keys compare
  // equal exactly when their sort keys are byte-for-byte equal, and byte order
  // of sort keys is collation order.
  void AppendSortKey(std::u16string_view key, TPodBuffer<std::uint8_t>& out) const;

  const std::string& Locale() const noexcept { return Locale_; }

  // True when a key's order can be worked out from each of its characters'
  // collation elements alone (see PlainSortKeys.h): no option of this
  // collator reorders scripts, sorts one case first, reads accents
  // backwards, reads digits as numbers or normalises.
  bool AllowsPlainKeys() const;

  // From how many distinct keys a list builds its sort keys from
  // per-character weights, where the collator allows it: for fewer, ICU's
  // own sort keys cost less than learning the weights.
  static constexpr std::size_t DefaultPlainKeysFrom = 16384;
  std::size_t PlainKeysFrom() const noexcept { return PlainKeysFrom_; }

  // Starts learning, on a thread of its own, what plain sort keys need to
  // know of the collator, where it allows them: a thread with nothing left
  // to read calls this once it has counted that many keys, and the large
  // list then ordered need not wait for it. Only the first call counts;
  // the object waits for the thread before it goes.
  void LearnAhead() const;

 private:
  friend class TPlainKeyBuilder;
  struct TLazy;
  // The collator, opened on first use by whichever thread comes first.
  const UCollator* Collator() const;
  // What the plain sort keys need to know of the collator, asked of ICU once,
  // on first use (it takes a few milliseconds).
  const plainkeys::TContexts& Contexts() const;

  std::string Locale_;
  std::size_t PlainKeysFrom_ = DefaultPlainKeysFrom;
  std::unique_ptr<TLazy> Lazy_;
};

// The ICU locale id for the collation locale named by the environment, in POSIX
// order: LC_ALL, LC_COLLATE, LANG, the first set and non-empty one. Encoding
// and modifier are dropped ("de_DE.UTF-8@euro" -> "de_DE"); "C", "POSIX" or
// nothing at all give "" (the root collation).
std::string CollationLocaleFromEnvironment();

// The same rule applied to one POSIX locale name.
std::string IcuLocaleFromPosix(std::string_view posixLocale);

}  // namespace citemesh
