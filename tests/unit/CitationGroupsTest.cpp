// Grouped citations cut into keys, and keys that are no citations left out:
// what splitting makes of one key, in the check and in the plain model, and
// whole reports with each option on, both and neither.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceModel.h"
#include "ExpectedReports.h"
#include "U_Citemesh.h"

namespace {

using citemesh::TReport;
using Keys = std::vector<std::u16string>;

struct SplitCase {
  const char* Name;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Key;
  Keys Expected;
};

class SplitCitationTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCitationTest, YieldsTheKeysOfTheGroup) {
  std::u16string scratch;
  Keys actual;
  citemesh::SplitCitation(GetParam().Key, scratch, [&](std::u16string_view key) { actual.emplace_back(key); });
  EXPECT_EQ(actual, GetParam().Expected);
  // The plain model, written apart, agrees.
  EXPECT_EQ(model::SplitGroup(GetParam().Key), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCitationTest,
    ::testing::Values(
        SplitCase{"TwoNumbers", u"[1, 2]", {u"[1]", u"[2]"}},
        SplitCase{"EnDashRange", u"[4\u20136]", {u"[4]", u"[5]", u"[6]"}},
        SplitCase{"NumbersAndRange", u"[1, 3-5, 9]", {u"[1]", u"[3]", u"[4]", u"[5]", u"[9]"}},
        SplitCase{"AuthorYearList", u"[Smith 2010; Doe 2011]", {u"[Smith 2010]", u"[Doe 2011]"}},
        SplitCase{"CommaInAuthorYearStays", u"[Smith, 2010]", {u"[Smith, 2010]"}},
        SplitCase{"BackwardsRangeStays", u"[5-3]", {u"[5-3]"}},
        SplitCase{"EqualEndsStay", u"[5-5]", {u"[5-5]"}},
        SplitCase{"SpacesAroundDash", u"[7 -  9]", {u"[7]", u"[8]", u"[9]"}},
        SplitCase{"RangeInsideSpaces", u"[ 4-6 ]", {u"[4]", u"[5]", u"[6]"}},
        SplitCase{"LoneNumberStaysUntrimmed", u"[ 12 ]", {u"[ 12 ]"}},
        SplitCase{"NineHundredNinetyNineApart", u"[1-1000]",
                  [] {
                    Keys k;
                    for (int n = 1; n <= 1000; ++n) k.push_back(u"[" + citemesh::FormatDecimal(n) + u"]");
                    return k;
                  }()},
        SplitCase{"ThousandApartStays", u"[1-1001]", {u"[1-1001]"}},
        SplitCase{"HugeRangeStays", u"[1-999999999]", {u"[1-999999999]"}},
        SplitCase{"LeadingZerosInRangeAreDropped", u"[007-009]", {u"[7]", u"[8]", u"[9]"}},
        SplitCase{"LeadingZerosOfANumberStay", u"[1, 007]", {u"[1]", u"[007]"}},
        SplitCase{"RangeOverAPowerOfTen", u"[98-101]", {u"[98]", u"[99]", u"[100]", u"[101]"}},
        SplitCase{"NumbersBeyondSixtyFourBits", u"[123456789012345678901234567890-123456789012345678901234567891]",
                  {u"[123456789012345678901234567890]", u"[123456789012345678901234567891]"}},
        SplitCase{"NonAsciiDigitsAreNoNumbers", u"[\u0661, \u0662]", {u"[\u0661, \u0662]"}},
        SplitCase{"FullwidthDigitsAreNoNumbers", u"[\uFF11-\uFF13]", {u"[\uFF11-\uFF13]"}},
        SplitCase{"EmptyCommaPieceStopsTheCut", u"[1,,2]", {u"[1,,2]"}},
        SplitCase{"TrailingCommaStopsTheCut", u"[12,]", {u"[12,]"}},
        SplitCase{"EmptySemicolonPartsAreDropped", u"[1; ; 2;]", {u"[1]", u"[2]"}},
        SplitCase{"OnlySemicolonsYieldNothing", u"[;]", {}},
        SplitCase{"NumericPartOfAList", u"[Doe 2011; 3, 4-5]", {u"[Doe 2011]", u"[3]", u"[4]", u"[5]"}},
        SplitCase{"MixedPartStaysWholeButTrimmed", u"[ Smith, 2010 ;Doe]", {u"[Smith, 2010]", u"[Doe]"}},
        SplitCase{"PlainKeyStays", u"[Smith 2010]", {u"[Smith 2010]"}},
        SplitCase{"HyphenatedWordStays", u"[Smith-Jones]", {u"[Smith-Jones]"}}),
    [](const auto& row) { return std::string(row.param.Name); });

struct OptionsCase {
  const char* Name;
  friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.Name; }
  bool Split;
  std::vector<std::u16string> Ignore;
  TReport Expected;
};

using expected::Counts;
using expected::With;

// A numeric paper with a page footer: the groups cite every entry but [3].
const std::u16string Paper =
    u"As shown [1, 2] and [4\u20136], see also [Page 7].\r\n"
    u"\r\n"
    u"References\r\n"
    u"[1] A.\r\n[2] B.\r\n[3] C.\r\n[4] D.\r\n[5] E.\r\n[6] F.\r\n"
    u"[Page 7]\r\n";

const std::u16string PageFooter = citemesh::PageFooterPattern;

class OptionsReportTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsReportTest, ReportsWithTheOptionsAsTheModelDoes) {
  citemesh::TCheckOptions options;
  options.SplitGroups = GetParam().Split;
  options.IgnorePatterns = GetParam().Ignore;
  const citemesh::TKeyCollation collation("en_US");
  const TReport actual = citemesh::RunCheck(Paper, collation, options);
  EXPECT_EQ(actual, GetParam().Expected);
  EXPECT_EQ(model::RunCheck(Paper, collation, options), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsReportTest,
    ::testing::Values(
        OptionsCase{"Neither", false, {},
                    With(Counts(7, 3, 0, 8),
                         {u"[1, 2] - Missing in the references list", u"[1] - Missing in the main document",
                          u"[2] - Missing in the main document", u"[3] - Missing in the main document",
                          u"[4\u20136] - Missing in the references list", u"[4] - Missing in the main document",
                          u"[5] - Missing in the main document", u"[6] - Missing in the main document", u""})},
        // Each number a group stands for is a citation of its own.
        OptionsCase{"SplitGroups", true, {},
                    With(Counts(7, 6, 0, 1), {u"[3] - Missing in the main document", u""})},
        // Left out on both sides: neither counted nor reported.
        OptionsCase{"IgnorePageFooters", false, {PageFooter},
                    With(Counts(6, 2, 0, 8),
                         {u"[1, 2] - Missing in the references list", u"[1] - Missing in the main document",
                          u"[2] - Missing in the main document", u"[3] - Missing in the main document",
                          u"[4\u20136] - Missing in the references list", u"[4] - Missing in the main document",
                          u"[5] - Missing in the main document", u"[6] - Missing in the main document", u""})},
        OptionsCase{"Both", true, {PageFooter, u"\\[[A-Z][a-z]+\\]"},
                    With(Counts(6, 5, 0, 1), {u"[3] - Missing in the main document", u""})},
        // Patterns apply to the keys splitting yields: [5] is no citation,
        // and no entry either.
        OptionsCase{"PatternOnASplitKey", true, {u"\\[5\\]"},
                    With(Counts(6, 5, 0, 1), {u"[3] - Missing in the main document", u""})}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(IgnorePatterns, ABadPatternIsAClearErrorNamingIt) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[Page [0-9]+\\]", u"[unclosed"};
  try {
    citemesh::RunCheck(Paper, citemesh::TKeyCollation(""), options);
    FAIL() << "expected a pattern error";
  } catch (const citemesh::EPatternError& e) {
    EXPECT_EQ(e.Pattern(), u"[unclosed");
    EXPECT_NE(std::string(e.what()).find("\"[unclosed\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("U_REGEX_"), std::string::npos) << e.what();
  }
}

TEST(IgnorePatterns, APatternThatBacktracksWithoutEndStopsWithAnError) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[(a+)+\\]"};
  const std::u16string doc = u"x [" + std::u16string(64, u'a') + u"b]\r\n";
  try {
    citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options);
    FAIL() << "expected the time limit to stop the match";
  } catch (const citemesh::EPatternError& e) {
    EXPECT_NE(std::string(e.what()).find("took too long"), std::string::npos) << e.what();
  }
}

// The bound on a match grows with the key: a pattern that reads a key once
// is never stopped, however long the key. This one steps back over the
// whole key before it gives up on it.
TEST(IgnorePatterns, ASimplePatternReadsAKeyOfMillionsOfCharacters) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[[A-Za-z ,.]+ [0-9]{4}\\]"};
  const std::u16string doc = u"x [" + std::u16string(3'000'000, u'a') + u"] and [Smith 2010]\r\n[1] A\r\n";
  const TReport report = citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options);
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[1], u"The number of citations from the main document: 1");
}

// ICU bounds the memory a match may take as well.
TEST(IgnorePatterns, APatternThatNeedsTooMuchMemorySaysSo) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[a*\\]"};
  const std::u16string doc = u"x [" + std::u16string(3'000'000, u'a') + u"]\r\n";
  try {
    citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options);
    FAIL() << "expected ICU's memory bound to stop the match";
  } catch (const citemesh::EPatternError& e) {
    EXPECT_NE(std::string(e.what()).find("\"\\[a*\\]\" needs too much memory on the key [aaa"), std::string::npos)
        << std::string(e.what()).substr(0, 300);
  }
}

// Each key stays under the bound of one match, yet together they would
// hold the check for as long as there are keys: the whole check has a
// bound too. The steps ICU counts are the same on every machine.
TEST(IgnorePatterns, ManyKeysEachNearTheBoundStopTheCheckWithAnError) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[(a+)+\\]"};
  std::u16string doc;
  for (int k = 0; k < 400; ++k) {
    const std::u16string number(1, static_cast<char16_t>(u'A' + k % 26));
    doc += u"x [" + std::u16string(17, u'a') + u"!" + number + std::u16string(static_cast<std::size_t>(k / 26), u'z') +
           u"]\r\n";
  }
  try {
    citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options);
    FAIL() << "expected the bound on the whole check to stop it";
  } catch (const citemesh::EPatternError& e) {
    EXPECT_EQ(e.Pattern(), u"\\[(a+)+\\]");
    EXPECT_NE(std::string(e.what()).find("took too long"), std::string::npos) << e.what();
  }
}

// The message names the key, but a key may be a whole line of megabytes:
// it is shortened, so the message stays one readable line.
TEST(IgnorePatterns, TheMessageShortensALongKey) {
  citemesh::TCheckOptions options;
  options.IgnorePatterns = {u"\\[(a+)+\\]"};
  const std::u16string doc = u"x [" + std::u16string(100'000, u'a') + u"b]\r\n";
  try {
    citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options);
    FAIL() << "expected the time limit to stop the match";
  } catch (const citemesh::EPatternError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("\"\\[(a+)+\\]\" took too long on the key [aaaa"), std::string::npos) << message;
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
  }
}

// Splitting yields at most a stated number of keys: a wall of the widest
// ranges stops with a clear error instead of filling memory.
TEST(SplitGroups, AWallOfWideRangesStopsAtTheLimit) {
  std::u16string doc;
  for (std::size_t k = 0; k < citemesh::SplitKeysLimit / 1000 + 1; ++k) doc += u"[1-1000]";
  doc = u"x " + doc;
  citemesh::TCheckOptions options;
  options.SplitGroups = true;
  EXPECT_THROW(citemesh::RunCheck(doc, citemesh::TKeyCollation(""), options), citemesh::ESplitLimitError);
}

// A group's keys are found at the group: once per finding, however often
// the group names the key.
TEST(SplitGroups, PlacesAreTheGroupsTheKeysCameFrom) {
  const std::u16string doc = u"see [1, 1, 3] and [2]\n[2] B\n";
  citemesh::TCheckOptions options;
  options.SplitGroups = true;
  const citemesh::TCheckResult result = citemesh::CheckDocument(doc, citemesh::TKeyCollation(""), true, options);
  ASSERT_EQ(result.FindingCount(), 2u);
  EXPECT_EQ(result.Key(0), u"[1]");
  EXPECT_EQ(result.Key(1), u"[3]");
  for (std::size_t f = 0; f < 2; ++f) {
    ASSERT_EQ(result.Places(f).size(), 1u) << f;
    EXPECT_EQ(result.Places(f)[0].Offset, 4u);
    EXPECT_EQ(result.Places(f)[0].Length, 9u);
  }
  EXPECT_EQ(result.Counts().Citations, 4);
}

}  // namespace
