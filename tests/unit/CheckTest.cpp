#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "QorUtils.h"
#include "ExpectedReports.h"
#include "CheckRun.h"
#include "PodBuffer.h"
#include "U_Citemesh.h"

namespace {

using citemesh::TReport;
using namespace std::string_literals;

// Test failures print UTF-16 as numbers; narrow to something readable.
std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    else out += "<U+" + std::to_string(static_cast<unsigned>(c)) + ">";
  }
  return out;
}

const citemesh::TKeyCollation& Root() {
  static const citemesh::TKeyCollation collation("");
  return collation;
}

// ---- Character classes and line helpers -------------------------------------

TEST(LineHelpers, LineBreakClassIsExactlyTheSevenCharacters) {
  std::vector<char32_t> breaks;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (qor::IsLineBreakChar(c)) breaks.push_back(c);
  }
  EXPECT_EQ(breaks, (std::vector<char32_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}));
}

TEST(LineHelpers, AppendLineEndsEveryLineWithCrLf) {
  std::u16string text;
  qor::AppendLine(text, u"a");
  qor::AppendLine(text, u"");
  qor::AppendLine(text, u"b c");
  EXPECT_EQ(text, u"a\r\n\r\nb c\r\n");
}

TEST(LineHelpers, TrimRemovesOnlyCharactersUpToSpace) {
  EXPECT_EQ(qor::Trim(u"\x01\t  [3] Smith, J. \r\n"), u"[3] Smith, J.");
  EXPECT_EQ(qor::Trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");
  EXPECT_EQ(qor::Trim(u" \t "), u"");
}

// ---- NormalizeText -----------------------------------------------------------

struct NormalizeCase {
  const char* Name;
  friend void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Input;
  std::u16string Expected;
};

class NormalizeTextTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTextTest, ProducesExpectedText) {
  const std::u16string actual = citemesh::NormalizeText(GetParam().Input);
  EXPECT_EQ(actual, GetParam().Expected) << Narrow(actual);
  EXPECT_LE(actual.size(), GetParam().Input.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTextTest,
    ::testing::Values(
        NormalizeCase{"TabIsDropped", u"[1]\tSmith", u"[1]Smith"},
        NormalizeCase{"C0AndC1ControlsVanish", u"a\0b\x1B" u"c\x7F" u"d\u0080e\u009Ff"s, u"abcdef"},
        NormalizeCase{"EveryLineBreakBecomesCr", u"a\nb\vc\fd\re\u0085f\u2028g\u2029h", u"a\rb\rc\rd\re\rf\rg\rh"},
        NormalizeCase{"CrLfBecomesTwoCrs", u"a\r\nb", u"a\r\rb"},
        NormalizeCase{"NoBreakSpaceBecomesSpace", u"A\u00A0B", u"A B"},
        NormalizeCase{"WideSpacesBecomeSpace", u"a\u1680b\u2000c\u200Ad\u202Fe\u205Ff\u3000g", u"a b c d e f g"},
        NormalizeCase{"OtherLatin1IsCopied", u"\u00A1\u00AD\u00FF", u"\u00A1\u00AD\u00FF"},
        NormalizeCase{"FormatCharactersAreNotSpaces", u"a\u200Bb\uFEFFc", u"a\u200Bb\uFEFFc"},
        NormalizeCase{"SupplementaryCharactersPassUnchanged", u"[\U0001F600]\U0001D400", u"[\U0001F600]\U0001D400"},
        NormalizeCase{"EmptyStaysEmpty", u"", u""}),
    [](const auto& row) { return std::string(row.param.Name); });

struct SurrogateCase {
  const char* Name;
  friend void PrintTo(const SurrogateCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Input;
  std::string Message;
};

class SurrogateErrorTest : public ::testing::TestWithParam<SurrogateCase> {};

TEST_P(SurrogateErrorTest, StopsWithOneBasedIndex) {
  try {
    citemesh::RunCheck(GetParam().Input, Root());
    FAIL() << "expected an unpaired-surrogate error";
  } catch (const citemesh::ESurrogateError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurrogateErrorTest,
    ::testing::Values(
        SurrogateCase{"HighAtEnd", u"ab\xD83D",
                      "High surrogate char without a following low surrogate char at index: 3. "
                      "Check that the string is encoded properly"},
        SurrogateCase{"HighBeforeLetter", u"[1]\xD83Dx",
                      "High surrogate char without a following low surrogate char at index: 4. "
                      "Check that the string is encoded properly"},
        SurrogateCase{"LoneLowAfterPair", u"\U0001F600\xDE00",
                      "Low surrogate char without a preceding high surrogate char at index: 3. "
                      "Check that the string is encoded properly"},
        SurrogateCase{"LowFirst", u"\xDE00\xD83D",
                      "Low surrogate char without a preceding high surrogate char at index: 1. "
                      "Check that the string is encoded properly"},
        // A tab before it is dropped, but the index counts the input as pasted.
        SurrogateCase{"IndexCountsDroppedCharacters", u"\t\t\xDC00",
                      "Low surrogate char without a preceding high surrogate char at index: 3. "
                      "Check that the string is encoded properly"}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- SplitDocument -----------------------------------------------------------

struct SplitCase {
  const char* Name;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Input;  // normalised before splitting
  std::u16string Main;
  std::u16string References;
};

class SplitDocumentTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitDocumentTest, RoutesTrimmedLines) {
  std::u16string mainDoc = u"left over";
  std::u16string references = u"left over";
  citemesh::SplitDocument(citemesh::NormalizeText(GetParam().Input), mainDoc, references);
  EXPECT_EQ(mainDoc, GetParam().Main) << Narrow(mainDoc);
  EXPECT_EQ(references, GetParam().References) << Narrow(references);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitDocumentTest,
    ::testing::Values(
        SplitCase{"EmptyInput", u"", u"", u""},
        SplitCase{"OnlyBlanks", u" \t\r\n \u00A0\n\n\t", u"", u""},
        SplitCase{"EntryIsTrimmed", u"   [3] Smith, J.  ", u"", u"[3] Smith, J.\r\n"},
        SplitCase{"ParagraphStartingWithCitationIsAnEntry", u"[4] showed that x\r\nText [4].",
                  u"Text [4].\r\n", u"[4] showed that x\r\n"},
        SplitCase{"EdgeNoBreakSpaceIsTrimmed", u"\u00A0text\u00A0", u"text\r\n", u""},
        SplitCase{"AllLineBreaksSplit", u"a\u2028b\u2029[c]\u0085d\ve\ff", u"a\r\nb\r\nd\r\ne\r\nf\r\n",
                  u"[c]\r\n"},
        SplitCase{"LoneBracketIsAnEntry", u"[", u"", u"[\r\n"},
        SplitCase{"LinesAfterTheListStayMain", u"[1] A\r\nAppendix [1]", u"Appendix [1]\r\n", u"[1] A\r\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- ExtractBracketKey -------------------------------------------------------

struct ExtractCase {
  const char* Name;
  friend void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Line;
  std::size_t Pos;
  std::u16string Key;
  std::size_t PosAfter;
};

class ExtractBracketKeyTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractBracketKeyTest, ReadsKeyAndAdvances) {
  std::size_t pos = GetParam().Pos;
  const std::u16string_view key = citemesh::ExtractBracketKey(GetParam().Line, pos);
  EXPECT_EQ(key, GetParam().Key) << Narrow(key);
  EXPECT_EQ(pos, GetParam().PosAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractBracketKeyTest,
    ::testing::Values(
        ExtractCase{"SimpleKey", u"[12] x", 0, u"[12]", 4},
        ExtractCase{"KeyInsideLine", u"see [a] b", 4, u"[a]", 7},
        ExtractCase{"NotABracket", u"x[1]", 0, u"", 1},
        ExtractCase{"EmptyBracketsAreNoKey", u"[]x", 0, u"", 1},
        ExtractCase{"SpaceIsAKey", u"[ ]", 0, u"[ ]", 3},
        ExtractCase{"FirstCloseWins", u"[a [b] c]", 0, u"[a [b]", 6},
        ExtractCase{"UnclosedRunsToNextClose", u"[1 and [2]", 0, u"[1 and [2]", 10},
        ExtractCase{"NoCloseGivesNothing", u"[7 Doe", 0, u"", 1},
        ExtractCase{"LastPositionNeverOpens", u"ab[", 2, u"", 3},
        ExtractCase{"ControlStopsTheKey", u"[a\tb]", 0, u"", 1},
        ExtractCase{"SurrogatePairInsideKey", u"[\U0001F600]", 0, u"[\U0001F600]", 4}),
    [](const auto& row) { return std::string(row.param.Name); });

// ---- TPodBuffer ----------------------------------------------------------------

// Large buffers are mapped, grown by remapping (onto a range aligned for
// huge pages once they reach one) and shrunk to the page their values end
// in. Values of 24 bytes do not divide a page, so a capacity rounded down or
// a length rounded the wrong way shows as lost or overwritten values, here
// or under the sanitizers; and so does a discarded range that reaches past
// the values it was given.
TEST(PodBuffer, KeepsItsValuesThroughGrowingAndShrinking) {
  struct TTriple {
    std::uint64_t A, B, C;
  };
  auto value = [](std::size_t k) { return TTriple{k, ~k, k * 0x9E3779B97F4A7C15ull}; };
  auto holds = [&](const citemesh::TPodBuffer<TTriple>& b, std::size_t n) {
    if (b.size() != n) return ::testing::AssertionFailure() << "size " << b.size() << " not " << n;
    for (std::size_t k = 0; k < n; ++k) {
      if (b[k].A != value(k).A || b[k].B != value(k).B || b[k].C != value(k).C) {
        return ::testing::AssertionFailure() << "value " << k << " of " << n;
      }
    }
    return ::testing::AssertionSuccess();
  };
  // Below the size from which buffers are mapped (64 KB), on either side of
  // it, on either side of a huge page, and well past one.
  for (const std::size_t n : {std::size_t{1000}, std::size_t{2730}, std::size_t{2731}, std::size_t{87381},
                              std::size_t{87382}, std::size_t{200001}}) {
    SCOPED_TRACE(n);
    citemesh::TPodBuffer<TTriple> b;
    for (std::size_t k = 0; k < n; ++k) b.push_back(value(k));
    ASSERT_TRUE(holds(b, n));
    b.ShrinkToFit();
    EXPECT_GE(b.capacity(), n);
    ASSERT_TRUE(holds(b, n));
    for (std::size_t k = n; k < 2 * n + 7; ++k) b.push_back(value(k));
    ASSERT_TRUE(holds(b, 2 * n + 7));
    b.resize(n / 2);
    b.ShrinkToFit();
    ASSERT_TRUE(holds(b, n / 2));
    const citemesh::TPodBuffer<TTriple> copy = b;
    EXPECT_TRUE(holds(copy, n / 2));
    // Whatever it gives back, nothing before from or from to on changes.
    const std::size_t from = n / 8 + 1;
    const std::size_t to = n / 3;
    b.Discard(from, to);
    for (std::size_t k = 0; k < n / 2; ++k) {
      if (k >= from && k < to) continue;
      ASSERT_EQ(b[k].C, value(k).C) << "value " << k << " outside the discarded " << from << " to " << to;
    }
  }
  auto zeroed = citemesh::TPodBuffer<std::uint64_t>::Zeroed(300000);
  EXPECT_TRUE(std::all_of(zeroed.begin(), zeroed.end(), [](std::uint64_t v) { return v == 0; }));
}

// ---- CollectKeys and its counts ----------------------------------------------

struct CollectCase {
  const char* Name;
  friend void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Text;
  bool References;
  std::vector<std::pair<std::u16string, std::int64_t>> Keys;
};

class CollectKeysTest : public ::testing::TestWithParam<CollectCase> {};

TEST_P(CollectKeysTest, CountsKeysInCollationOrder) {
  citemesh::TKeyCounter stale;
  CountKey(stale, u"[stale]");
  citemesh::KeyCountList list(std::move(stale), Root());
  citemesh::CollectKeys(GetParam().Text, list, GetParam().References);
  std::vector<std::pair<std::u16string, std::int64_t>> actual;
  for (std::size_t i = 0; i < list.Count(); ++i) actual.emplace_back(list.Key(i), list.Occurrences(i));
  EXPECT_EQ(actual, GetParam().Keys);
}

using KeyCounts = std::vector<std::pair<std::u16string, std::int64_t>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectKeysTest,
    ::testing::Values(
        CollectCase{"EveryGroupCountsInMainMode", u"A [1] B [1] C [2]", false, KeyCounts{{u"[1]", 2}, {u"[2]", 1}}},
        CollectCase{"OnlyOpeningKeyInReferencesMode", u"[1] Doe, J. See also [2].", true, KeyCounts{{u"[1]", 1}}},
        CollectCase{"RepeatedEntryKey", u"[7] A\r\n[7] B\r\n", true, KeyCounts{{u"[7]", 2}}},
        CollectCase{"UnclosedEntryGivesNoKey", u"[7 Doe\r\n", true, KeyCounts{}},
        CollectCase{"EmptyBracketsAreNoKey", u"x [] y", false, KeyCounts{}},
        CollectCase{"SpaceKey", u"x [ ] y", false, KeyCounts{{u"[ ]", 1}}},
        CollectCase{"TrailingOpenBracket", u"x [1] y [", false, KeyCounts{{u"[1]", 1}}},
        CollectCase{"TextualNotNumericOrder", u"[9] [10] [1]", false, KeyCounts{{u"[1]", 1}, {u"[10]", 1}, {u"[9]", 1}}},
        CollectCase{"CaseMakesDifferentKeys", u"[a] [A] [a]", false, KeyCounts{{u"[a]", 2}, {u"[A]", 1}}},
        CollectCase{"KeysAreNotSplitOrTrimmed", u"[1,2] [1, 2] [ 1 ]", false,
                    KeyCounts{{u"[ 1 ]", 1}, {u"[1, 2]", 1}, {u"[1,2]", 1}}},
        CollectCase{"UnclosedBracketsBeforeAKey", u"[[[[x] [[y", false, KeyCounts{{u"[[[[x]", 1}}},
        // Collation-equal spellings are one key, kept as first met.
        CollectCase{"CollationEqualKeysMerge", u"[e\u0301] [\u00E9] [e\u0301]", false, KeyCounts{{u"[e\u0301]", 3}}},
        CollectCase{"EachLineIsSeparate", u"[a\r\nb] [c]", false, KeyCounts{{u"[c]", 1}}},
        CollectCase{"EmptyText", u"", false, KeyCounts{}}),
    [](const auto& row) { return std::string(row.param.Name); });

// What an ordered list must hold, as a map ordered by the collator itself:
// each group's first-met spelling and total count.
struct TCollatorLess {
  const citemesh::TKeyCollation* Collation;
  bool operator()(const std::u16string& a, const std::u16string& b) const { return Collation->Compare(a, b) < 0; }
};
using TModelList = std::map<std::u16string, std::pair<std::u16string, std::int64_t>, TCollatorLess>;

void ExpectListIsModel(const citemesh::KeyCountList& list, const TModelList& expected) {
  ASSERT_EQ(list.Count(), expected.size());
  std::size_t i = 0;
  for (const auto& [unused, group] : expected) {
    ASSERT_EQ(list.Key(i), group.first) << "group " << i;
    ASSERT_EQ(list.Occurrences(i), group.second) << Narrow(group.first);
    ++i;
  }
}

// Lists large enough to be ordered by two threads, with plain sort keys or
// ICU's: the same groups, order, counts and first-met spellings as a map
// ordered by the collator itself.
struct LargeListCase {
  const char* Name;
  friend void PrintTo(const LargeListCase& c, std::ostream* os) { *os << c.Name; }
  const char* Locale;
  bool IcuSortKeys;
  // Counted as a large file is read: each half by a counter of its own, the
  // second's texts then joined to the first's, repeats and all.
  bool Halves = false;
  // Every key in the second half, as the entries of a document whose list
  // of references all lies past its middle: joined to an empty counter.
  bool AllInSecondHalf = false;
};

class LargeKeyListTest : public ::testing::TestWithParam<LargeListCase> {};

TEST_P(LargeKeyListTest, OrdersAndMergesAsTheCollator) {
  const citemesh::TKeyCollation collation(GetParam().Locale, GetParam().IcuSortKeys
                                                                ? static_cast<std::size_t>(-1)
                                                                : citemesh::TKeyCollation::DefaultPlainKeysFrom);
  std::mt19937 rng(7);
  std::vector<std::u16string> keys;
  for (int k = 0; k < 40000; ++k) {
    const std::u16string n = citemesh::FormatDecimal(static_cast<std::int64_t>(rng() % 50000));
    keys.push_back(u"[" + n + u"]");
    keys.push_back(u"[Key" + n + u"]");
    keys.push_back(u"[key" + n + u"]");
    // Long sort keys that share far more than their prefix, a Czech "ch",
    // and two spellings of one accented letter that collate equal.
    keys.push_back(u"[Smith, Jones and Chapman " + n + u"]");
    keys.push_back(k % 2 ? u"[\u00E9" + n + u"]" : u"[e\u0301" + n + u"]");
  }
  std::shuffle(keys.begin(), keys.end(), rng);

  TModelList expected(TCollatorLess{&collation});
  citemesh::TKeyCounter counter;
  citemesh::TKeyCounter later;
  std::vector<std::uint32_t> texts;  // which distinct text each key was
  std::vector<std::uint32_t> laterTexts;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto [it, added] = expected.try_emplace(keys[k], keys[k], 0);
    ++it->second.second;
    const bool second = GetParam().Halves && (GetParam().AllInSecondHalf || k >= keys.size() / 2);
    if (second) laterTexts.push_back(later.Add(keys[k]));
    else texts.push_back(counter.Add(keys[k]));
  }
  if (GetParam().Halves) {
    const auto base = static_cast<std::uint32_t>(counter.Distinct());
    counter.Append(std::move(later));
    EXPECT_EQ(later.Distinct(), 0u);
    for (const std::uint32_t d : laterTexts) texts.push_back(base + d);
    EXPECT_THROW(counter.Add(u"[more]"), std::logic_error);
  }
  const citemesh::KeyCountList list(std::move(counter), collation, true);
  ExpectListIsModel(list, expected);
  if (HasFatalFailure()) return;
  // Every spelling finds its group.
  for (std::size_t k = 0; k < keys.size(); k += 97) {
    const std::size_t group = list.GroupOf(texts[k]);
    ASSERT_LT(group, list.Count()) << Narrow(keys[k]);
    EXPECT_EQ(collation.Compare(list.Key(group), keys[k]), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeKeyListTest,
                         ::testing::Values(LargeListCase{"RootPlainSortKeys", "", false},
                                           LargeListCase{"CzechPlainSortKeys", "cs_CZ", false},
                                           LargeListCase{"RootIcuSortKeys", "", true},
                                           LargeListCase{"RootJoinedHalves", "", false, true},
                                           LargeListCase{"CzechIcuJoinedHalves", "cs_CZ", true, true},
                                           LargeListCase{"RootAllInSecondHalf", "", false, true, true}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Keys that share more than their sort keys' first sixteen bytes are
// ordered by the bytes after, which take the prefix's place for the while:
// each list must come out in the collator's order, and comparing keys of
// two lists, as a result does, must still agree with the collator, from
// stem to stem too.
TEST(KeyCounts, KeysSharingLongPrefixesOrderAndCompareAsTheCollator) {
  // Keys part from each other at every depth: a letter put into one
  // long text at any place, or not.
  const std::u16string text = u"Smith, Jones and Chapman, Proceedings of the Conference ";
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain keys" : "ICU's sort keys");
    const citemesh::TKeyCollation collation("", plain ? 0 : static_cast<std::size_t>(-1));
    std::mt19937 rng(plain ? 41 : 42);
    citemesh::TKeyCounter counters[2];
    // And many texts of one short key, soft hyphens aside: equal keys whose
    // prefix is the whole key, which no later bytes can order.
    for (int n = 0; n < 70; ++n) counters[0].Add(u"[1" + std::u16string(n, u'\u00AD') + u"]");
    for (int n = 0; n < 3000; ++n) {
      std::u16string key = u"[" + text + citemesh::FormatDecimal(rng() % 1000) + u"]";
      if (n % 4 != 0) key.insert(1 + rng() % text.size(), 1, static_cast<char16_t>(u'a' + rng() % 3));
      // Most keys go to one list, some to both.
      const auto side = rng() % 3;
      if (side != 1) counters[0].Add(key);
      if (side != 0) counters[1].Add(key);
    }
    const citemesh::KeyCountList a(std::move(counters[0]), collation);
    const citemesh::KeyCountList b(std::move(counters[1]), collation);
    for (const citemesh::KeyCountList* list : {&a, &b}) {
      for (std::size_t i = 1; i < list->Count(); ++i) {
        ASSERT_LT(collation.Compare(list->Key(i - 1), list->Key(i)), 0) << Narrow(std::u16string(list->Key(i)));
      }
    }
    ASSERT_EQ(a.Key(0), u"[1]");
    EXPECT_EQ(a.Occurrences(0), 70);
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (std::size_t i = 0; i < a.Count(); ++i) {
      for (int k = 0; k < 20; ++k) {
        const std::size_t j = rng() % b.Count();
        ASSERT_EQ(a.CompareKeys(i, b, j), sign(collation.Compare(a.Key(i), b.Key(j))))
            << Narrow(std::u16string(a.Key(i))) << " and " << Narrow(std::u16string(b.Key(j)));
      }
    }
  }
}

TEST(KeyCounts, SumOccurrencesAndCountDuplicates) {
  citemesh::KeyCountList list(Root());
  citemesh::CollectKeys(u"[7] a\r\n[7] b\r\n[8] c\r\n[9]\r\n[9]\r\n[9]\r\n", list, true);
  EXPECT_EQ(citemesh::SumOccurrences(list), 6);
  EXPECT_EQ(citemesh::CountDuplicates(list), 2);
}

// A count past 32 bits and a text of 2^24 units or more do not fit a group's
// fields, and are kept aside: they must still come out whole, merged with
// keys that collate equal, with ICU's sort keys or plain ones.
TEST(KeyCounts, CountsAndTextsTooLargeForAGroup) {
  const std::u16string huge = u"[" + std::u16string((std::size_t{1} << 24) + 5, u'k') + u"]";
  for (const std::size_t plainFrom : {std::size_t{0}, static_cast<std::size_t>(-1)}) {
    SCOPED_TRACE(plainFrom == 0 ? "plain sort keys" : "ICU sort keys");
    const citemesh::TKeyCollation collation("", plainFrom);
    citemesh::TKeyCounter counter;
    const std::int64_t big = std::int64_t{3} << 31;
    counter.Add(u"[x]", citemesh::TKeyCounter::Hash(u"[x]"), 1);
    counter.Add(u"[\u00E9]", citemesh::TKeyCounter::Hash(u"[\u00E9]"), big);
    counter.Add(huge, citemesh::TKeyCounter::Hash(huge), 2);
    counter.Add(u"[e\u0301]", citemesh::TKeyCounter::Hash(u"[e\u0301]"), big + 1);
    counter.Add(u"[a]", citemesh::TKeyCounter::Hash(u"[a]"), 7);
    const citemesh::KeyCountList list(std::move(counter), collation, true);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.Key(0), u"[a]");
    EXPECT_EQ(list.Key(1), u"[\u00E9]");  // the spelling met first
    EXPECT_EQ(list.Occurrences(1), 2 * big + 1);
    EXPECT_TRUE(list.Key(2) == huge) << "the long text differs";
    EXPECT_EQ(list.Occurrences(2), 2);
    EXPECT_EQ(list.Key(3), u"[x]");
    EXPECT_EQ(citemesh::SumOccurrences(list), 2 * big + 11);
    EXPECT_EQ(list.GroupOf(3), 1u);
    EXPECT_EQ(list.GroupOf(2), 2u);
  }
}

// The counter keeps starts and counts in 32 bits, with the values past them
// aside. Starts kept in 4 bits wrap every 16 units, as 32-bit ones would
// after 8 GB of keys; counts are pushed past 2^32 - 1 one by one and at once.
// Joining a second counter must carry its wraps and large counts over.
TEST(KeyCounts, CounterKeepsStartsAndCountsPastTheirBits) {
  const std::int64_t top = 0xFFFFFFFFll;
  struct TExpected {
    std::u16string Text;
    std::int64_t Count = 0;
  };
  std::vector<TExpected> expected;
  auto fill = [&](citemesh::TKeyCounter& counter, const std::u16string& tag) {
    const std::vector<std::pair<std::u16string, std::int64_t>> adds = {
        {u"[a]", 1},
        {u"[" + tag + u"-a key of more than sixteen units, over two wraps]", 2},
        {u"[a]", top - 2},  // now exactly 2^32 - 1, the value that marks a count kept aside
        {u"[b]" + tag, top + 5},
        {u"[a]", 1},
        {u"", 3},
        {u"[c" + tag + u"]", 1},
        {u"[b]" + tag, 1},
        {u"[a]", top},
    };
    for (const auto& [text, count] : adds) counter.Add(text, citemesh::TKeyCounter::Hash(text), count);
  };
  auto check = [&](const citemesh::TKeyCounter& counter) {
    ASSERT_EQ(counter.Distinct(), expected.size());
    std::uint64_t start = 0;
    for (std::size_t d = 0; d < expected.size(); ++d) {
      EXPECT_EQ(counter.Start(d), start) << d;
      std::u16string scratch;
      EXPECT_EQ(counter.Text(d, scratch), expected[d].Text) << Narrow(expected[d].Text);
      EXPECT_EQ(counter.Count(d), expected[d].Count) << Narrow(expected[d].Text);
      start += expected[d].Text.size();
    }
  };
  const std::int64_t a = 1 + (top - 2) + 1 + top;
  for (const auto& tag : {u"x"s, u"y"s}) {
    expected.push_back({u"[a]", a});
    expected.push_back({u"[" + tag + u"-a key of more than sixteen units, over two wraps]", 2});
    expected.push_back({u"[b]" + tag, top + 6});
    expected.push_back({u"", 3});
    expected.push_back({u"[c" + tag + u"]", 1});
  }
  citemesh::TKeyCounter counter(4);
  citemesh::TKeyCounter later(4);
  fill(counter, u"x");
  fill(later, u"y");
  // The first half's own, then both joined: the second's "[a]" stays a text
  // of its own until ordering merges it.
  expected.resize(10);
  std::vector<TExpected> first(expected.begin(), expected.begin() + 5);
  std::swap(first, expected);
  check(counter);
  std::swap(first, expected);
  counter.Append(std::move(later));
  check(counter);

  const citemesh::KeyCountList list(std::move(counter), Root());
  ASSERT_EQ(list.Count(), 8u);
  EXPECT_EQ(list.Key(0), u"");
  EXPECT_EQ(list.Occurrences(0), 6);
  EXPECT_EQ(list.Key(1), u"[a]");
  EXPECT_EQ(list.Occurrences(1), 2 * a);
  EXPECT_EQ(list.Key(2), u"[b]x");
  EXPECT_EQ(list.Occurrences(2), top + 6);
}

// A list as large as this one is sorted in two parts, split at the median
// of a sample of its texts, and a key met twice as two texts (as a joined
// half keeps it) can end with one text on each side of the split, next to
// each other: the later one is the sample's median here, and the earlier
// one is just below. They must still come out as one key, counted twice.
TEST(KeyCounts, KeyOnBothSidesOfALargeListsSplitIsOneKey) {
  const citemesh::TKeyCollation collation("", 0);
  const std::size_t n = 70000;
  ASSERT_GE(n, citemesh::KeyCountList::ShareFrom);
  auto key = [](std::size_t d) { return u"[c" + citemesh::FormatDecimal(static_cast<std::int64_t>(10000 + d)) + u"]"; };
  citemesh::TKeyCounter counter;
  for (std::size_t d = 0; d + 1 < n; ++d) counter.Add(key(d));
  const std::size_t twice = 126 * (n - 1) / 254;
  citemesh::TKeyCounter later;
  later.Add(key(twice));
  counter.Append(std::move(later));
  const citemesh::KeyCountList list(std::move(counter), collation);
  ASSERT_EQ(list.Count(), n - 1);
  EXPECT_EQ(list.Key(twice), key(twice));
  EXPECT_EQ(list.Occurrences(twice), 2);
  EXPECT_EQ(citemesh::CountDuplicates(list), 1);
}

// A list drops the texts of keys that read back from their sort keys as it
// makes them. A key met late in either half that plain sort keys refuse
// (Hangul) sends the whole list to ICU's sort keys, which need every text
// again: those dropped must be read back, and those kept found where they
// were moved, as must the texts past the refused one, still in place.
// The refused key is Hangul, whose counter keeps its texts in UTF-16, or a
// Czech "ch", whose counter keeps them a byte a unit.
TEST(KeyCounts, KeyRefusedAfterTextsWereDroppedKeepsEveryText) {
  const struct {
    const char* Locale;
    const char16_t* Refused;
  } cases[] = {{"", u"[\uAC00"}, {"cs_CZ", u"[ch"}};
  for (const auto& [locale, refused] : cases) {
    const citemesh::TKeyCollation collation(locale, 0);
    for (const std::size_t n : {std::size_t{300}, std::size_t{70000}}) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(n));
      TModelList expected(TCollatorLess{&collation});
      citemesh::TKeyCounter counter;
      for (std::size_t d = 0; d < n; ++d) {
        const std::u16string number = citemesh::FormatDecimal(static_cast<std::int64_t>(d));
        std::u16string key = u"[" + number + u"]";  // read back
        if (d % 5 == 1) key = u"[Key" + number + u"]";  // kept: a capital
        if (d % 5 == 3) key = u"[a long key that runs past sixteen bytes " + number + u"]";  // kept
        if (d == n / 2 - 70 || d == n - 3) key = refused + number + u"]";
        counter.Add(key);
        expected.try_emplace(key, key, 1);
      }
      const citemesh::KeyCountList list(std::move(counter), collation);
      ExpectListIsModel(list, expected);
    }
  }
}


// A report reads keys in order through a cursor, which writes each key back
// from its sort key starting from the units of the key before: keys that
// share more or fewer bytes, short and long, kept and dropped, read in
// order, skipping some, and jumping back, must read as Key reads them.
TEST(KeyCounts, CursorReadsEachKeyAsKeyDoes) {
  const citemesh::TKeyCollation collation("", 0);
  std::mt19937 rng(3);
  citemesh::TKeyCounter counter;
  for (int k = 0; k < 5000; ++k) {
    std::u16string key = u"[" + citemesh::FormatDecimal(rng() % (k % 3 == 0 ? 100 : 1000000));
    if (k % 7 == 0) key += u"a-b";
    if (k % 11 == 0) key += u"Z";  // kept: a capital
    if (k % 13 == 0) key += u" and a tail past sixteen bytes";  // kept
    counter.Add(key + u"]");
  }
  const citemesh::KeyCountList list(std::move(counter), collation);
  citemesh::KeyCountList::TCursor cursor(list);
  // A second cursor hands out the keys written back as their bytes.
  citemesh::KeyCountList::TCursor bytes(list);
  std::size_t writtenBack = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.Count(); i += 1 + rng() % 3) {
    ASSERT_EQ(std::u16string(cursor.Key(i)), std::u16string(list.Key(i))) << i;
    if (const std::optional<std::string_view> ascii = bytes.WrittenBack(i)) {
      ASSERT_EQ(std::u16string(ascii->begin(), ascii->end()), std::u16string(list.Key(i))) << i;
      ++writtenBack;
    } else {
      ++kept;
    }
    if (i > 5 && rng() % 50 == 0) {
      const std::size_t back = i - 1 - rng() % 5;
      ASSERT_EQ(std::u16string(cursor.Key(back)), std::u16string(list.Key(back))) << back;
      if (const std::optional<std::string_view> ascii = bytes.WrittenBack(back)) {
        ASSERT_EQ(std::u16string(ascii->begin(), ascii->end()), std::u16string(list.Key(back))) << back;
      }
    }
  }
  // Most keys are written back; those with a capital or a long tail are kept.
  EXPECT_GT(writtenBack, kept);
  EXPECT_GT(kept, 0u);
}

// A later text whose count passes 32 bits first: the counts kept aside are
// looked up in text order, whatever order they passed in.
TEST(KeyCounts, CountsPassingTheirBitsOutOfOrder) {
  const std::int64_t big = std::int64_t{5} << 32;
  citemesh::TKeyCounter counter;
  counter.Add(u"[x]", citemesh::TKeyCounter::Hash(u"[x]"), 1);
  counter.Add(u"[y]", citemesh::TKeyCounter::Hash(u"[y]"), big);
  counter.Add(u"[w]", citemesh::TKeyCounter::Hash(u"[w]"), big + 2);
  counter.Add(u"[x]", citemesh::TKeyCounter::Hash(u"[x]"), big);
  const citemesh::KeyCountList list(std::move(counter), Root());
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Occurrences(0), big + 2);  // [w]
  EXPECT_EQ(list.Occurrences(1), big + 1);  // [x]
  EXPECT_EQ(list.Occurrences(2), big);      // [y]
}

// ---- Collation ----------------------------------------------------------------

struct LocaleCase {
  const char* Name;
  friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.Name; }
  const char* Posix;
  const char* Icu;
};

// A counter whose keys have nearly all been new stops hashing them and keeps
// repeats as texts of their own, which ordering merges; once keys repeat
// again, it hashes again. Whatever it did, the ordered list must be the
// model's, every index it gave must find its key's group, and keys that
// repeat must not cost a text each time they come.
struct AppendingCase {
  const char* Name;
  friend void PrintTo(const AppendingCase& c, std::ostream* os) { *os << c.Name; }
  // Keys in the order met, each with the count it is added with.
  std::vector<std::pair<std::u16string, std::int64_t>> (*Keys)();
  bool HashingAtTheEnd;
  std::size_t MostTexts;
};

std::u16string NumberKey(std::size_t n) { return u"[" + citemesh::FormatDecimal(static_cast<std::int64_t>(n)) + u"]"; }

std::vector<std::pair<std::u16string, std::int64_t>> NewKeys(std::size_t n) {
  std::vector<std::pair<std::u16string, std::int64_t>> keys;
  for (std::size_t k = 0; k < n; ++k) keys.emplace_back(NumberKey(k), 1);
  return keys;
}

class AppendingCounterTest : public ::testing::TestWithParam<AppendingCase> {};

TEST_P(AppendingCounterTest, OrdersAsIfEveryRepeatWasFound) {
  const auto keys = GetParam().Keys();
  TModelList expected(TCollatorLess{&Root()});
  citemesh::TKeyCounter counter(32, 64);
  std::vector<std::uint32_t> texts;
  for (const auto& [key, count] : keys) {
    auto [it, added] = expected.try_emplace(key, key, 0);
    it->second.second += count;
    texts.push_back(counter.Add(key, citemesh::TKeyCounter::Hash(key), count));
  }
  EXPECT_EQ(counter.SlotCount() != 0, GetParam().HashingAtTheEnd);
  EXPECT_LE(counter.Distinct(), GetParam().MostTexts);
  // Counting can be over while appending too.
  citemesh::TKeyCounter frozen = counter;
  frozen.DropSlots();
  EXPECT_THROW(frozen.Add(u"[more]"), std::logic_error);

  const citemesh::KeyCountList list(std::move(counter), Root(), true);
  ExpectListIsModel(list, expected);
  if (HasFatalFailure()) return;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::size_t group = list.GroupOf(texts[k]);
    ASSERT_LT(group, list.Count()) << Narrow(keys[k].first);
    ASSERT_EQ(list.Key(group), keys[k].first);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendingCounterTest,
    ::testing::Values(
        AppendingCase{"AllNewKeysLetTheTableGo", [] { return NewKeys(3000); }, false, 3000},
        AppendingCase{"RepeatsFromTheStartKeepHashing",
                      [] {
                        std::mt19937 rng(3);
                        std::vector<std::pair<std::u16string, std::int64_t>> keys;
                        for (int k = 0; k < 20000; ++k) keys.emplace_back(NumberKey(rng() % 200), 1);
                        return keys;
                      },
                      true, 200},
        // Keys drawn at random from two thousand look new at first.
        AppendingCase{"RepeatsSoonHashAgain",
                      [] {
                        std::mt19937 rng(3);
                        std::vector<std::pair<std::u16string, std::int64_t>> keys;
                        for (int k = 0; k < 20000; ++k) keys.emplace_back(NumberKey(rng() % 2000), 1);
                        return keys;
                      },
                      true, 2000 + 2000 / 4},
        // Few keys cited over and over, none of them among the sampled
        // ones (whose hash has bits 32 to 35 clear).
        AppendingCase{"FewHotKeysAfterManyNew",
                      [] {
                        auto keys = NewKeys(2000);
                        std::vector<std::u16string> hot;
                        for (std::size_t k = 0; hot.size() < 3; ++k) {
                          if ((citemesh::TKeyCounter::Hash(keys[k].first) >> 32 & 15) != 0) hot.push_back(keys[k].first);
                        }
                        for (int k = 0; k < 30000; ++k) keys.emplace_back(hot[k % 3], 1);
                        return keys;
                      },
                      true, 2000 + 2000 / 4 + 64},
        // Every key met again, each long after its first time.
        AppendingCase{"TheWholeListAgain",
                      [] {
                        auto keys = NewKeys(10000);
                        for (std::size_t k = 0; k < 10000; ++k) keys.push_back(keys[k]);
                        return keys;
                      },
                      true, 10000 + 10000 / 4},
        AppendingCase{"FewRepeatsStayAppending",
                      [] {
                        std::mt19937 rng(5);
                        auto keys = NewKeys(5000);
                        for (std::size_t k = 40; k < keys.size(); k += 40) keys[k] = keys[rng() % k];
                        return keys;
                      },
                      false, 5000},
        AppendingCase{"CountsPastTheirBitsWhileAppending",
                      [] {
                        auto keys = NewKeys(500);
                        for (std::size_t k = 0; k < keys.size(); k += 7) keys[k].second = (std::int64_t{1} << 32) + 3;
                        for (std::size_t k = 0; k < 500; k += 50) keys.emplace_back(NumberKey(k), 0xFFFFFFFFll);
                        return keys;
                      },
                      false, 510}),
    [](const auto& row) { return std::string(row.param.Name); });

// Keys read from UTF-8 are counted as the bytes they stand in when every
// unit fits in a byte, others as UTF-16: a text must hash alike both ways,
// or its repeats would go unfound. Lengths cover a short key read in two
// overlapping parts, one word, two that overlap, and many.
TEST(KeyCounts, TextHashesAlikeAsBytesAndAsUtf16) {
  const char16_t units[] = {u'[', u'a', u'7', u' ', 0xE9, 0xFF, 0x80, 0x01, u']'};
  std::mt19937 rng(3);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int k = 0; k < 20; ++k) {
      std::u16string key;
      for (std::size_t i = 0; i < length; ++i) key += units[rng() % std::size(units)];
      const std::string bytes(key.begin(), key.end());
      ASSERT_EQ(citemesh::TKeyCounter::Hash(key), citemesh::TKeyCounter::HashNarrow(bytes)) << length << " " << k;
    }
  }
}

// Texts are kept a byte a unit while every unit fits in one (Latin-1, up to
// U+00FF), and in UTF-16 from the first key that needs more, or that is
// written where the counter keeps its texts. Keys met before and after the
// switch, by a counter that hashes and one that appends, and two counters
// joined in each mix of widths, must read back, count their repeats and
// order as the collator does.
struct WidthCase {
  const char* Name;
  friend void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.Name; }
  const char16_t* FirstWidens;   // a key that widens the first counter halfway, or none
  const char16_t* SecondWidens;  // the same for a second counter joined after it, or none
  bool Halves;                   // whether there is a second counter
  std::size_t AppendFrom;        // small: the counters stop hashing early on
  bool TailKey;                  // whether the first counter's last key is written in its tail
};

class CounterWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CounterWidthTest, TextsReadBackAcrossTheSwitch) {
  const WidthCase& c = GetParam();
  TModelList expected(TCollatorLess{&Root()});
  citemesh::TKeyCounter counters[2] = {citemesh::TKeyCounter(32, c.AppendFrom), citemesh::TKeyCounter(32, c.AppendFrom)};
  std::vector<std::pair<std::u16string, std::uint32_t>> met[2];  // each key and the text it was given
  std::mt19937 rng(11);
  for (int side = 0; side < (c.Halves ? 2 : 1); ++side) {
    const char16_t* const widens = side == 0 ? c.FirstWidens : c.SecondWidens;
    for (int k = 0; k < 3000; ++k) {
      // Repeats of keys first met before the switch come after it too.
      std::u16string key = NumberKey(rng() % 1500);
      if (k % 7 == 0) key = u"[\u00FF\u00E9" + citemesh::FormatDecimal(k % 300) + u"]";  // Latin-1: still a byte a unit
      // Short texts that differ only in their last unit, of every length
      // up to a word's.
      if (k % 11 == 0) key = std::u16string(k % 9, u'a') + static_cast<char16_t>(u'a' + (k / 11) % 3);
      if (k == 1500 && widens != nullptr) key = widens;
      if (side == 0 && c.TailKey && k == 2999) {
        key = u"[a key written where the texts are kept]";
        std::copy(key.begin(), key.end(), counters[0].TailRoom(key.size()));
        met[0].emplace_back(key, counters[0].Add({counters[0].TailRoom(0), key.size()}));
      } else if (k % 2 == 1 && std::ranges::all_of(key, [](char16_t u) { return u < 0x100; })) {
        // Every other key that fits comes as bytes, as keys read from UTF-8
        // do: the same text must be found whichever way it came.
        const std::string bytes(key.begin(), key.end());
        met[side].emplace_back(key, counters[side].AddNarrow(bytes));
      } else {
        met[side].emplace_back(key, counters[side].Add(key));
      }
      ++expected.try_emplace(key, key, 0).first->second.second;
    }
  }
  std::u16string scratch;
  for (int side = 0; side < 2; ++side) {
    for (const auto& [key, d] : met[side]) ASSERT_EQ(counters[side].Text(d, scratch), key) << side << " " << d;
    // A counter that hashed throughout found every repeat, in either width
    // and in either form, bytes or UTF-16.
    if (c.AppendFrom <= 3000) continue;
    std::map<std::u16string, std::uint32_t> first;
    for (const auto& [key, d] : met[side]) EXPECT_EQ(first.try_emplace(key, d).first->second, d) << side << " " << d;
  }
  const bool narrow = c.FirstWidens == nullptr && !c.TailKey;
  EXPECT_EQ(counters[0].Narrow(), narrow);
  if (c.Halves) {
    const auto base = static_cast<std::uint32_t>(counters[0].Distinct());
    counters[0].Append(std::move(counters[1]));
    EXPECT_EQ(counters[0].Narrow(), narrow && c.SecondWidens == nullptr);
    for (const auto& [key, d] : met[1]) met[0].emplace_back(key, base + d);
    for (const auto& [key, d] : met[0]) ASSERT_EQ(counters[0].Text(d, scratch), key) << d;
  }
  const citemesh::KeyCountList list(std::move(counters[0]), Root(), true);
  ExpectListIsModel(list, expected);
  if (HasFatalFailure()) return;
  for (const auto& [key, d] : met[0]) ASSERT_EQ(list.Key(list.GroupOf(d)), key) << d;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterWidthTest,
    ::testing::Values(WidthCase{"NarrowHashing", nullptr, nullptr, false, 1u << 15, false},
                      WidthCase{"WidenedWhileHashing", u"[\u0100]", nullptr, false, 1u << 15, false},
                      WidthCase{"WidenedWhileAppending", u"[\u4E2D]", nullptr, false, 64, false},
                      WidthCase{"WidenedByATailKey", nullptr, nullptr, false, 64, true},
                      WidthCase{"NarrowJoinedToNarrow", nullptr, nullptr, true, 64, false},
                      WidthCase{"WideJoinedToNarrow", u"[\u0100]", nullptr, true, 64, false},
                      WidthCase{"NarrowJoinedToWide", nullptr, u"[e\u0301]", true, 64, false},
                      WidthCase{"WideJoinedToWide", u"[\u0100]", u"[e\u0301]", true, 1u << 15, false}),
    [](const auto& row) { return std::string(row.param.Name); });

// What plain sort keys need to know of a collator can be learnt ahead, on a
// thread of its own: a collation left or moved while it learns must wait
// for it or take it along, and keys ordered at once must wait for what it
// learns (Czech sorts "ch" after "h", which plain keys know only from it).
TEST(KeyCollationTest, LearningAheadIsSafeToLeaveMoveAndUse) {
  for (int k = 0; k < 10; ++k) citemesh::TKeyCollation("cs_CZ").LearnAhead();
  citemesh::TKeyCollation first("cs_CZ", 0);
  first.LearnAhead();
  first.LearnAhead();
  const citemesh::TKeyCollation collation(std::move(first));
  citemesh::TKeyCounter counter;
  for (const char16_t* key : {u"[i]", u"[ch]", u"[h]", u"[c]", u"[cha]"}) counter.Add(key);
  const citemesh::KeyCountList list(std::move(counter), collation);
  std::vector<std::u16string> order;
  for (std::size_t i = 0; i < list.Count(); ++i) order.emplace_back(list.Key(i));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"[c]", u"[h]", u"[ch]", u"[cha]", u"[i]"}));
}

class IcuLocaleFromPosixTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(IcuLocaleFromPosixTest, DropsEncodingAndModifier) {
  EXPECT_EQ(citemesh::IcuLocaleFromPosix(GetParam().Posix), GetParam().Icu);
}

INSTANTIATE_TEST_SUITE_P(Cases, IcuLocaleFromPosixTest,
                         ::testing::Values(LocaleCase{"Plain", "cs_CZ", "cs_CZ"},
                                           LocaleCase{"Encoding", "de_DE.UTF-8", "de_DE"},
                                           LocaleCase{"EncodingAndModifier", "de_DE.ISO-8859-15@euro", "de_DE"},
                                           LocaleCase{"Modifier", "sr_RS@latin", "sr_RS"},
                                           LocaleCase{"C", "C", ""}, LocaleCase{"CUtf8", "C.UTF-8", ""},
                                           LocaleCase{"Posix", "POSIX", ""}, LocaleCase{"Empty", "", ""}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Restores the environment variables a test changes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : Name_(name) {
    if (const char* old = std::getenv(name)) Old_ = old, Had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (Had_) setenv(Name_, Old_.c_str(), 1);
    else unsetenv(Name_);
  }

 private:
  const char* Name_;
  std::string Old_;
  bool Had_ = false;
};

TEST(CollationLocale, EnvironmentIsReadInPosixOrder) {
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv collate("LC_COLLATE", nullptr);
  ScopedEnv lang("LANG", nullptr);
  EXPECT_EQ(citemesh::CollationLocaleFromEnvironment(), "");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(citemesh::CollationLocaleFromEnvironment(), "fr_FR");
  setenv("LC_COLLATE", "cs_CZ.UTF-8", 1);
  EXPECT_EQ(citemesh::CollationLocaleFromEnvironment(), "cs_CZ");
  setenv("LC_ALL", "", 1);  // set but empty: skipped
  EXPECT_EQ(citemesh::CollationLocaleFromEnvironment(), "cs_CZ");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(citemesh::CollationLocaleFromEnvironment(), "");
}

// Czech treats "ch" as one letter between "h" and "i".
TEST(Collation, CzechSortsChAfterH) {
  const TReport report = citemesh::RunCheck(u"[ch]\r\n[h]\r\n[i]\r\n", citemesh::TKeyCollation("cs_CZ"));
  ASSERT_EQ(report.size(), 9u);
  EXPECT_EQ(report[5], u"[h] - Missing in the main document");
  EXPECT_EQ(report[6], u"[ch] - Missing in the main document");
  EXPECT_EQ(report[7], u"[i] - Missing in the main document");
  const TReport english = citemesh::RunCheck(u"[ch]\r\n[h]\r\n[i]\r\n", citemesh::TKeyCollation("en_US"));
  EXPECT_EQ(english[5], u"[ch] - Missing in the main document");
}

// The class table is built from ICU's sets of separators: every unit is
// classed as its general category says.
TEST(UnitClasses, EveryUnitIsClassedByItsCategory) {
  using citemesh::TUnitClass;
  for (char32_t c = 0; c < 0x10000; ++c) {
    const int type = u_charType(static_cast<UChar32>(c));
    TUnitClass expected = TUnitClass::Copy;
    if (c >= 0xD800 && c <= 0xDBFF) expected = TUnitClass::HighSurrogate;
    else if (c >= 0xDC00 && c <= 0xDFFF) expected = TUnitClass::LowSurrogate;
    else if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) expected = TUnitClass::LineBreak;
    else if (type == U_CONTROL_CHAR) expected = TUnitClass::Drop;
    else if (c <= 0xFF ? (c == 0x20 || c == 0xA0)
                       : (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)) {
      expected = TUnitClass::Space;
    }
    ASSERT_EQ(citemesh::ClassOfUnit(static_cast<char16_t>(c)), expected) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

// ---- RunCheck -----------------------------------------------------------------

struct RunCheckCase {
  const char* Name;
  friend void PrintTo(const RunCheckCase& c, std::ostream* os) { *os << c.Name; }
  std::u16string Input;
  TReport Expected;
};

class RunCheckTest : public ::testing::TestWithParam<RunCheckCase> {};

TEST_P(RunCheckTest, ProducesReport) {
  const TReport actual = citemesh::RunCheck(GetParam().Input, citemesh::TKeyCollation("en_US"));
  EXPECT_EQ(actual, GetParam().Expected);
  const bool findings = GetParam().Expected.size() > 1 &&
                        GetParam().Expected.back() != u"All references are matching (main document vs. references list)";
  EXPECT_EQ(citemesh::CheckDocument(GetParam().Input, citemesh::TKeyCollation("en_US")).HasFindings(), findings);
}

using expected::Counts;
using expected::With;

const std::u16string AllMatch = u"All references are matching (main document vs. references list)";

INSTANTIATE_TEST_SUITE_P(
    Cases, RunCheckTest,
    ::testing::Values(
        RunCheckCase{"EmptyInput", u"", {u"No references found in the input document"}},
        RunCheckCase{"NoBracketKeys", u"Plain text.\r\nMore [] text [\r\n",
                     {u"No references found in the input document"}},
        RunCheckCase{"WorkedExampleWithFindings",
                     u"As shown [1] and [3]. Also [1].\r\n[1] A.\r\n[2] B.\r\n[2] C.\r\n",
                     With(Counts(2, 3, 1, 2), {u"[2] - Duplicated reference", u"[2] - Missing in the main document",
                                               u"[3] - Missing in the references list", u""})},
        RunCheckCase{"WorkedExampleAllMatching", u"As shown [1] and [3]. Also [1].\r\n[1] A.\r\n[3] C.\r\n",
                     With(Counts(2, 3, 0, 0), {AllMatch})},
        RunCheckCase{"ReferencesWithoutCitations", u"[b] B\n[a] A\n",
                     With(Counts(2, 0, 0, 2), {u"[a] - Missing in the main document",
                                               u"[b] - Missing in the main document", u""})},
        RunCheckCase{"CitationsWithoutReferences", u"x [2] [1] [2] [2]",
                     With(Counts(0, 4, 0, 2), {u"[1] - Missing in the references list",
                                               u"[2] - Missing in the references list", u""})},
        RunCheckCase{"CitedDuplicateGivesOnlyDuplicateLine", u"see [7]\n[7] A\n[7] B\n",
                     With(Counts(1, 1, 1, 0), {u"[7] - Duplicated reference", u""})},
        RunCheckCase{"TextualOrderOfFindings", u"[9] x\n[10] y\n",
                     With(Counts(2, 0, 0, 2), {u"[10] - Missing in the main document",
                                               u"[9] - Missing in the main document", u""})},
        RunCheckCase{"DuplicatesFirstThenMissingInterleaved", u"c [b] [d]\n[c] 1\n[a] 2\n[c] 3\n[a] 4\n",
                     With(Counts(2, 2, 2, 4),
                          {u"[a] - Duplicated reference", u"[c] - Duplicated reference",
                           u"[a] - Missing in the main document", u"[b] - Missing in the references list",
                           u"[c] - Missing in the main document", u"[d] - Missing in the references list", u""})},
        RunCheckCase{"NoBreakSpaceInsideKey", u"x [1\u00A02]\n[1 2] A\n", With(Counts(1, 1, 0, 0), {AllMatch})},
        RunCheckCase{"CaseMatters", u"x [Smith 2010]\n[smith 2010] A\n",
                     With(Counts(1, 1, 0, 2), {u"[smith 2010] - Missing in the main document",
                                               u"[Smith 2010] - Missing in the references list", u""})},
        RunCheckCase{"CollationEqualSpellingsMatch", u"x [Caf\u00E9]\n[Cafe\u0301] A\n",
                     With(Counts(1, 1, 0, 0), {AllMatch})}),
    [](const auto& row) { return std::string(row.param.Name); });

// A mapped file is read a part at a time, each part let go once read: the
// parts must follow each other over the whole text, each but the last
// ending just past a line break, a megabyte or so apart however long a
// line runs, and never be read again (here each is wiped once read), giving
// the report the whole text gives, read in halves or not.
TEST(RunCheckScale, PartsReadOneAfterAnotherGiveTheWholeReport) {
  constexpr std::size_t PartSize = std::size_t{1} << 20;
  std::string lines;
  for (int k = 0; lines.size() < (std::size_t{5} << 20); ++k) {
    lines += "Text [" + std::to_string(k % 3000) + "]\r\n";
    if (k % 997 == 0) lines += "[" + std::to_string(k) + "] Entry\v" + std::string(k % 5000, 'x') + "\n";
  }
  const std::string manyLines = lines;
  const std::string oneLine = "x " + std::string(std::size_t{3} << 20, '[') + "[1] y";
  const std::string longLines = manyLines.substr(0, 1 << 20) + std::string(std::size_t{3} << 20, 'z') + "\n" + manyLines;
  for (const std::string* bytes : {&manyLines, &oneLine, &longLines}) {
    const TReport expected = citemesh::ReportLines(citemesh::CheckUtf8Document(*bytes, Root()));
    for (const std::size_t shareFrom : {std::size_t{0}, static_cast<std::size_t>(-1)}) {
      std::string text = *bytes;
      std::vector<std::pair<std::size_t, std::size_t>> parts;  // offset, size
      std::mutex mutex;
      auto wipe = [&](std::string_view part) {
        const std::lock_guard<std::mutex> lock(mutex);
        parts.emplace_back(static_cast<std::size_t>(part.data() - text.data()), part.size());
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(parts.back().first),
                  text.begin() + static_cast<std::ptrdiff_t>(parts.back().first + part.size()), '\0');
      };
      citemesh::TCheckRun run = citemesh::ReadUtf8Document(text, Root(), {}, false, shareFrom, wipe, PartSize);
      EXPECT_EQ(citemesh::ReportLines(std::move(run).Finish()), expected);
      std::ranges::sort(parts);
      ASSERT_FALSE(parts.empty());
      EXPECT_EQ(parts.front().first, 0u);
      for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const auto [at, size] = parts[k];
        EXPECT_EQ(at + size, parts[k + 1].first) << "part " << k;
        const char last = (*bytes)[at + size - 1];
        EXPECT_TRUE(last >= '\n' && last <= '\r') << "part " << k;
        // A part runs on only to the end of the line it reaches.
        EXPECT_LE(at + size, bytes->find('\n', at + PartSize) + 1) << "part " << k;
      }
      EXPECT_EQ(parts.back().first + parts.back().second, bytes->size());
      EXPECT_EQ(parts.size() == 1, bytes == &oneLine);
      if (bytes != &oneLine) {
        EXPECT_GT(parts.size(), 4u);
      }
    }
  }
}

// A line of brackets that never close, and many distinct keys, must not make
// the check quadratic; this runs in well under a second when it is linear and
// would take minutes when it is not.
TEST(RunCheckScale, UnclosedBracketsAndManyKeysGiveExactReport) {
  std::u16string doc = u"x" + std::u16string(200000, u'[') + u"\nsee ";
  for (int k = 0; k < 20000; ++k) doc += u"[" + citemesh::FormatDecimal(k) + u"] ";
  const TReport report = citemesh::RunCheck(doc, Root());
  ASSERT_GE(report.size(), 5u);
  EXPECT_EQ(report[1], u"The number of citations from the main document: 20000");
  EXPECT_EQ(report[3], u"The number of missing references: 20000");
  EXPECT_EQ(report.size(), 4u + 1u + 20000u + 1u);
}

}  // namespace
