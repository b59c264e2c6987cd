// Sort keys built from per-character weights must order and merge exactly as
// the collator compares: checked against ucol_strcoll on random strings from
// a wide alphabet, in locales with contractions, expansions and contexts.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlainSortKeys.h"

namespace {

// Ranges to draw characters from, each as likely as the others: plain ASCII,
// accented Latin, combining marks, the letters of several scripts, Thai
// (whose prevowels contract), kana (with prefix contexts in Japanese),
// Hangul, Han, and odd ones: soft hyphen, joiners, noncharacters.
const std::vector<std::pair<char16_t, char16_t>>& Ranges() {
  static const std::vector<std::pair<char16_t, char16_t>> ranges = {
      {u'0', u'9'},        {u'A', u'Z'},        {u'a', u'z'},        {u' ', u'/'},        {u'[', u'`'},
      {0x00C0, 0x017F},    {0x0300, 0x036F},    {0x0370, 0x03FF},    {0x0400, 0x04FF},    {0x05D0, 0x05EA},
      {0x0620, 0x064A},    {0x0900, 0x097F},    {0x0E01, 0x0E5B},    {0x1E00, 0x1EFF},    {0x3040, 0x30FF},
      {0x1100, 0x1112},    {0xAC00, 0xAC20},    {0x4E00, 0x4E20},    {0x00AD, 0x00AD},    {0x200B, 0x200D},
      {0xFDD0, 0xFDD2},    {0xFFFE, 0xFFFF},    {0x0F70, 0x0F81},    {0x01C4, 0x01CC},    {0xFB00, 0xFB06},
  };
  return ranges;
}

std::u16string RandomText(std::mt19937& rng, bool asciiOnly) {
  std::uniform_int_distribution<int> length(1, 6);
  std::uniform_int_distribution<std::size_t> range(0, asciiOnly ? 4 : Ranges().size() - 1);
  std::u16string text;
  for (int n = length(rng); n > 0; --n) {
    const auto [low, high] = Ranges()[range(rng)];
    text.push_back(static_cast<char16_t>(std::uniform_int_distribution<int>(low, high)(rng)));
  }
  return text;
}

// Long texts of mostly common secondary and tertiary weights, now and then
// broken by a capital, an accent or a lower weight, so that runs of common
// weights of every length meet each other.
std::u16string LongText(std::mt19937& rng) {
  static const std::u16string rare = u"AZ\u00E9\u0301\u00C5\u02B0\u2070";
  std::uniform_int_distribution<int> length(20, 140);
  std::uniform_int_distribution<int> odds(0, 39);
  std::u16string text;
  for (int n = length(rng); n > 0; --n) {
    if (odds(rng) == 0) {
      text.push_back(rare[std::uniform_int_distribution<std::size_t>(0, rare.size() - 1)(rng)]);
    } else {
      text.push_back(odds(rng) < 20 ? u'a' : u'b');
    }
  }
  return text;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return Sign(c);
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

struct TKeyed {
  std::u16string Text;
  std::vector<std::uint8_t> Key;
};

class PlainKeyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PlainKeyTest, OrderAndEqualityMatchTheCollator) {
  const citemesh::TKeyCollation collation(GetParam());
  ASSERT_TRUE(collation.AllowsPlainKeys());
  citemesh::TPlainKeyBuilder builder(collation);
  std::mt19937 rng(std::hash<std::string>{}(GetParam()));

  std::vector<TKeyed> keyed;
  std::size_t asciiRefused = 0;
  for (int k = 0; k < 20000; ++k) {
    const bool ascii = k % 4 == 0;
    TKeyed item{k % 4 == 1 ? LongText(rng) : RandomText(rng, ascii), {}};
    citemesh::TPodBuffer<std::uint8_t> bytes;
    if (!builder.Append(item.Text, bytes)) {
      EXPECT_EQ(bytes.size(), 0u) << "a refused key left bytes behind";
      asciiRefused += ascii ? 1 : 0;
      continue;
    }
    item.Key.assign(bytes.begin(), bytes.end());
    keyed.push_back(std::move(item));
  }
  // Keys refused go to ICU, which is correct but slow: most must be built.
  EXPECT_GT(keyed.size(), 10000u);
  if (*GetParam() == '\0') {
    EXPECT_EQ(asciiRefused, 0u) << "root refused plain ASCII";
  }

  // Neighbours in key order are the closest calls: each pair, and many
  // random pairs, must compare as the collator does.
  std::sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) { return CompareBytes(a.Key, b.Key) < 0; });
  auto check = [&](const TKeyed& a, const TKeyed& b) {
    ASSERT_EQ(CompareBytes(a.Key, b.Key), Sign(collation.Compare(a.Text, b.Text)))
        << "between U+" << std::hex << static_cast<int>(a.Text[0]) << "... and U+" << static_cast<int>(b.Text[0])
        << "...";
  };
  for (std::size_t i = 1; i < keyed.size(); ++i) check(keyed[i - 1], keyed[i]);
  std::uniform_int_distribution<std::size_t> any(0, keyed.size() - 1);
  for (int k = 0; k < 50000; ++k) check(keyed[any(rng)], keyed[any(rng)]);
}

// Locales with contractions (cs "ch", es traditional "ll", sv "aa"?), German
// phonebook expansions, Lithuanian and Turkish letters, Thai, Hindi, French.
INSTANTIATE_TEST_SUITE_P(Locales, PlainKeyTest,
                         ::testing::Values("", "en_US", "cs_CZ", "de_DE@collation=phonebook", "sv_SE",
                                           "es_ES@collation=traditional", "lt_LT", "tr_TR", "nb_NO", "ca_ES",
                                           "fr_FR", "pl_PL"),
                         [](const auto& row) {
                           std::string name = *row.param ? row.param : "root";
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A key of ASCII units already learnt takes a shorter way through the
// builder than the first key that meets them: both ways must give the same
// bytes, as keys built either way are compared with each other.
TEST(PlainKeys, LearntAsciiKeysGetTheBytesOfTheFirstWay) {
  std::mt19937 rng(11);
  std::vector<std::u16string> texts = {u"", u"[1]", u"[Smith 2010]", std::u16string(150, u'a'),
                                       u"[" + std::u16string(40, u'7') + u"]", u"[ch]", u"[aa]", u"[ss]"};
  for (int k = 0; k < 300; ++k) texts.push_back(RandomText(rng, true));
  for (const char* locale : {"", "cs_CZ", "de_DE@collation=phonebook", "sv_SE"}) {
    const citemesh::TKeyCollation collation(locale);
    for (const std::u16string& text : texts) {
      citemesh::TPlainKeyBuilder builder(collation);
      citemesh::TPodBuffer<std::uint8_t> first;
      citemesh::TPodBuffer<std::uint8_t> learnt;
      const bool built = builder.Append(text, first);
      ASSERT_EQ(builder.Append(text, learnt), built) << locale;
      ASSERT_EQ(std::vector<std::uint8_t>(learnt.begin(), learnt.end()),
                std::vector<std::uint8_t>(first.begin(), first.end()))
          << "locale \"" << locale << "\", text of " << text.size() << " units starting U+" << std::hex
          << (text.empty() ? 0 : static_cast<int>(text[0]));
    }
  }
}

// Short ASCII keys are made apart from Append, in a few bytes: the
// two must agree byte for byte, or lists with both kinds of keys misorder.
// Lengths run past sixteen bytes either way, with letters of one and two
// primary bytes, and keys whose units are not all learnt yet.
TEST(PlainKeys, ShortAsciiKeysGetTheBytesOfAppend) {
  std::mt19937 rng(5);
  std::vector<std::u16string> texts = {u"",      u"a",        u"[1]",         u"[928805]", u"[Smith 2010]",
                                       u"[ch]",  u"[ch-CH]",  u"{}|~`^_\\", u"abcdefghijklmn", u"abcdefghijklmnop",
                                       u"\u00E9", u"[x\u00E9]", u"\u0001[1]"};
  for (int k = 0; k < 2000; ++k) texts.push_back(RandomText(rng, true));
  for (const char* locale : {"", "cs_CZ", "de_DE@collation=phonebook", "sv_SE", "pl_PL"}) {
    const citemesh::TKeyCollation collation(locale);
    citemesh::TPlainKeyBuilder builder(collation);
    std::size_t fits = 0;
    std::size_t refused = 0;
    // Twice: the first time through, units are still being learnt.
    for (int round = 0; round < 2; ++round) {
      for (const std::u16string& text : texts) {
        std::uint64_t prefix[2] = {0x1111, 0x2222};
        const bool shortAscii = builder.ShortAscii(text, prefix);
        // A text of units below U+0100 given as bytes must make the same.
        if (std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x100; })) {
          const std::string narrow(text.begin(), text.end());
          std::uint64_t fromBytes[2] = {0x1111, 0x2222};
          ASSERT_EQ(builder.ShortAscii(std::string_view(narrow), fromBytes), shortAscii);
          ASSERT_EQ(fromBytes[0], prefix[0]);
          ASSERT_EQ(fromBytes[1], prefix[1]);
        }
        citemesh::TPodBuffer<std::uint8_t> bytes;
        const bool appended = builder.Append(text, bytes);
        // Digits, small letters and brackets weigh only primary bytes in
        // root: once learnt, any such key that fits must be made this way.
        const bool common = std::all_of(text.begin(), text.end(), [](char16_t u) {
          return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || u == u'[' || u == u']';
        });
        if (!shortAscii) {
          ASSERT_EQ(prefix[0], 0x1111u) << "a refused key changed the prefix";
          ASSERT_EQ(prefix[1], 0x2222u);
          if (*locale == '\0' && round == 1 && appended && common && bytes.size() <= 16) {
            ADD_FAILURE() << "locale \"" << locale << "\": a learnt key of " << bytes.size()
                          << " bytes was refused";
          }
          refused += 1;
          continue;
        }
        ASSERT_TRUE(appended);
        ASSERT_LE(bytes.size(), 16u);
        std::uint8_t expected[16] = {};
        std::memcpy(expected, bytes.data(), bytes.size());
        std::uint8_t got[16];
        for (int k = 0; k < 8; ++k) {
          got[k] = static_cast<std::uint8_t>(prefix[0] >> (56 - 8 * k));
          got[8 + k] = static_cast<std::uint8_t>(prefix[1] >> (56 - 8 * k));
        }
        ASSERT_EQ(std::vector<std::uint8_t>(got, got + 16), std::vector<std::uint8_t>(expected, expected + 16))
            << "locale \"" << locale << "\", text of " << text.size() << " units";
        fits += 1;
      }
    }
    // Most short ASCII keys fit, and keys that are too long or not ASCII do not.
    EXPECT_GT(fits, texts.size() / 2) << locale;
    EXPECT_GT(refused, 0u) << locale;
  }
}

// A list keeps no text of a key that ShortAscii made: the text is read
// back from the key's sixteen bytes, and must come back unit for unit,
// every ASCII unit mixed with every other (a unit whose bytes began
// another's would read back as the wrong two).
TEST(PlainKeys, ShortAsciiKeysReadBackToTheirText) {
  std::mt19937 rng(11);
  std::vector<std::u16string> texts = {u"", u"[928805]", u"[ch]", u"abcdefghijk", u"{}|~`^_\\", u"0", u"-", u" "};
  for (char16_t a = 0; a < 128; ++a) {
    for (char16_t b = 0; b < 128; b += 7) texts.push_back({u'[', a, b, u']'});
  }
  for (int k = 0; k < 3000; ++k) texts.push_back(RandomText(rng, true));
  for (const char* locale : {"", "cs_CZ", "de_DE@collation=phonebook", "sv_SE", "pl_PL", "tr_TR"}) {
    const citemesh::TKeyCollation collation(locale);
    if (!collation.AllowsPlainKeys()) continue;
    citemesh::TPlainKeyBuilder builder(collation);
    builder.LearnAscii();
    const auto reader = builder.AsciiReader();
    // The root's ASCII units all read back one way: the common case must
    // not lose its reader.
    if (*locale == '\0') {
      ASSERT_NE(reader, nullptr);
    }
    if (reader == nullptr) continue;
    std::size_t read = 0;
    for (const std::u16string& text : texts) {
      std::uint64_t prefix[2];
      if (!builder.ShortAscii(text, prefix)) continue;
      char16_t units[16];
      std::uint8_t ends[16];
      const std::size_t n = reader->Read(prefix, units, ends);
      ASSERT_EQ(std::u16string(units, n), text) << "locale \"" << locale << "\", text of " << text.size() << " units";
      read += 1;
    }
    // Capitals, controls and long keys are left to Append; most others fit.
    EXPECT_GT(read, texts.size() / 3) << locale;
  }
}

// The root gives the middle dot other weights after "l" or "L" (a prefix
// context), and "l" keeps its own weights before every other unit: keys
// with the dot anywhere, and with "l" before ASCII, must order as the
// collator orders them, whichever way each is built, and short keys of
// ASCII with "l" in them are still made from their bytes.
TEST(PlainKeys, PrefixContextsChangeOnlyKeysWithTheirPrefix) {
  const citemesh::TKeyCollation collation("");
  ASSERT_TRUE(collation.AllowsPlainKeys());
  citemesh::TPlainKeyBuilder builder(collation);
  std::vector<std::u16string> texts;
  for (const char16_t* before : {u"", u"l", u"L", u"a", u"z", u"k", u"m", u"ll", u"\u00E9", u"\u0301", u"1"}) {
    for (const char16_t* dot : {u"", u"\u00B7", u"\u0387", u"\u00B7\u00B7"}) {
      for (const char16_t* after : {u"", u"a", u"l", u"A", u"\u00B7"}) {
        texts.push_back(std::u16string(before) + dot + after);
      }
    }
  }
  std::vector<TKeyed> keyed;
  std::size_t built = 0;
  for (const std::u16string& text : texts) {
    citemesh::TPodBuffer<std::uint8_t> bytes;
    TKeyed item{text, {}};
    // Refused keys take ICU's own sort keys, as a list with any refused key does.
    if (builder.Append(text, bytes)) {
      item.Key.assign(bytes.begin(), bytes.end());
      built += 1;
    } else {
      collation.AppendSortKey(text, bytes);
      item.Key.assign(bytes.begin(), bytes.end());
    }
    keyed.push_back(std::move(item));
  }
  // Only keys where the dot follows "l" or "L" need ICU.
  EXPECT_GT(built, texts.size() / 2);
  for (const TKeyed& a : keyed) {
    for (const TKeyed& b : keyed) {
      ASSERT_EQ(CompareBytes(a.Key, b.Key), Sign(collation.Compare(a.Text, b.Text)))
          << "texts of " << a.Text.size() << " and " << b.Text.size() << " units, starting U+" << std::hex
          << (a.Text.empty() ? 0 : static_cast<int>(a.Text[0])) << " and U+" << (b.Text.empty() ? 0 : static_cast<int>(b.Text[0]));
    }
  }
  builder.LearnAscii();
  for (const char16_t* ascii : {u"[l]", u"[lo]", u"[al1]", u"ll"}) {
    std::uint64_t prefix[2];
    EXPECT_TRUE(builder.ShortAscii(std::u16string_view(ascii), prefix)) << "an ASCII key with l was refused";
  }
}

TEST(PlainKeys, CollatorsWithOptionsThatChangeTheOrderRefuseThem) {
  // Danish sorts upper case first, Japanese reorders scripts, and a numeric
  // collation reads digits as numbers.
  for (const char* locale : {"da_DK", "ja_JP", "en_US@colNumeric=yes", "en_US@colAlternate=shifted"}) {
    EXPECT_FALSE(citemesh::TKeyCollation(locale).AllowsPlainKeys()) << locale;
  }
}

}  // namespace
