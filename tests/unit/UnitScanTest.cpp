// The search that most text is read by, done with each kind of vector the
// machine has, against the plain loop: every mark at every place around
// the vectors' edges, in UTF-8 bytes and UTF-16 units.

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UnitScan.h"

namespace {

namespace impl = citemesh::scan::impl;

struct TWay {
  const char* Name;
  friend void PrintTo(const TWay& w, std::ostream* os) { *os << w.Name; }
  bool (*Available)();
  const char* (*Bytes)(const char*, const char*);
  const char16_t* (*Units)(const char16_t*, const char16_t*);
};

class UnitScanTest : public ::testing::TestWithParam<TWay> {};

template <class TUnit>
void ExpectSameAsPlain(const TWay& way, const std::vector<TUnit>& marks, const std::vector<TUnit>& quiet) {
  auto find = [&](const TUnit* p, const TUnit* end) {
    if constexpr (sizeof(TUnit) == 1) return way.Bytes(p, end);
    else return way.Units(p, end);
  };
  std::mt19937 rng(5);
  for (std::size_t size = 0; size <= 160; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const TUnit mark : marks) {
        std::basic_string<TUnit> text(size, quiet[rng() % quiet.size()]);
        for (auto& u : text) u = quiet[rng() % quiet.size()];
        if (at < size) text[at] = mark;
        const TUnit* begin = text.data();
        const TUnit* end = text.data() + text.size();
        ASSERT_EQ(find(begin, end) - begin, impl::Plain(begin, end) - begin)
            << way.Name << " size " << size << " mark at " << at << " unit " << static_cast<unsigned>(mark);
      }
    }
  }
}

TEST_P(UnitScanTest, FindsWhatThePlainLoopFinds) {
  if (!GetParam().Available()) GTEST_SKIP() << GetParam().Name << " is not on this processor";
  ExpectSameAsPlain<char>(GetParam(), {'[', '\x80', '\xC3', '\xFF'}, {'a', ' ', '\n', ']', '\x7F', '\0', 'Z'});
  ExpectSameAsPlain<char16_t>(GetParam(), {u'[', 0x80, 0xFF, 0x100, 0x5B5B, 0x7FFF, 0x8000, 0xD800, 0xDFFF, 0xFFFF},
                              {u'a', u' ', u'\n', u']', 0x7F, 0, u'Z'});
}

INSTANTIATE_TEST_SUITE_P(Ways, UnitScanTest,
                         ::testing::Values(TWay{"Sse2", &impl::HasSse2, &impl::Sse2, &impl::Sse2},
                                           TWay{"Avx2", &impl::HasAvx2, &impl::Avx2, &impl::Avx2}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
