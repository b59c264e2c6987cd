/*
 * Runs the document check on small inputs and compares, for each finding, its report line and the
 * places in the input it points to. Each case carries an input and its expected findings; one
 * parameterized test checks that input and walks the findings by index. Offsets and lengths count
 * UTF-16 units of the text before any control is dropped.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "U_Citemesh.h"

namespace citemesh {
// Stands in the namespace of TPlace so that GoogleTest finds it by argument-dependent lookup, also
// for places inside a vector.
void PrintTo(const TPlace& p, std::ostream* os) {
  *os << "{offset " << p.Offset << ", length " << p.Length << ", " << p.Line << ":" << p.Column << "}";
}
}  // namespace citemesh

namespace {

using citemesh::TPlace;
using namespace std::string_literals;

struct ExpectedFinding {
  std::u16string Line;
  // Compared as a whole vector, so the order of the places counts too.
  std::vector<TPlace> Places;
};

struct LocateCase {
  const char* Name;
  friend void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Input;
  std::vector<ExpectedFinding> Findings;
};

class LocationsTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocationsTest, FindsEveryPlaceInTheInputAsGiven) {
  const std::u16string& input = GetParam().Input;
  const citemesh::TKeyCollation collation("en_US");
  const citemesh::TCheckResult located = citemesh::CheckDocument(input, collation, true);
  const citemesh::TReport report = citemesh::ReportLines(located);
  // Asking for places must not change the report's lines.
  EXPECT_EQ(report, citemesh::RunCheck(input, collation));
  // Stops the test on a mismatch, as the loop indexes the expected findings by the same f.
  ASSERT_EQ(located.FindingCount(), GetParam().Findings.size());
  for (std::size_t f = 0; f < located.FindingCount(); ++f) {
    const auto& expected = GetParam().Findings[f];
    const std::vector<TPlace> places(located.Places(f).begin(), located.Places(f).end());
    ASSERT_LT(citemesh::ReportLineOfFinding(f), report.size());
    EXPECT_EQ(report[citemesh::ReportLineOfFinding(f)], expected.Line);
    EXPECT_EQ(places, expected.Places) << "finding " << f;
    // Every place covers a bracket group of the input as given.
    for (const TPlace& p : places) {
      // Must hold before the two reads of the input below.
      ASSERT_LE(p.Offset + p.Length, input.size());
      EXPECT_EQ(input[p.Offset], u'[');
      EXPECT_EQ(input[p.Offset + p.Length - 1], u']');
    }
  }
}

// Places read offset, length, line, column: offsets start at 0, lines and columns at 1, and
// columns count UTF-8 bytes. In ColumnsCountUtf8Bytes two characters of two units and four bytes
// each, then a space, put the bracket at offset 2 + 2 + 1 = 5 and column 4 + 4 + 1 + 1 = 10. Names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationsTest,
    ::testing::Values(
        LocateCase{"AllMatchingHasNoFindings", u"x [1]\n[1] A\n", {}},
        LocateCase{"EveryCitationOfAMissingKey",
                   u"see [3] and [1]\r\nagain [3].\r\n[1] A\r\n",
                   {{u"[3] - Missing in the references list", {{4, 3, 1, 5}, {23, 3, 2, 7}}}}},
        // Editors start a line at LF only: the other line breaks of the check
        // are bytes of the line (1 + 3 + 1 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 2).
        LocateCase{"OnlyLfStartsALine",
                   u"a\r\n\r\nb\u2028c\u0085d\ve\ff\rx [9]",
                   {{u"[9] - Missing in the references list", {{17, 3, 3, 16}}}}},
        LocateCase{"DroppedControlsKeepOriginalOffsets",
                   u"\t\tsee\x01 [1\x02" u"2]\n[12] A\n"s,
                   {}},
        LocateCase{"DroppedControlInsideKeyIsInsideThePlace",
                   u"\tsee [a\x01" u"b]\n"s,
                   {{u"[ab] - Missing in the references list", {{5, 5, 1, 6}}}}},
        LocateCase{"ColumnsCountUtf8Bytes",
                   u"\U0001F600\U0001D400 [k]",
                   {{u"[k] - Missing in the references list", {{5, 3, 1, 10}}}}},
        LocateCase{"CollationEqualSpellingsAreOneFinding",
                   u"x [Caf\u00E9] y [Cafe\u0301]\n",
                   {{u"[Caf\u00E9] - Missing in the references list", {{2, 6, 1, 3}, {11, 7, 1, 13}}}}},
        LocateCase{"DuplicatedUncitedEntryBelongsToBothFindings",
                   u"  [7] A\n[7] B\n",
                   {{u"[7] - Duplicated reference", {{2, 3, 1, 3}, {8, 3, 2, 1}}},
                    {u"[7] - Missing in the main document", {{2, 3, 1, 3}, {8, 3, 2, 1}}}}},
        LocateCase{"NoBreakSpaceBeforeEntryIsTrimmedAsSpace",
                   u"\u00A0[5] A\n",
                   {{u"[5] - Missing in the main document", {{1, 3, 1, 3}}}}}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
