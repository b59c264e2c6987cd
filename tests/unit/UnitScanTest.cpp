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
                           "\xED\xA0\x80", "\xC0\xAF", "\xFF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",
                           "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\xC3\xA9\xBF"},
                          {"a", " ", "\n", "]", "\x7F", "\0"s, "\xC3\xA9", "\xE2\x80\xA8"});
  ExpectSameAsPlain<char16_t>(GetParam(),
                              {u"[", u"\u00E9", u"\U0001F600", u"\xD800", u"\xDC00", u"\xD83D\xD83D", u"\xFFFF"},
                              {u"a", u" ", u"\n", u"]", u"\u4E2D", u"\U0001F600", u"\u2028", u"\u5B5B"});
}

// Every lead byte with every second byte, and the third and fourth bytes
// where UTF-8's ranges turn, set across the edge of a vector's halves, of a
// vector and of a chunk: whatever checks whole vectors must find each wrong
// sequence where the plain loop does, and let every right one pass.
TEST_P(UnitScanTest, ChecksEverySequenceAsThePlainLoopDoes) {
  if (!GetParam().Available()) GTEST_SKIP() << GetParam().Name << " is not on this processor";
  const unsigned char turns[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xF0};
  for (const std::size_t at : {std::size_t{14}, std::size_t{30}, std::size_t{62}, std::size_t{126}}) {
    std::string text(192, 'a');
    text[5] = '\xC3';  // a valid letter before, so that no chunk is ASCII alone
    text[6] = '\xA9';
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      for (unsigned second = 0; second <= 0xFF; ++second) {
        for (const unsigned char third : turns) {
          for (const unsigned char fourth : turns) {
            text[at] = static_cast<char>(lead);
            text[at + 1] = static_cast<char>(second);
            text[at + 2] = static_cast<char>(third);
            text[at + 3] = static_cast<char>(fourth);
            const char* begin = text.data();
            const char* end = begin + text.size();
            const auto expected = scan::impl::Plain(begin, end);
            const auto actual = GetParam().Bytes(begin, end);
            ASSERT_EQ(actual.Invalid == nullptr ? -1 : actual.Invalid - begin,
                      expected.Invalid == nullptr ? -1 : expected.Invalid - begin)
                << GetParam().Name << " at " << at << std::hex << ": " << lead << " " << second << " " << +third << " "
                << +fourth;
            ASSERT_EQ(actual.At - begin, expected.At - begin);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, UnitScanTest,
                         ::testing::Values(TWay{"Sse2", &scan::impl::HasSse2, &scan::impl::Sse2, &scan::impl::Sse2},
                                           TWay{"Avx2", &scan::impl::HasAvx2, &scan::impl::Avx2, &scan::impl::Avx2}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
