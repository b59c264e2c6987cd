#pragma once

// Keys that are no citations, told by the user's patterns: page footers
// "[Page 12]", program code "[esp+4Ch]", grammar notation. ICU regular
// expressions, compiled once per check and matched against a whole key,
// brackets included, case-sensitively.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

  bool Empty() const noexcept { return Matchers_.empty(); }
  // True when a pattern matches the whole key. Throws EPatternError when a
  // pattern runs past its time limit on the key, which only a pattern that
  // backtracks without end does.
  bool Ignores(std::u16string_view key);

  // How long one match may run, in ICU's matching steps (each about a
  // millisecond's worth of work or less).
  static constexpr int TimeLimit = 200;

 private:
  std::vector<std::u16string> Patterns_;
  std::vector<std::unique_ptr<icu::RegexPattern>> Compiled_;
  std::vector<std::unique_ptr<icu::RegexMatcher>> Matchers_;  // one per pattern, reused for every key
};

}  // namespace citemesh
