// The search that most text is read by, done with each kind of vector the
// machine has, against the plain loop: every mark at every place around
// the vectors' edges, in UTF-8 bytes and UTF-16 units, with text that is
// valid and text that is not.

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UnitScan.h"

namespace {

namespace scan = citemesh::scan;

struct TWay {
  const char* Name;
  friend void PrintTo(const TWay& w, std::ostream* os) { *os << w.Name; }
  bool (*Available)();
  scan::TFound<char> (*Bytes)(const char*, const char*);
  scan::TFound<char16_t> (*Units)(const char16_t*, const char16_t*);
};

class UnitScanTest : public ::testing::TestWithParam<TWay> {};

// Texts of every length up to a few vectors, of quiet units with one mark
// placed at every position in turn.
template <class TUnit>
void ExpectSameAsPlain(const TWay& way, const std::vector<std::basic_string<TUnit>>& marks,
                       const std::vector<std::basic_string<TUnit>>& quiet) {
  auto find = [&](const TUnit* p, const TUnit* end) {
    if constexpr (sizeof(TUnit) == 1) return way.Bytes(p, end);
    else return way.Units(p, end);
  };
  std::mt19937 rng(5);
  for (std::size_t size = 0; size <= 150; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const auto& mark : marks) {
        std::basic_string<TUnit> text;
        while (text.size() < at) text += quiet[rng() % quiet.size()];
        text += mark;
        while (text.size() < size) text += quiet[rng() % quiet.size()];
        const TUnit* begin = text.data();
        const TUnit* end = text.data() + text.size();
        const auto expected = scan::impl::Plain(begin, end);
        const auto actual = find(begin, end);
        ASSERT_EQ(actual.Invalid == nullptr, expected.Invalid == nullptr) << way.Name << " size " << size << " at " << at;
        if (expected.Invalid != nullptr) {
          ASSERT_EQ(actual.Invalid - begin, expected.Invalid - begin) << way.Name << " size " << size << " at " << at;
        } else {
          ASSERT_EQ(actual.At - begin, expected.At - begin) << way.Name << " size " << size << " at " << at;
        }
      }
    }
  }
}

TEST_P(UnitScanTest, FindsAndChecksWhatThePlainLoopDoes) {
  if (!GetParam().Available()) GTEST_SKIP() << GetParam().Name << " is not on this processor";
  using namespace std::string_literals;
  ExpectSameAsPlain<char>(GetParam(),
                          {"[", "\xC3\xA9", "\xE4\xB8\xAD[", "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE4\xB8",
                           "\xED\xA0\x80", "\xC0\xAF", "\xFF"},
                          {"a", " ", "\n", "]", "\x7F", "\0"s, "\xC3\xA9", "\xE2\x80\xA8"});
  ExpectSameAsPlain<char16_t>(GetParam(),
                              {u"[", u"\u00E9", u"\U0001F600", u"\xD800", u"\xDC00", u"\xD83D\xD83D", u"\xFFFF"},
                              {u"a", u" ", u"\n", u"]", u"\u4E2D", u"\U0001F600", u"\u2028", u"\u5B5B"});
}

INSTANTIATE_TEST_SUITE_P(Ways, UnitScanTest,
                         ::testing::Values(TWay{"Sse2", &scan::impl::HasSse2, &scan::impl::Sse2, &scan::impl::Sse2},
                                           TWay{"Avx2", &scan::impl::HasAvx2, &scan::impl::Avx2, &scan::impl::Avx2}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
