// The real check against the plain model on seeded random documents drawn
// from an alphabet that stresses every rule: brackets, every line-break and
// space character, controls, surrogate pairs, and keys that differ only in
// case or collate equal while spelled differently.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceModel.h"
#include "U_Citemesh.h"

namespace {

const std::vector<std::u16string>& Pieces() {
  static const std::vector<std::u16string> pieces = {
      u"[", u"[", u"[", u"]", u"]", u"]", u"[1]", u"[2]", u"[10]", u"[9]", u"[a]", u"[A]", u"[b]", u"[B]",
      u"[Smith 2010]", u"[smith 2010]", u"[1, 2]", u"[ ]", u"[]", u"x", u"y", u"Z", u"1", u"2", u" ",
      u"\u00A0", u"\u2003", u"\u3000", u"\u1680", u"\t", u"\n", u"\r", u"\r\n", u"\v", u"\f", u"\u0085",
      u"\u2028", u"\u2029", u"\0", u"\x1B", u"\x7F", u"\u0080", u"\u009F", u"\U0001F600", u"\U0001D400",
      u"\u00E9", u"e\u0301", u"\u00AD", u"ch", u"h", u"\u010D", u"\u0416", u"\u4E2D",
  };
  return pieces;
}

std::u16string RandomDocument(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, Pieces().size() - 1);
  std::uniform_int_distribution<int> length(0, 120);
  std::u16string doc;
  const int n = length(rng);
  for (int k = 0; k < n; ++k) doc += Pieces()[pick(rng)];
  // Now and then a lone surrogate, which must stop both at the same index.
  if (std::uniform_int_distribution<int>(0, 19)(rng) == 0) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, doc.size())(rng);
    const bool high = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
    doc.insert(at, 1, high ? u'\xD83D' : u'\xDE00');
  }
  return doc;
}

struct DifferentialCase {
  const char* Locale;
  unsigned Seed;
};

class DifferentialTest : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(DifferentialTest, ReportsMatchThePlainModel) {
  const citemesh::TKeyCollation collation(GetParam().Locale);
  std::mt19937 rng(GetParam().Seed);
  for (int round = 0; round < 1500; ++round) {
    const std::u16string doc = RandomDocument(rng);
    citemesh::TReport expected;
    citemesh::TReport actual;
    std::string expectedError;
    std::string actualError;
    try {
      expected = model::RunCheck(doc, collation);
    } catch (const citemesh::ESurrogateError& e) {
      expectedError = e.what();
    }
    try {
      actual = citemesh::RunCheck(doc, collation);
    } catch (const citemesh::ESurrogateError& e) {
      actualError = e.what();
    }
    ASSERT_EQ(actual, expected) << "round " << round;
    ASSERT_EQ(actualError, expectedError) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest,
                         ::testing::Values(DifferentialCase{"", 1}, DifferentialCase{"en_US", 2},
                                           DifferentialCase{"cs_CZ", 3}, DifferentialCase{"de_DE", 4}),
                         [](const auto& row) {
                           return std::string(*row.param.Locale ? row.param.Locale : "root") + "_seed" +
                                  std::to_string(row.param.Seed);
                         });

}  // namespace
