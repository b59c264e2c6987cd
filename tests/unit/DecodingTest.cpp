/*
 * Checks how bytes of a document become UTF-16 text, and how that text becomes UTF-8 again. One
 * table pairs inputs with their exact text, a second pairs malformed inputs with the byte offset
 * the error must carry. The piecewise test takes the one-call DecodeDocument as its yardstick, so
 * it proves that the two agree, while the tables pin down what is right.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TextDecoding.h"

namespace {

using namespace std::string_literals;

struct DecodeCase {
  const char* Name;
  // GoogleTest finds this by argument-dependent lookup, so a failing row shows its name instead of
  // a dump of the struct.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }
  // A literal holding NUL bytes needs the s suffix: without it the string ends at the first NUL,
  // and the Utf32LE row would shrink to FF FE.
  std::string Bytes;
  std::u16string Text;
};

class DecodeDocumentTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDocumentTest, DecodesToUtf16) { EXPECT_EQ(qor::DecodeDocument(GetParam().Bytes), GetParam().Text); }

// Some literals are split so that an escape does not swallow the next character: "\0" "1" is a NUL
// and a digit, "\01" a single byte. In Utf16LE, '=' is 0x3D, so "=\xD8\0\xDE" reads as D83D DE00,
// the surrogate pair of U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDocumentTest,
    ::testing::Values(
        DecodeCase{"Empty", "", u""},
        DecodeCase{"Ascii", "see [1]\r\n[1] A.\n", u"see [1]\r\n[1] A.\n"},
        DecodeCase{"LongAsciiThenMultibyte", "0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},
        DecodeCase{"AllSequenceLengths", "a\xC2\xA0\xE2\x80\xA8\xF0\x9F\x98\x80", u"a\u00A0\u2028\U0001F600"},
        DecodeCase{"Utf8Bom", "\xEF\xBB\xBF[1]", u"[1]"},
        DecodeCase{"BomOnly", "\xEF\xBB\xBF", u""},
        DecodeCase{"Nul", "a\0b"s, u"a\0b"s},
        DecodeCase{"Utf16LE", "\xFF\xFE[\0" "1\0]\0=\xD8\0\xDE"s, u"[1]\U0001F600"},
        DecodeCase{"Utf16BE", "\xFE\xFF\0[\0" "1\0]\xD8=\xDE\0"s, u"[1]\U0001F600"},
        // Unpaired surrogates pass through: the check names them.
        DecodeCase{"Utf16LoneSurrogate", "\xFF\xFE\0\xD8"s, u"\xD800"},
        // The UTF-32 marks begin with the UTF-16 ones; they win.
        DecodeCase{"Utf32LE", "\xFF\xFE\0\0[\0\0\0\0\xF6\x01\0]\0\0\0"s, u"[\U0001F600]"},
        DecodeCase{"Utf32BE", "\0\0\xFE\xFF\0\0\0[\0\x01\xF6\0\0\0\0]"s, u"[\U0001F600]"},
        DecodeCase{"Utf32BomOnly", "\xFF\xFE\0\0"s, u""},
        DecodeCase{"Utf16LEFirstCharacterNotNul", "\xFF\xFE" "a\0"s, u"a"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct BadCase {
  const char* Name;
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }
  std::string Bytes;
  // Counted from the first byte of the input, any byte-order mark included, to the start of the
  // bad sequence: "[1] \xE2\x82" gives 4, the place of E2, not the end where the third byte is
  // lacking.
  std::size_t Offset;
};

class DecodeErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(DecodeErrorTest, NamesTheByteOffset) {
  try {
    qor::DecodeDocument(GetParam().Bytes);
    FAIL() << "expected a decoding error";
  } catch (const qor::EDecodeError& e) {
    EXPECT_EQ(e.ByteOffset(), GetParam().Offset);
    EXPECT_NE(std::string(e.what()).find("byte offset " + std::to_string(GetParam().Offset)), std::string::npos)
        << e.what();
  }
}

// The values sit on the limits: F4 90 80 80 would be 0x110000, one past the last code point, and
// C0 AF spells '/' (0x2F) in two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeErrorTest,
    ::testing::Values(BadCase{"StrayContinuation", "ab\x80", 2},
                      BadCase{"Latin1Byte", "caf\xE9 [1]", 3},
                      BadCase{"OverlongSlash", "\xC0\xAF", 0},
                      BadCase{"OverlongThreeBytes", "x\xE0\x80\xAF", 1},
                      BadCase{"EncodedSurrogate", "12345678\xED\xA0\x80", 8},
                      BadCase{"BeyondUnicode", "\xF4\x90\x80\x80", 0},
                      BadCase{"TruncatedAtEnd", "[1] \xE2\x82", 4},
                      BadCase{"InvalidAfterBomCountsBom", "\xEF\xBB\xBF" "a\xFF", 4},
                      BadCase{"OddUtf16Length", "\xFF\xFE[\0]"s, 4},
                      BadCase{"Utf32Surrogate", "\xFF\xFE\0\0[\0\0\0\0\xD8\0\0"s, 8},
                      BadCase{"Utf32BeyondUnicode", "\0\0\xFE\xFF\0\x11\0\0"s, 4},
                      BadCase{"Utf32Truncated", "\xFF\xFE\0\0[\0\0\0]\0"s, 8}),
    [](const auto& row) { return std::string(row.param.Name); });

// Pieces cut anywhere, a byte-order mark or a character included, decode to
// the text of the whole.
TEST(DocumentDecoder, PiecesCutAnywhereGiveTheWhole) {
  // Cut after two bytes, the first document has shown only FF FE, which is also the UTF-16 mark,
  // so the choice of encoding has to wait for the next piece.
  const std::string documents[] = {
      "\xFF\xFE\0\0[\0\0\0\0\xF6\x01\0]\0\0\0\xE9\0\0\0"s,
      "\0\0\xFE\xFF\0\0\0[\0\x01\xF6\0\0\0\0]"s,
      "\xFF\xFE[\0=\xD8\0\xDE]\0"s,
      "\xEF\xBB\xBF[\xC3\xA9\xF0\x9F\x98\x80]"s,
  };
  for (const std::string& bytes : documents) {
    const std::u16string whole = qor::DecodeDocument(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      // Starting at cut and running to the size itself lets any of the three pieces be empty; the
      // 11 bytes of the UTF-8 document give 78 splits.
      for (std::size_t second = cut; second <= bytes.size(); ++second) {
        qor::TDocumentDecoder decoder;
        std::u16string text(decoder.Feed(std::string_view(bytes).substr(0, cut)));
        text += decoder.Feed(std::string_view(bytes).substr(cut, second - cut));
        text += decoder.Feed(std::string_view(bytes).substr(second));
        text += decoder.Finish();
        EXPECT_EQ(text, whole) << "cut at " << cut << " and " << second;
      }
    }
  }
}

TEST(AppendUtf8, RoundTripsThroughTheDecoder) {
  const std::u16string text = u"[Smith 2010] \u00E9\u4E2D\U0001F600 - x";
  std::string bytes;
  qor::AppendUtf8(bytes, text);
  // The exact bytes are compared first, since a round trip alone would also pass if encoder and
  // decoder shared a mistake.
  EXPECT_EQ(bytes, "[Smith 2010] \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 - x");
  EXPECT_EQ(qor::DecodeDocument(bytes), text);
  // ASCII is narrowed eight units at a time: non-ASCII at every place in
  // and around such a block.
  for (std::size_t at = 0; at < 20; ++at) {
    // These take two, three, four and two bytes in UTF-8; U+0080 is the first value past ASCII.
    // Counting blocks from the start, place 3 is inside the first, 8 opens the second and 17 lies
    // in the tail.
    for (const std::u16string odd : {u"\u00E9", u"\u4E2D", u"\U0001F600", u"\u0080"}) {
      std::u16string mixed(20, u'k');
      mixed.insert(at, odd);
      std::string encoded;
      qor::AppendUtf8(encoded, mixed);
      EXPECT_EQ(qor::DecodeDocument(encoded), mixed) << "at " << at;
    }
  }
}

}  // namespace
