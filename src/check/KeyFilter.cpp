/*
 * Tells whether a key is matched whole by one of a list of ICU regular expressions, and keeps that
 * work bounded in time. The constructor compiles the patterns and gives each a matcher, which
 * every later call to Ignores reuses. Two limits apply: ICU's own time limit on a single match,
 * and a tick count shared by all matchers, kept by CountTick and raised by Ignores with each key's
 * length. Failures leave as EPatternError, which carries the pattern along with the message.
 * Ignores changes the matchers and the counters, so one filter must not be used by two threads at
 * once.
 */
#include "KeyFilter.h"

#include <climits>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace citemesh {

namespace {

std::string Utf8(std::u16string_view text) {
  std::string out;
  icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

// A key as a message names it: a key can be a whole line of megabytes, and
// its start tells which one it is. Never cut inside a surrogate pair.
std::string ShownKey(std::u16string_view key) {
  constexpr std::size_t Shown = 60;
  if (key.size() <= Shown) return Utf8(key);
  std::size_t end = Shown;
  // With a high surrogate at index 59 the cut moves to 59, dropping the half pair.
  if (key[end - 1] >= 0xD800 && key[end - 1] <= 0xDBFF) --end;
  return Utf8(key.substr(0, end)) + "\u2026";
}

}  // namespace

EPatternError::EPatternError(const std::string& message, std::u16string pattern)
    : std::runtime_error(message), Pattern_(std::move(pattern)) {}

TKeyFilter::TKeyFilter(const std::vector<std::u16string>& patterns) : Patterns_(patterns) {
  for (const std::u16string& pattern : Patterns_) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::UnicodeString text(false, pattern.data(), static_cast<int32_t>(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, where, status));
    if (U_FAILURE(status) || !compiled) {
      std::string reason = u_errorName(status);
      // ICU's offset counts from 0, so offset 4 is reported as character 5.
      if (where.offset >= 0) reason += " at character " + std::to_string(where.offset + 1);
      throw EPatternError("The pattern \"" + Utf8(pattern) + "\" is not a regular expression: " + reason, pattern);
    }
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    // The matcher keeps this pointer, so the filter must stay at one address, as its deleted
    // copying ensures.
    if (U_SUCCESS(status) && matcher) matcher->setMatchCallback(&TKeyFilter::CountTick, this, status);
    if (U_SUCCESS(status) && matcher) matcher->setTimeLimit(TimeLimit, status);
    if (U_FAILURE(status)) {
      throw EPatternError("The pattern \"" + Utf8(pattern) + "\" cannot be bounded in time: " + u_errorName(status),
                          pattern);
    }
    // A matcher refers to its pattern, so the pattern must outlive it: Matchers_ is declared after
    // Compiled_ and is destroyed first.
    Compiled_.push_back(std::move(compiled));
    Matchers_.push_back(std::move(matcher));
  }
}

// Defined here, where the ICU classes are complete: the header only declares them, and unique_ptr
// needs the full type to delete.
TKeyFilter::~TKeyFilter() = default;

UBool TKeyFilter::CountTick(const void* self, int32_t /*ticks*/) {
  auto* filter = static_cast<TKeyFilter*>(const_cast<void*>(self));
  // Returning false makes ICU stop the match with U_REGEX_STOPPED_BY_CALLER. With 2000 ticks
  // allowed, the 2001st stops it.
  return ++filter->TicksUsed_ <= filter->TicksAllowed_;
}

bool TKeyFilter::Ignores(std::u16string_view key) {
  if (key.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("key too long for a pattern");
  // Read in place: the string aliases the key without copying it.
  const icu::UnicodeString text(false, key.data(), static_cast<int32_t>(key.size()));
  // Rounded down: a key of 2,500 units adds 2 ticks, for a limit of 202 a match, and one under
  // 1,000 adds none.
  const auto keyTicks = static_cast<int32_t>(key.size() / KeyUnitsPerTick);
  // Added once a key, not once a pattern, so further patterns share the same allowance.
  TicksAllowed_ += keyTicks;
  for (std::size_t k = 0; k < Matchers_.size(); ++k) {
    UErrorCode status = U_ZERO_ERROR;
    Matchers_[k]->setTimeLimit(TimeLimit + keyTicks, status);
    // The matcher refers to text, which ends with this call, so it must be reset before each
    // match.
    Matchers_[k]->reset(text);
    const bool matches = Matchers_[k]->matches(status);
    if (status == U_REGEX_TIME_OUT) {
      throw EPatternError("The pattern \"" + Utf8(Patterns_[k]) + "\" took too long on the key " + ShownKey(key) +
                              ": make it simpler",
                          Patterns_[k]);
    }
    // ICU's own bound on the memory one match may take.
    if (status == U_REGEX_STACK_OVERFLOW) {
      throw EPatternError("The pattern \"" + Utf8(Patterns_[k]) + "\" needs too much memory on the key " +
                              ShownKey(key) + ": make it simpler",
                          Patterns_[k]);
    }
    if (status == U_REGEX_STOPPED_BY_CALLER) {
      throw EPatternError("The pattern \"" + Utf8(Patterns_[k]) +
                              "\" took too long on the keys of this document: make it simpler",
                          Patterns_[k]);
    }
    if (U_FAILURE(status)) {
      throw EPatternError("The pattern \"" + Utf8(Patterns_[k]) + "\" failed on the key " + ShownKey(key) + ": " +
                              u_errorName(status),
                          Patterns_[k]);
    }
    if (matches) return true;
  }
  return false;
}

}  // namespace citemesh
