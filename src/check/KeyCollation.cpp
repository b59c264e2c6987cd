#include "KeyCollation.h"

#include "PlainSortKeys.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>

namespace citemesh {

struct TKeyCollation::TLazy {
  struct Closer {
    void operator()(UCollator* c) const noexcept { ucol_close(c); }
  };
  std::once_flag Opened;
  std::unique_ptr<UCollator, Closer> Collator;
  std::string Failure;  // why it could not be opened
  bool AllowsPlainKeys = false;
  std::once_flag Learnt;
  plainkeys::TContexts Contexts;
  // Contexts, learnt by the first thread to ask while the others wait.
  const plainkeys::TContexts& Learn() {
    std::call_once(Learnt, [&] { Contexts = plainkeys::LearnContexts(Collator.get()); });
    return Contexts;
  }
  std::atomic_flag AheadAsked;
  std::thread Ahead;  // learning ahead, when asked to
  ~TLazy() {
    if (Ahead.joinable()) Ahead.join();
  }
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

TKeyCollation::TKeyCollation(const std::string& locale, std::size_t plainKeysFrom)
    : Locale_(locale), PlainKeysFrom_(plainKeysFrom), Lazy_(std::make_unique<TLazy>()) {}

const UCollator* TKeyCollation::Collator() const {
  std::call_once(Lazy_->Opened, [this] {
    UErrorCode status = U_ZERO_ERROR;
    Lazy_->Collator.reset(ucol_open(Locale_.c_str(), &status));
    if (U_FAILURE(status) || !Lazy_->Collator) {
      Lazy_->Collator.reset();
      Lazy_->Failure = "Cannot open a collator for locale \"" + Locale_ + "\": " + u_errorName(status);
      return;
    }
    // Tertiary: keys that differ only in case are different keys, as in the
    // platform's case-sensitive comparison; accents and base letters differ too.
    UCollator* c = Lazy_->Collator.get();
    ucol_setStrength(c, UCOL_TERTIARY);
    Lazy_->AllowsPlainKeys =
        AttributeIs(c, UCOL_STRENGTH, UCOL_TERTIARY) && AttributeIs(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) &&
        AttributeIs(c, UCOL_FRENCH_COLLATION, UCOL_OFF) && AttributeIs(c, UCOL_CASE_LEVEL, UCOL_OFF) &&
        AttributeIs(c, UCOL_CASE_FIRST, UCOL_OFF) && AttributeIs(c, UCOL_NUMERIC_COLLATION, UCOL_OFF) &&
        AttributeIs(c, UCOL_NORMALIZATION_MODE, UCOL_OFF) && !ReordersScripts(c);
  });
  if (!Lazy_->Collator) throw std::runtime_error(Lazy_->Failure);
  return Lazy_->Collator.get();
}

bool TKeyCollation::AllowsPlainKeys() const {
  Collator();
  return Lazy_->AllowsPlainKeys;
}

const plainkeys::TContexts& TKeyCollation::Contexts() const {
  Collator();
  return Lazy_->Learn();
}

void TKeyCollation::LearnAhead() const {
  if (Lazy_->AheadAsked.test_and_set()) return;
  try {
    Collator();
  } catch (const std::exception&) {
    return;  // said again where the collator is needed
  }
  if (!Lazy_->AllowsPlainKeys) return;
  // The thread knows the shared state, not this object, which may move.
  TLazy* const lazy = Lazy_.get();
  try {
    lazy->Ahead = std::thread([lazy] {
      // Should it fail, Contexts tries again when it is needed.
      try {
        lazy->Learn();
      } catch (const std::exception&) {
      }
      // A collator's first iterator over collation elements has ICU work
      // out its table of expansions, about 2 ms, which the first builder of
      // plain keys would otherwise wait for with the other core idle.
      // Should this fail, the builder's own iterators do the work.
      UErrorCode status = U_ZERO_ERROR;
      const UChar unit = u'a';
      UCollationElements* const elements = ucol_openElements(lazy->Collator.get(), &unit, 1, &status);
      if (U_SUCCESS(status) && elements != nullptr) ucol_closeElements(elements);
    });
  } catch (const std::system_error&) {
    // No thread to be had: learnt when needed.
  }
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
  return static_cast<int>(ucol_strcoll(Collator(), a.data(), IcuLength(a.size()), b.data(),
                                       IcuLength(b.size())));
}

void TKeyCollation::AppendSortKey(std::u16string_view key, TPodBuffer<std::uint8_t>& out) const {
  // Most keys fit a small buffer on the stack; ICU says how much a longer one needs.
  std::uint8_t local[256];
  const int32_t needed = ucol_getSortKey(Collator(), key.data(), IcuLength(key.size()), local, sizeof local);
  if (needed <= 0) throw std::runtime_error("The collator could not build a sort key");
  const std::size_t size = static_cast<std::size_t>(needed);
  if (size <= sizeof local) {
    out.append(local, size);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + size);
  if (ucol_getSortKey(Collator(), key.data(), IcuLength(key.size()), out.data() + start, needed) != needed) {
    throw std::runtime_error("The collator could not build a sort key");
  }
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
