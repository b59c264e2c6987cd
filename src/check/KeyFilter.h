#pragma once

// Keys that are no citations, told by the user's patterns: page footers
// "[Page 12]", program code "[esp+4Ch]", grammar notation. ICU regular
// expressions, compiled once per check and matched against a whole key,
// brackets included, case-sensitively.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexMatcher;
class RegexPattern;
U_NAMESPACE_END

namespace citemesh {

// A pattern that does not compile, or that took too long on a key. what()
// names the pattern and the reason, for the user.
class EPatternError : public std::runtime_error {
 public:
  EPatternError(const std::string& message, std::u16string pattern);
  const std::u16string& Pattern() const noexcept { return Pattern_; }

 private:
  std::u16string Pattern_;
};

class TKeyFilter {
 public:
  // Throws EPatternError for a pattern that does not compile.
  explicit TKeyFilter(const std::vector<std::u16string>& patterns);
  ~TKeyFilter();
  TKeyFilter(const TKeyFilter&) = delete;
  TKeyFilter& operator=(const TKeyFilter&) = delete;

  // True when a pattern matches the whole key. Throws EPatternError when a
  // pattern runs past its time limit on the key, or when the matches of one
  // filter together run past theirs, which only a pattern that backtracks
  // without end does.
  bool Ignores(std::u16string_view key);

  // Time limits, in ICU's ticks of 10,000 matching steps (a tenth of a
  // millisecond or so). One match may take TimeLimit ticks, and one more
  // for every KeyUnitsPerTick characters of its key: ten steps a character
  // is far more than any pattern that reads a key once needs. All matches
  // together may take TotalTimeLimit ticks and as many more as the lengths
  // of the keys matched so far allow their own matches, so that the whole
  // check stays linear in its input: a match that stays under its own
  // limit costs nothing but time, and many of them would hold a window for
  // minutes.
  static constexpr int TimeLimit = 200;
  static constexpr std::size_t KeyUnitsPerTick = 1000;
  static constexpr std::int64_t TotalTimeLimit = 2000;

 private:
  static UBool CountTick(const void* self, int32_t ticks);

  std::vector<std::u16string> Patterns_;
  std::vector<std::unique_ptr<icu::RegexPattern>> Compiled_;
  std::vector<std::unique_ptr<icu::RegexMatcher>> Matchers_;  // one per pattern, reused for every key
  std::int64_t TicksUsed_ = 0;
  std::int64_t TicksAllowed_ = TotalTimeLimit;
};

}  // namespace citemesh
