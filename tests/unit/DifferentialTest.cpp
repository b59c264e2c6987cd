// The real check against the plain model on seeded random documents drawn
// from an alphabet that stresses every rule: brackets, every line-break and
// space character, controls, surrogate pairs, and keys that differ only in
// case or collate equal while spelled differently.

#include <algorithm>
#include <random>
#include <utility>
#include <ostream>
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

// Line and column of an offset, counted the slow way: lines end at LF, and
// a column is a byte of the line's UTF-8.
std::pair<std::size_t, std::size_t> LineAndColumn(const std::u16string& doc, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t k = 0; k < offset; ++k) {
    char32_t c = doc[k];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && k + 1 < offset && doc[k + 1] >= 0xDC00 && doc[k + 1] <= 0xDFFF;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (doc[++k] - 0xDC00);
    if (c == U'\n') {
      ++line;
      column = 1;
    } else {
      column += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
  }
  return {line, column};
}

// Each place of a finding is a bracket group of the input whose normalised
// text collates equal to the finding's key, at the line and column a person
// would count; and the located report is the plain one.
// With grouped citations split, the place is the group, one of whose keys
// collates equal to the finding's.
void CheckPlaces(const std::u16string& doc, const citemesh::TReport& report, const citemesh::TKeyCollation& collation,
                 const citemesh::TCheckOptions& options = {}) {
  const citemesh::TCheckResult located = citemesh::CheckDocument(doc, collation, true, options);
  ASSERT_EQ(citemesh::ReportLines(located), report);
  for (std::size_t f = 0; f < located.FindingCount(); ++f) {
    const citemesh::TKeyText key = located.Key(f);
    const auto places = located.Places(f);
    EXPECT_FALSE(places.empty()) << "a finding without a place";
    std::size_t last = 0;
    for (const auto& place : places) {
      EXPECT_GE(place.Offset, last) << "places out of text order";
      last = place.Offset + 1;
      const std::u16string text = citemesh::NormalizeText(doc.substr(place.Offset, place.Length));
      std::vector<std::u16string> keys{text};
      if (options.SplitGroups && !citemesh::IsAboutEntries(located.Kind(f))) keys = model::SplitGroup(text);
      EXPECT_TRUE(std::any_of(keys.begin(), keys.end(),
                              [&](const std::u16string& k) { return collation.Compare(k, key) == 0; }))
          << "place " << place.Offset;
      EXPECT_EQ(LineAndColumn(doc, place.Offset), std::make_pair(place.Line, place.Column));
    }
  }
}

// The streaming check fed the document cut at random places, through lines
// and surrogate pairs alike; an error comes back as its message.
citemesh::TReport FedInPieces(const std::u16string& doc, const citemesh::TKeyCollation& collation, std::mt19937& rng,
                              const citemesh::TCheckOptions& options = {}) {
  citemesh::TCheckRun run(collation, options);
  try {
    std::size_t at = 0;
    while (at < doc.size()) {
      const std::size_t piece = std::uniform_int_distribution<std::size_t>(0, 9)(rng);
      run.Feed(std::u16string_view(doc).substr(at, piece));
      at += piece;
    }
    return citemesh::ReportLines(std::move(run).Finish());
  } catch (const citemesh::ESurrogateError& e) {
    return {std::u16string(e.what(), e.what() + std::char_traits<char>::length(e.what()))};
  }
}

// The document as UTF-8, fed to the check in random pieces of bytes that cut
// characters and lines anywhere, now and then behind a byte-order mark.
std::string Utf8Of(const std::u16string& doc) {
  std::string bytes;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    char32_t c = doc[i];
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (doc[++i] - 0xDC00);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      bytes += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      bytes += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return bytes;
}

citemesh::TReport FedAsUtf8InPieces(const std::u16string& doc, const citemesh::TKeyCollation& collation,
                                    std::mt19937& rng, const citemesh::TCheckOptions& options = {}) {
  const std::string bytes = (std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? "\xEF\xBB\xBF" : "") + Utf8Of(doc);
  citemesh::TCheckRun run(collation, options);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    run.FeedUtf8(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
  return citemesh::ReportLines(std::move(run).Finish());
}

// The UTF-8 document read as a large file is, in two halves on two threads
// whose keys are joined afterwards: the same report, and the same places as
// the check of the whole text finds. A key met in both halves, or met as two
// texts that collate equal, must come out once, as it was first met.
void CheckReadInHalves(const std::u16string& doc, const citemesh::TReport& expected,
                       const citemesh::TKeyCollation& collation, const citemesh::TCheckOptions& options = {}) {
  const std::string bytes = Utf8Of(doc);
  ASSERT_EQ(citemesh::ReportLines(citemesh::CheckUtf8Document(bytes, collation, options, false, 0)), expected);
  citemesh::TCheckResult halves = citemesh::CheckUtf8Document(bytes, collation, options, true, 0);
  citemesh::LocateAll(doc, halves);
  const citemesh::TCheckResult whole = citemesh::CheckDocument(doc, collation, true, options);
  ASSERT_EQ(halves.FindingCount(), whole.FindingCount());
  for (std::size_t f = 0; f < whole.FindingCount(); ++f) {
    ASSERT_TRUE(std::ranges::equal(halves.Places(f), whole.Places(f))) << "finding " << f;
  }
}

struct DifferentialCase {
  const char* Locale;
  unsigned Seed;
  // Sort keys from per-character weights even for the smallest lists, which
  // otherwise only lists of many thousand keys get.
  bool PlainKeys;
  friend void PrintTo(const DifferentialCase& c, std::ostream* os) {
    *os << '"' << c.Locale << "\" " << c.Seed << (c.PlainKeys ? " plain keys" : "");
  }
};

class DifferentialTest : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(DifferentialTest, ReportsMatchThePlainModel) {
  const citemesh::TKeyCollation collation(GetParam().Locale,
                                          GetParam().PlainKeys ? 0 : citemesh::TKeyCollation::DefaultPlainKeysFrom);
  std::mt19937 rng(GetParam().Seed);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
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
    if (actualError.empty()) CheckPlaces(doc, actual, collation);
    const citemesh::TReport asError{std::u16string(expectedError.begin(), expectedError.end())};
    ASSERT_EQ(FedInPieces(doc, collation, rng), expectedError.empty() ? expected : asError) << "round " << round;
    // The same document as UTF-8 bytes, read as they stand (a document
    // with an unpaired surrogate has no UTF-8 form).
    if (expectedError.empty()) {
      ASSERT_EQ(FedAsUtf8InPieces(doc, collation, rng), expected) << "round " << round;
      CheckReadInHalves(doc, expected, collation);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest,
                         ::testing::Values(DifferentialCase{"", 1, false}, DifferentialCase{"en_US", 2, false},
                                           DifferentialCase{"cs_CZ", 3, false}, DifferentialCase{"de_DE", 4, false},
                                           DifferentialCase{"", 5, true}, DifferentialCase{"cs_CZ", 6, true},
                                           DifferentialCase{"sv_SE", 7, true}),
                         [](const auto& row) {
                           return std::string(*row.param.Locale ? row.param.Locale : "root") + "_seed" +
                                  std::to_string(row.param.Seed) + (row.param.PlainKeys ? "_plain_keys" : "");
                         });

}  // namespace

namespace {

// Documents of grouped citations and page footers, for the check with its
// options on: numbers, ranges with both dashes, lists, and their edges.
const std::vector<std::u16string>& GroupPieces() {
  static const std::vector<std::u16string> pieces = {
      u"[", u"]", u"[1]", u"[2]", u"[3]", u"[10]", u"[007]", u"[1, 2]", u"[1,2]", u"[2-4]", u"[3\u20135]",
      u"[1, 3-5, 9]", u"[ 4 - 6 ]", u"[5-3]", u"[8-12]", u"[1-1001]", u"[Smith 2010; Doe 2011]", u"[Smith, 2010]",
      u"[;]", u"[1;]", u"[1,,2]", u"[ 12 ]", u"[Page 3]", u"[Page 12]", u"[page 3]", u"[Smith 2010]", u"[Doe 2011]",
      u", ", u"; ", u"-", u"\u2013", u"1", u"9", u" ", u"\u00A0", u"\t", u"x", u"\n", u"\r\n", u"\f", u"\u2028",
      u"\n[1] A", u"\n[2] B", u"\n[4] D", u"\n[Page 3]", u"\n[Smith 2010] S", u"\n[5] E", u"\u0661",
  };
  return pieces;
}

struct OptionsCase {
  const char* Name;
  friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.Name; }
  unsigned Seed;
  bool Split;
  std::vector<std::u16string> Ignore;
};

class DifferentialOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DifferentialOptionsTest, ReportsAndPlacesMatchThePlainModel) {
  const citemesh::TKeyCollation collation("en_US");
  citemesh::TCheckOptions options;
  options.SplitGroups = GetParam().Split;
  options.IgnorePatterns = GetParam().Ignore;
  std::mt19937 rng(GetParam().Seed);
  std::uniform_int_distribution<std::size_t> pick(0, GroupPieces().size() - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::u16string doc;
    for (int k = length(rng); k > 0; --k) doc += GroupPieces()[pick(rng)];
    const citemesh::TReport expected = model::RunCheck(doc, collation, options);
    const citemesh::TReport actual = citemesh::RunCheck(doc, collation, options);
    ASSERT_EQ(actual, expected) << "round " << round;
    CheckPlaces(doc, actual, collation, options);
    ASSERT_EQ(FedInPieces(doc, collation, rng, options), expected) << "round " << round;
    ASSERT_EQ(FedAsUtf8InPieces(doc, collation, rng, options), expected) << "round " << round;
    CheckReadInHalves(doc, expected, collation, options);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, DifferentialOptionsTest,
                         ::testing::Values(OptionsCase{"SplitGroups", 11, true, {}},
                                           OptionsCase{"IgnorePatterns", 12, false,
                                                       {citemesh::PageFooterPattern, u"\\[[0-9]\\]"}},
                                           OptionsCase{"Both", 13, true, {citemesh::PageFooterPattern, u"\\[1\\]"}}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Hundreds of keys that share their first dozens of characters, as a
// bibliography's keys of one author or one proceedings do: their sort keys
// share more than the sixteen bytes that order most keys, and their order
// is found from the bytes after, down to where it falls back on comparing
// whole keys. Some are cited and listed, some only one or the other, some
// spelled two ways that collate equal: the model's report either way.
TEST(SharedPrefixesTest, MatchThePlainModel) {
  const std::vector<std::u16string> stems = {u"[Smith, Jones and Chapman ",
                                             u"[Proceedings of the International Conference on Things ",
                                             u"[" + std::u16string(60, u'x')};
  const std::vector<std::u16string> accents = {u"\u00E9", u"e\u0301", u"E", u"e"};
  for (const char* locale : {"", "cs_CZ"}) {
    for (const bool plain : {true, false}) {
      SCOPED_TRACE(std::string("locale \"") + locale + (plain ? "\", plain keys" : "\", ICU's sort keys"));
      const citemesh::TKeyCollation collation(locale, plain ? 0 : static_cast<std::size_t>(-1));
      std::mt19937 rng(31);
      std::vector<std::u16string> keys;
      for (const std::u16string& stem : stems) {
        for (int n = 0; n < 300; ++n) {
          keys.push_back(stem + citemesh::FormatDecimal(n) + accents[rng() % accents.size()] + u"]");
          if (n % 5 == 0) keys.push_back(stem + citemesh::FormatDecimal(n) + accents[n % 2] + u"]");
        }
        std::shuffle(keys.end() - 360, keys.end(), rng);
      }
      std::u16string citing;
      std::u16string listing;
      for (const std::u16string& key : keys) {
        const unsigned dice = rng() % 8;
        if (dice < 5) citing += u"See " + key + (dice == 0 ? key : u"") + u".\n";
        if (dice >= 3) listing += key + u" A work.\n";
        if (dice == 7) listing += key + u" Again.\n";
      }
      // The last keys of each stem on one side only: comparing the two
      // lists then crosses from one stem to the next.
      for (const std::u16string& stem : stems) {
        citing += u"And " + stem + u"zz].\n";
        listing += stem + u"zzz] The last.\n";
      }
      const std::u16string doc = citing + u"\nReferences\n" + listing;
      const citemesh::TReport expected = model::RunCheck(doc, collation);
      ASSERT_EQ(citemesh::RunCheck(doc, collation), expected);
      ASSERT_EQ(FedAsUtf8InPieces(doc, collation, rng), expected);
      CheckReadInHalves(doc, expected, collation);
    }
  }
}

// Keys longer than the check's working blocks are written straight where
// the counter keeps its texts: repeated, new, normalised on the way, next to
// short keys, split or not, they give the model's report. The model is
// too slow for such keys, so it reads the same document with a short body in
// their place; each key's order is settled after the body, so the reports
// differ only by the body.
TEST(LongKeysTest, MatchThePlainModel) {
  const citemesh::TKeyCollation collation("en_US");
  const std::u16string longBody(70000, u'k');
  const std::u16string shortBody(3, u'k');
  const std::vector<std::u16string> tails = {u"]", u"x]", u"\t\u00E9]", u", 1]"};
  std::mt19937 rng(21);
  std::uniform_int_distribution<std::size_t> pick(0, tails.size() + 1);
  for (const bool split : {false, true}) {
    citemesh::TCheckOptions options;
    options.SplitGroups = split;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + (split ? " split" : ""));
      std::vector<std::size_t> chosen;
      for (int k = 0; k < 20; ++k) chosen.push_back(pick(rng));
      // Enough short keys of both kinds first that the counters fetch ahead,
      // and more before each long key, still waiting to be counted when it
      // comes.
      auto document = [&](const std::u16string& body) {
        auto key = [&](std::size_t c) { return c < tails.size() ? u"[" + body + tails[c] : u"[" + citemesh::FormatDecimal(c) + u"]"; };
        auto number = [&](const char16_t* prefix, int n) {
          return u"[" + std::u16string(prefix) + citemesh::FormatDecimal(round * 100000 + n) + u"]";
        };
        std::u16string doc;
        int n = 0;
        auto shortKeys = [&](int count) {
          for (int k = 0; k < count; ++k, ++n) doc += number(u"e", n) + u"\n";
          for (int k = 0; k < count; k += 10) {
            doc += u"x";
            for (int c = 0; c < 10; ++c) doc += number(u"c", n + k + c);
            doc += u"\n";
          }
        };
        shortKeys(9000);
        std::size_t next = 0;
        for (int k = 0; k < 8; ++k) {
          shortKeys(100);
          doc += u"See " + key(chosen[next++]);
          doc += u" and " + key(chosen[next++]) + u".\n";
        }
        for (int k = 0; k < 4; ++k) {
          shortKeys(100);
          doc += key(chosen[next++]) + u" An entry.\n";
        }
        return doc;
      };
      const std::u16string doc = document(longBody);
      citemesh::TReport expected = model::RunCheck(document(shortBody), collation, options);
      for (std::u16string& line : expected) {
        if (const std::size_t at = line.find(u"[" + shortBody); at != line.npos) line.replace(at + 1, shortBody.size(), longBody);
      }
      ASSERT_EQ(citemesh::RunCheck(doc, collation, options), expected);
      ASSERT_EQ(FedAsUtf8InPieces(doc, collation, rng, options), expected);
      CheckReadInHalves(doc, expected, collation, options);
      if (HasFatalFailure()) return;
    }
  }
}

// "[" prefix n "]": numbered keys, spelled in several ways.
std::u16string NumberedKey(const char16_t* prefix, std::int64_t n) {
  return u"[" + std::u16string(prefix) + citemesh::FormatDecimal(n) + u"]";
}

// A counter whose keys nearly all come new keeps them without hashing,
// repeats and all, until keys repeat again. Some forty thousand new keys,
// then keys met again (a few often, the others now and then) and others
// that collate equal to them, and a list of as many entries, some listed
// twice long after: the model's report, read whole, in pieces and in halves.
TEST(ManyNewKeysTest, MatchThePlainModel) {
  const citemesh::TKeyCollation collation("en_US");
  std::mt19937 rng(41);
  std::u16string doc;
  for (std::uint32_t n = 0; n < 40000; ++n) {
    doc += u"See " + NumberedKey(u"c", n) + (n % 9 == 0 ? NumberedKey(u"e\u0301", n) : u"") + u".\n";
  }
  for (std::uint32_t k = 0; k < 30000; ++k) {
    const std::uint32_t n = k % 3 == 0 ? k % 7 : static_cast<std::uint32_t>(rng() % 40000);
    const std::u16string other = k % 11 == 0 ? NumberedKey(u"\u00E9", rng() % 40000) : u"";
    doc += u"Again " + NumberedKey(u"c", n) + other + u".\n";
  }
  doc += u"\nReferences\n";
  for (std::uint32_t n = 4000; n < 40000; ++n) doc += NumberedKey(u"c", n) + u" A work.\n";
  for (std::uint32_t n = 4000; n < 40000; n += 120) doc += NumberedKey(u"c", n) + u" Listed again.\n";
  const citemesh::TReport expected = model::RunCheck(doc, collation);
  ASSERT_EQ(citemesh::RunCheck(doc, collation), expected);
  ASSERT_EQ(FedAsUtf8InPieces(doc, collation, rng), expected);
  CheckReadInHalves(doc, expected, collation);
}

// Long lists are walked side by side in two parts, cut where the middle
// citation falls among the entries: on a key both lists hold, before or
// after all entries, between keys that collate equal but are spelled
// apart, and with very few citations.
struct CutCase {
  const char* Name;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<std::u16string> (*Cited)();
  std::vector<std::u16string> (*Listed)();
};

// Zero-padded, so that the keys' order is their numbers'.
std::u16string PaddedKey(const char16_t* prefix, int n) {
  std::u16string digits = citemesh::FormatDecimal(n);
  return u"[" + std::u16string(prefix) + std::u16string(6 - digits.size(), u'0') + digits + u"]";
}

std::vector<std::u16string> Keys(const char16_t* prefix, int from, int to, int step = 1) {
  std::vector<std::u16string> keys;
  for (int n = from; n < to; n += step) keys.push_back(PaddedKey(prefix, n));
  return keys;
}

class LongListsCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(LongListsCutTest, MatchThePlainModel) {
  const citemesh::TKeyCollation collation("en_US");
  std::u16string doc;
  for (const std::u16string& key : GetParam().Cited()) doc += u"See " + key + u".\n";
  doc += u"\nReferences\n";
  for (const std::u16string& key : GetParam().Listed()) doc += key + u" A work.\n";
  const citemesh::TReport expected = model::RunCheck(doc, collation);
  ASSERT_EQ(citemesh::RunCheck(doc, collation), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongListsCutTest,
    ::testing::Values(
        // 70,000 citations: the middle one is c035000.
        CutCase{"OnAKeyBothHold", [] { return Keys(u"c", 0, 70000); },
                [] {
                  auto keys = Keys(u"c", 34990, 35011);
                  for (auto& more : {Keys(u"c", 0, 70000, 7), Keys(u"c", 34995, 35005), Keys(u"d", 0, 50)})
                    keys.insert(keys.end(), more.begin(), more.end());
                  return keys;
                }},
        CutCase{"AllEntriesBefore", [] { return Keys(u"c", 0, 70000); },
                [] {
                  auto keys = Keys(u"a", 0, 1000);
                  keys.push_back(PaddedKey(u"a", 500));
                  return keys;
                }},
        CutCase{"AllEntriesAfter", [] { return Keys(u"c", 0, 70000, 2); }, [] { return Keys(u"c", 60000, 70000); }},
        CutCase{"SpelledApartCollatingEqual", [] { return Keys(u"e\u0301", 0, 70000); },
                [] { return Keys(u"\u00E9", 34000, 36000); }},
        CutCase{"TwoCitations", [] { return std::vector<std::u16string>{PaddedKey(u"c", 5), PaddedKey(u"c", 40000)}; },
                [] { return Keys(u"c", 0, 70000, 1); }}),
    [](const auto& row) { return std::string(row.param.Name); });

// Forty thousand short keys in pairs that collate equal, each pair spelled
// first one way or the other: sorting a list this large moves keys out of
// the order they were met in, and each pair must still keep the spelling
// met first.
TEST(EqualKeysTest, ManyPairsKeepTheSpellingMetFirst) {
  const citemesh::TKeyCollation collation("en_US");
  std::u16string doc;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t n = 10000; n < 30000; ++n) {
      doc += u"See " + NumberedKey((n + pass) % 2 == 0 ? u"e\u0301" : u"\u00E9", n) + u".\n";
    }
  }
  doc += u"[x] The one entry.\n";
  const citemesh::TReport expected = model::RunCheck(doc, collation);
  ASSERT_GT(expected.size(), 20000u);
  ASSERT_EQ(citemesh::RunCheck(doc, collation), expected);
}

// A large later half is joined to the first by copying its texts, not by
// hashing them again; its keys met in both halves, spelled alike or only
// collating alike, must still come out once, as first met, counted together,
// with the places the whole text's check finds.
TEST(HalvesJoinedTest, CopiedHalfGivesTheWholeTextsReport) {
  const citemesh::TKeyCollation collation("en_US");
  std::u16string doc;
  for (int n = 0; n < 3000; ++n) doc += NumberedKey(u"r", n) + u" An entry.\n";
  for (int n = 0; n < 2000; ++n) doc += u"See " + NumberedKey(u"r", n) + NumberedKey(u"e\u0301", n) + u".\n";
  const std::size_t firstHalf = doc.size();
  // More than the copying threshold of distinct texts after the middle.
  for (int n = 0; n < 150000; ++n) doc += u"x " + NumberedKey(u"c", n) + u"\n";
  for (int n = 1000; n < 4000; ++n) doc += u"See " + NumberedKey(u"r", n) + NumberedKey(u"\u00E9", n) + u".\n";
  for (int n = 2990; n < 3010; ++n) doc += NumberedKey(u"r", n) + u" Listed again.\n";
  ASSERT_LT(firstHalf, doc.size() / 2) << "the shared keys must come before the middle";
  const citemesh::TReport whole = citemesh::ReportLines(citemesh::CheckDocument(doc, collation));
  ASSERT_GT(whole.size(), 150000u);
  CheckReadInHalves(doc, whole, collation);
}

}  // namespace
