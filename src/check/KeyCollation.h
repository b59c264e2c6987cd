#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PodBuffer.h"

struct UCollator;

namespace citemesh {

// The one comparison that orders, looks up and merges citation keys: an ICU
// collator for a locale, owned for the object's lifetime.
class TKeyCollation {
 public:
  // locale is an ICU locale id ("en_US", "cs_CZ"); "" is the root collation.
  // Throws std::runtime_error when ICU cannot open a collator.
  explicit TKeyCollation(const std::string& locale);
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
  // collation elements alone (see TPlainKeyBuilder): no option of this
  // collator reorders scripts, sorts one case first, reads accents
  // backwards, reads digits as numbers or normalises.
  bool AllowsPlainKeys() const noexcept { return AllowsPlainKeys_; }

  // From how many distinct keys on a list builds its sort keys with a
  // TPlainKeyBuilder, where the collator allows it: for fewer, ICU's own
  // sort keys cost less than learning the weights. Tests lower it to run
  // both ways on small documents.
  static constexpr std::size_t DefaultPlainKeysFrom = 16384;
  std::size_t PlainKeysFrom() const noexcept { return PlainKeysFrom_; }
  void SetPlainKeysFrom(std::size_t distinctKeys) noexcept { PlainKeysFrom_ = distinctKeys; }

  const UCollator* Collator() const noexcept { return Collator_.get(); }

  // Which BMP units may take other weights next to some neighbours: the
  // first units of contractions ("ch" in Czech), with the units that may
  // follow them, and units that are otherwise bound to their context.
  // Asked of ICU once, on first use (it takes a few milliseconds).
  struct TContexts {
    enum TKind : std::uint8_t { Free, Starter, Bound };
    std::vector<std::uint8_t> Kind;    // per BMP unit
    std::vector<std::uint32_t> Pairs;  // sorted: starter << 16 | a unit that follows it in a contraction
    // Whether the starter's weights may change when next comes after it.
    bool Contracts(char16_t starter, char16_t next) const;
  };
  const TContexts& Contexts() const;

 private:
  struct Closer {
    void operator()(UCollator* c) const noexcept;
  };
  struct TLazyContexts;
  std::unique_ptr<UCollator, Closer> Collator_;
  std::string Locale_;
  bool AllowsPlainKeys_ = false;
  std::size_t PlainKeysFrom_ = DefaultPlainKeysFrom;
  std::unique_ptr<TLazyContexts> Contexts_;
};

// Builds sort keys without ICU's sort-key writer, for collators that allow
// it: each character's collation elements are asked of ICU once and kept.
// A key's sort key is laid out as ICU lays out its own: the primary weights
// of its characters, 01, the secondary ones, 01, the tertiary ones, 00, each
// weight without its trailing zero bytes, and runs of the common secondary
// and tertiary weight shortened to a byte or so the way ICU does it (which
// keeps most short keys within sixteen bytes). Byte order is collation order
// and equal bytes mean equal keys. Characters whose weights could depend on
// their neighbours, or do not fit that layout, are refused.
class TPlainKeyBuilder {
 public:
  // collation must allow plain keys and outlive the builder.
  explicit TPlainKeyBuilder(const TKeyCollation& collation);

  // Appends key's sort key and returns true, or returns false and leaves
  // out as it was when a character of key is refused.
  bool Append(std::u16string_view key, TPodBuffer<std::uint8_t>& out);

 private:
  // One character's weights: NP primary bytes, NS secondary and NT tertiary
  // weights (the tertiary ones above the common weight moved up by 0xC000,
  // as ICU does, to make room for runs of the common one).
  struct TCharWeights {
    std::uint8_t NP, NS, NT;
    bool Plain;  // one secondary and one tertiary weight, both common
    std::uint8_t Primary[16];
    std::uint16_t Secondary[4];
    std::uint16_t Tertiary[4];
  };
  static constexpr std::uint32_t Unknown = 0;
  static constexpr std::uint32_t Refused = 1;
  // Marks a contraction starter, whose next unit must be looked at.
  static constexpr std::uint32_t StarterBit = std::uint32_t{1} << 31;

  std::uint32_t Learn(char16_t unit);

  const TKeyCollation* Collation_;
  const TKeyCollation::TContexts* Contexts_;
  std::vector<std::uint32_t> Index_;  // per BMP unit: Unknown, Refused, or 2 + index into Weights_ (| StarterBit)
  std::vector<TCharWeights> Weights_;
  TPodBuffer<std::uint32_t> Chars_;  // the key being built, as indices into Weights_
};

// The ICU locale id for the collation locale named by the environment, in POSIX
// order: LC_ALL, LC_COLLATE, LANG, the first set and non-empty one. Encoding
// and modifier are dropped ("de_DE.UTF-8@euro" -> "de_DE"); "C", "POSIX" or
// nothing at all give "" (the root collation).
std::string CollationLocaleFromEnvironment();

// The same rule applied to one POSIX locale name.
std::string IcuLocaleFromPosix(std::string_view posixLocale);

}  // namespace citemesh
