#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  void AppendSortKey(std::u16string_view key, std::vector<std::uint8_t>& out) const;

  const std::string& Locale() const noexcept { return Locale_; }

 private:
  struct Closer {
    void operator()(UCollator* c) const noexcept;
  };
  std::unique_ptr<UCollator, Closer> Collator_;
  std::string Locale_;
};

// The ICU locale id for the collation locale named by the environment, in POSIX
// order: LC_ALL, LC_COLLATE, LANG, the first set and non-empty one. Encoding
// and modifier are dropped ("de_DE.UTF-8@euro" -> "de_DE"); "C", "POSIX" or
// nothing at all give "" (the root collation).
std::string CollationLocaleFromEnvironment();

// The same rule applied to one POSIX locale name.
std::string IcuLocaleFromPosix(std::string_view posixLocale);

}  // namespace citemesh
