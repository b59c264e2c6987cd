// citemesh-check as a whole program: input encodings, exit statuses, what
// goes to standard output and to standard error.

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"

namespace {

using namespace std::string_literals;
using namespace clirun;
namespace fs = std::filesystem;

// What Document below must give. [1] twice and [3] once make 3 citations; [1] and [2] are 2
// references, the second [2] counting as a duplicate; [2] and [3] are the 2 missing ones, one on
// each side.
const std::string FindingsReport =
    "The number of references in the references list: 2\n"
    "The number of citations from the main document: 3\n"
    "The number of duplicated references: 1\n"
    "The number of missing references: 2\n"
    "\n"
    "[2] - Duplicated reference\n"
    "[2] - Missing in the main document\n"
    "[3] - Missing in the references list\n"
    "\n";

// GoogleTest finds PrintTo by argument-dependent lookup, so a failing row is shown by its name
// instead of a dump of its bytes.
struct EncodingCase {
  const char* Name;
  friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.Name; }
  std::string Bytes;
};

class CliEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(CliEncodingTest, EveryEncodingGivesTheSameReport) {
  const RunResult r = RunCli({}, GetParam().Bytes);
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_EQ(r.Out, FindingsReport);
  EXPECT_EQ(r.Err, "");
}

// Writes the byte order mark, then the two bytes of each unit in the same order: "[" becomes 5B 00
// in little endian and 00 5B in big endian. Units are copied without a look at pairs, so
// surrogates pass through as they stand.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// ASCII text only: each unit is one code point.
std::string Utf32(const std::u16string& text, bool bigEndian) {
  // The s suffix keeps the NUL bytes. As plain literals these would end at the first NUL, and the
  // big-endian mark would come out empty.
  std::string bytes = bigEndian ? "\0\0\xFE\xFF"s : "\xFF\xFE\0\0"s;
  for (char16_t c : text) {
    const std::string le{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), '\0', '\0'};
    bytes += bigEndian ? std::string(le.rbegin(), le.rend()) : le;
  }
  return bytes;
}

// Document and Document16 must hold the same text, because all rows are compared with the one
// FindingsReport.
const char Document[] = "As shown [1] and [3]. Also [1].\r\n[1] A.\r\n[2] B.\r\n[2] C.\r\n";
const char16_t Document16[] = u"As shown [1] and [3]. Also [1].\r\n[1] A.\r\n[2] B.\r\n[2] C.\r\n";

INSTANTIATE_TEST_SUITE_P(Cases, CliEncodingTest,
                         ::testing::Values(EncodingCase{"Utf8", Document},
                                           EncodingCase{"Utf8WithBom", "\xEF\xBB\xBF"s + Document},
                                           EncodingCase{"Utf16LE", Utf16(Document16, false)},
                                           EncodingCase{"Utf16BE", Utf16(Document16, true)},
                                           EncodingCase{"Utf32LE", Utf32(Document16, false)},
                                           EncodingCase{"Utf32BE", Utf32(Document16, true)}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Cli, Utf32IsNotReadAsUtf16) {
  // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so a reader that tries the
  // shorter one first takes this for UTF-16. The bytes 00 F6 01 00 are U+1F600, which is F0 9F 98
  // 80 in the expected UTF-8. The key starts a line, so it counts as an entry that nothing cites.
  const RunResult r = RunCli({}, "\xFF\xFE\0\0[\0\0\0\0\xF6\x01\0]\0\0\0"s);
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Out.find("[\xF0\x9F\x98\x80] - Missing in the main document\n"), std::string::npos) << r.Out;
}

TEST(Cli, AllMatchingExitsZero) {
  // The argument "-" stands for standard input, just as no argument does in the other tests.
  const RunResult r = RunCli({"-"}, "As shown [1] and [3]. Also [1].\n[1] A.\n[3] C.\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out,
            "The number of references in the references list: 2\n"
            "The number of citations from the main document: 3\n"
            "The number of duplicated references: 0\n"
            "The number of missing references: 0\n"
            "\n"
            "All references are matching (main document vs. references list)\n");
}

TEST(Cli, NoReferencesExitsZero) {
  const RunResult r = RunCli({}, "");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "No references found in the input document\n");
}

TEST(Cli, ReadsFileArgumentAndPrintsUtf8) {
  TempDir dir;
  const fs::path file = dir.Write("doc.txt", "Caf\xC3\xA9 [\xE4\xB8\xAD]\n");
  // RunCli sets LC_ALL=C by default, so this also shows that the key is printed as UTF-8 under a
  // locale that does not ask for it.
  const RunResult r = RunCli({file.string()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("[\xE4\xB8\xAD] - Missing in the references list\n"), std::string::npos) << r.Out;
}

// A long key is written out in pieces; a character outside the BMP must not
// be cut in two where one piece ends and the next begins.
TEST(Cli, LongKeyOfAstralCharactersIsPrintedWhole) {
  // The opening bracket takes one UTF-16 unit, so each pair starts at an odd offset within the
  // key, and a cut at an even offset from the key's start would fall inside a pair. The key is
  // 40002 units long, or 80002 bytes in UTF-8.
  std::string key = "[";
  for (int i = 0; i < 20000; ++i) key += "\xF0\x9D\x92\x9C";  // U+1D49C, two UTF-16 units
  key += "]";
  const RunResult r = RunCli({}, "See " + key + ".\n");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("\n" + key + " - Missing in the references list\n"), std::string::npos);
  EXPECT_EQ(r.Err, "");
}

TEST(Cli, SampleDocumentGivesItsRecordedReport) {
  const RunResult r = RunCli({CITEMESH_SAMPLE});
  EXPECT_EQ(r.Status, 1);
  // The output is compared byte for byte, so a deliberate change to the report's wording or order
  // has to be made in the recorded file as well.
  EXPECT_EQ(r.Out, ReadFile(CITEMESH_SAMPLE_REPORT));
}

TEST(Cli, CollationLocaleComesFromTheEnvironment) {
  const std::string refs = "[h] x\n[ch] y\n[i] z\n";
  // LC_ALL outranks LC_COLLATE, so the LC_ALL=C that RunCli sets by default has to be displaced
  // before the Czech order can show. Czech sorts "ch" as a letter of its own between h and i; the
  // root order compares c with h and puts [ch] first.
  const RunResult czech = RunCli({}, refs, {"LC_ALL=", "LC_COLLATE=cs_CZ.UTF-8"});
  const RunResult root = RunCli({}, refs, {"LC_ALL=C"});
  EXPECT_NE(czech.Out.find("[h] - Missing in the main document\n[ch] - Missing in the main document\n[i]"),
            std::string::npos)
      << czech.Out;
  EXPECT_NE(root.Out.find("[ch] - Missing in the main document\n[h] - Missing in the main document\n"),
            std::string::npos)
      << root.Out;
}

// StderrPart is a piece to look for and not the whole line, so a row can leave out the program's
// prefix and the end of a system error text.
struct ErrorCase {
  const char* Name;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<std::string> Args;
  std::string Input;
  std::string StderrPart;
};

class CliErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CliErrorTest, ExitsTwoWithOneLineOnStderrAndNothingOnStdout) {
  const RunResult r = RunCli(GetParam().Args, GetParam().Input);
  EXPECT_EQ(r.Status, 2);
  // Nothing may reach standard output before the error is found, not even the start of a report.
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find(GetParam().StderrPart), std::string::npos) << r.Err;
  EXPECT_TRUE(r.Err.starts_with("citemesh-check: ")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
}

// Offsets and indexes count from the start of the input. In the first row "[1] ok" and its newline
// take 7 bytes and "[2] caf" 7 more, so the bad byte is at 14. In the surrogate row the byte order
// mark is unit 0 and the bracket unit 1, which puts the surrogate at 4. That literal is split
// after \0 because \01 would be read as a single octal escape. The directory row expects "cannot
// read", not "cannot open": opening "/" succeeds and reading it fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrorTest,
    ::testing::Values(
        ErrorCase{"InvalidUtf8NamesStdinAndOffset", {}, "[1] ok\n[2] caf\xE9\n",
                  "standard input: invalid UTF-8 at byte offset 14"},
        ErrorCase{"MissingFile", {"/nonexistent/doc.txt"}, "", "cannot open /nonexistent/doc.txt"},
        ErrorCase{"Directory", {"/"}, "", "cannot read /"},
        ErrorCase{"UnpairedSurrogateInUtf16", {}, "\xFF\xFE[\0" "1\0]\0\x3D\xD8"s,
                  "standard input: High surrogate char without a following low surrogate char at index: 4. "
                  "Check that the string is encoded properly"},
        ErrorCase{"OddUtf16", {}, "\xFF\xFE[", "standard input: UTF-16 text ends in the middle of a character"},
        ErrorCase{"UnknownOption", {"--frobnicate"}, "", "unknown option --frobnicate"},
        // Control characters in names are quoted as a shell would take them
        // back, so the error stays one line and cannot drive the terminal.
        ErrorCase{"FileNameWithNewline", {"/nonexistent/a\nb.txt"}, "",
                  "cannot open '/nonexistent/a'$'\\n''b.txt': No such file"},
        ErrorCase{"FileNameWithEscape", {"/nonexistent/\x1B[2J"}, "", "cannot open '/nonexistent/'$'\\033''[2J'"},
        ErrorCase{"OptionWithNewline", {"--x\ny"}, "", "unknown option '--x'$'\\n''y'"},
        ErrorCase{"UnknownFormat", {"--format=xml"}, "", "unknown format xml"},
        ErrorCase{"LocationsWithJson", {"--locations", "--format=json"}, "", "--locations goes with the text format"},
        ErrorCase{"DocxThatCannotBeOpened", {"/dev/null/x.docx"}, "", "cannot open /dev/null/x.docx"},
        ErrorCase{"DocxOnStandardInputDamaged", {}, "PK\x03\x04 no archive", "standard input: not a readable zip archive"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A large file is read, decoded and normalised on a second thread; standard
// input never is. Both must give the same report, or the same error.
std::string LargeDocument() {
  // The remainders hold the cited keys to 5000 numbers and 700 names however long the text gets.
  // Each thousandth round adds an entry: [0] to [4000] are cited as well, while [5000] and later
  // ones are not, and no name has an entry, so the report has findings on both sides. The é takes
  // two bytes and U+2028 three, so a cut at an arbitrary byte offset can fall inside a character.
  std::string doc;
  for (int k = 0; doc.size() < (std::size_t{17} << 20); ++k) {
    doc += "Caf\xC3\xA9 text citing [" + std::to_string(k % 5000) + "] and [Smith " + std::to_string(k % 700) +
           "].\r\n";
    if (k % 1000 == 0) doc += "\xE2\x80\xA8[" + std::to_string(k) + "] An entry.\n";
  }
  return doc;
}

// Widens each byte to a unit of its own without decoding. ASCII keeps its meaning, while the two
// bytes of an é, C3 A9, become U+00C3 and U+00A9. The result is still well-formed UTF-16, so the
// error in a row comes from what that row appends.
std::string Utf16Le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Status is expected of both runs, the one from the file and the one from standard input.
struct LargeCase {
  const char* Name;
  friend void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.Name; }
  // Made when the case runs: every test runs in a process of its own, and
  // building 17 MB took seconds in each of them.
  std::string (*Bytes)();
  int Status;
  const char* StderrPart;
};

class CliLargeFileTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(CliLargeFileTest, FileGivesWhatStandardInputGives) {
  TempDir dir;
  const std::string bytes = GetParam().Bytes();
  const fs::path file = dir.Write("large.txt", bytes);
  const RunResult fromFile = RunCli({file.string()});
  const RunResult fromStdin = RunCli({}, bytes);
  // Places too, found through the keys the check met, however it read them.
  if (GetParam().Status == 1) {
    const RunResult placesFromFile = RunCli({"--locations", file.string()});
    const RunResult placesFromStdin = RunCli({"--locations"}, bytes);
    EXPECT_EQ(placesFromFile.Status, 1) << placesFromFile.Err;
    EXPECT_EQ(placesFromStdin.Status, 1) << placesFromStdin.Err;
    // Standard input is named "-" at the start of every line.
    std::string named;
    // Copies each line without its dash and with the path in front, so "-:2:5: " becomes
    // "/tmp/x/large.txt:2:5: " for a file of that path. The length end - at - 1 leaves out the
    // dash but keeps the newline.
    for (std::size_t at = 0; at < placesFromStdin.Out.size();) {
      const std::size_t end = placesFromStdin.Out.find('\n', at) + 1;
      named.append(file.string()).append(placesFromStdin.Out, at + 1, end - at - 1);
      at = end;
    }
    // On a mismatch EXPECT_EQ would print both texts, and these hold a line for every [Smith ...]
    // citation of the large document.
    EXPECT_TRUE(named == placesFromFile.Out) << "the places differ";
    EXPECT_FALSE(named.empty());
  }
  EXPECT_EQ(fromFile.Status, GetParam().Status) << fromFile.Err;
  EXPECT_EQ(fromStdin.Status, GetParam().Status) << fromStdin.Err;
  EXPECT_EQ(fromFile.Out, fromStdin.Out);
  std::string err = fromFile.Err;
  // The two errors may differ only in how they name the input. With the path replaced they must be
  // equal to the byte.
  if (const auto at = err.find(file.string()); at != std::string::npos) err.replace(at, file.string().size(), "standard input");
  EXPECT_EQ(err, fromStdin.Err);
  EXPECT_NE(err.find(GetParam().StderrPart), std::string::npos) << err;
}

// E9 opens a three-byte sequence in UTF-8 and a newline cannot continue it, which makes
// "caf\xE9\n" invalid. C0 AF is invalid wherever it stands; here "x " comes before it, hence
// offset 2. In the last row the high surrogate 3D D8 is followed by an ordinary x where its low
// half would have to be. The lambdas capture nothing, since only such lambdas convert to the
// function pointer Bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliLargeFileTest,
    ::testing::Values(LargeCase{"Report", LargeDocument, 1, ""},
                      LargeCase{"InvalidUtf8NearTheEnd", [] { return LargeDocument() + "[x] caf\xE9\n[y]\n"; }, 2,
                                "invalid UTF-8"},
                      // Read in halves at once, the first half's fault is the
                      // one reported.
                      LargeCase{"InvalidUtf8InBothHalves",
                                [] { return "x \xC0\xAF [1]\n" + LargeDocument() + "[x] caf\xE9\n"; }, 2,
                                "invalid UTF-8 at byte offset 2"},
                      LargeCase{"ByteOrderMarkAndLineSeparatorsOnly",
                                [] {
                                  std::string doc = "\xEF\xBB\xBF";
                                  while (doc.size() < (std::size_t{9} << 20)) doc += "x [1] y\xE2\x80\xA8[2] z\xE2\x80\xA8";
                                  return doc;
                                },
                                1, ""},
                      // The surrogate ends the check, but the bad encoding after
                      // it is what is reported.
                      LargeCase{"SurrogateThenOddUtf16", [] { return Utf16Le(LargeDocument()) + "\x3D\xD8x\0[\0" "1"; }, 2,
                                "UTF-16 text ends in the middle of a character"},
                      LargeCase{"UnpairedSurrogateInUtf16", [] { return Utf16Le(LargeDocument()) + "\x3D\xD8x\0"s; }, 2,
                                "High surrogate char without a following low surrogate char"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Cli, InvalidUtf8InFileNamesTheFile) {
  TempDir dir;
  const fs::path file = dir.Write("bad.txt", "\xC0\xAF");
  const RunResult r = RunCli({file.string()});
  EXPECT_EQ(r.Status, 2);
  // The whole line is compared, so the path must appear as given, with no quotes around a plain
  // name.
  EXPECT_EQ(r.Err, "citemesh-check: " + file.string() + ": invalid UTF-8 at byte offset 0\n");
}

TEST(Cli, LocationsPrintOnePlacePerLineInGnuForm) {
  TempDir dir;
  const fs::path file = dir.Write("paper.txt",
                                  "Intro [2] and [Smith 2010].\r\n"
                                  "\tAgain \xF0\x9F\x98\x80 [Smith 2010]\r\n"
                                  "[1] Doe\r\n"
                                  "[2] Roe\r\n"
                                  "  [1] Doe again\r\n");
  const RunResult r = RunCli({"--locations", file.string()});
  EXPECT_EQ(r.Status, 1) << r.Err;
  const std::string f = file.string();
  EXPECT_EQ(r.Out, f + ":3:1: [1] - Duplicated reference\n" +
                       f + ":5:3: [1] - Duplicated reference\n" +
                       f + ":3:1: [1] - Missing in the main document\n" +
                       f + ":5:3: [1] - Missing in the main document\n" +
                       f + ":1:15: [Smith 2010] - Missing in the references list\n" +
                       f + ":2:13: [Smith 2010] - Missing in the references list\n");
}

TEST(Cli, LocationsFromStandardInputAreNamedDash) {
  // With --locations a document without findings prints nothing, where the plain report would say
  // that all references match.
  const RunResult clean = RunCli({"--locations"}, "x [1]\n[1] A\n");
  EXPECT_EQ(clean.Status, 0);
  EXPECT_EQ(clean.Out, "");
  const RunResult findings = RunCli({"--locations", "-"}, "x\n  y [9]\n");
  EXPECT_EQ(findings.Status, 1);
  EXPECT_EQ(findings.Out, "-:2:5: [9] - Missing in the references list\n");
}

// One line of --locations output: FILE:LINE:COLUMN: KEY - MESSAGE.
struct Location {
  std::string File;
  std::size_t Line = 0;
  std::size_t Column = 0;
  std::string Key;
};

// Splits the output into lines and each line at its separators. For "-:2:5: [9] - Missing in the
// references list" the colons are at 1, 3 and 5 and the dash's space at 10, so the key starts at 7
// and is 10 - 5 - 2 = 3 characters long.
std::vector<Location> ParseLocations(const std::string& out) {
  std::vector<Location> places;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    // The file name is ours and holds no colon; the key may.
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = line.find(':', c1 + 1);
    const std::size_t c3 = line.find(": ", c2 + 1);
    // Searching from the right keeps a key that itself contains " - " whole, because the messages
    // contain none.
    const std::size_t dash = line.rfind(" - ");
    Location l;
    l.File = line.substr(0, c1);
    // std::stoul throws when the field does not start with a number, so a line of another form
    // fails the test instead of giving a wrong place.
    l.Line = std::stoul(line.substr(c1 + 1, c2 - c1 - 1));
    l.Column = std::stoul(line.substr(c2 + 1, c3 - c2 - 1));
    l.Key = line.substr(c3 + 2, dash - c3 - 2);
    places.push_back(l);
  }
  return places;
}

// The text of a file as an editor shows it: lines end at LF (a CR before it
// belongs to the line end), and a column is a byte of the UTF-8 text.
std::vector<std::string> EditorLines(const std::string& utf8) {
  // The result has at least one line, and a text that ends in LF gives an empty last one: "a\nb\n"
  // becomes "a", "b" and "". A CR stays at the end of its line, which moves no column before it.
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = utf8.find('\n', at);
    lines.push_back(utf8.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 1;
  }
}

// Each place names a line and column where the key's "[" and the key stand.
void ExpectPlacesPointAtTheirKeys(const std::string& utf8, const std::vector<Location>& places) {
  const std::vector<std::string> lines = EditorLines(utf8);
  for (const Location& p : places) {
    // Line and Column are unsigned, so 0 has to be ruled out before 1 is subtracted, and the upper
    // bound checked before lines is indexed. A failed ASSERT leaves only this function; the test
    // that called it goes on.
    ASSERT_GE(p.Line, 1u);
    ASSERT_LE(p.Line, lines.size()) << p.File << ':' << p.Line;
    const std::string& line = lines[p.Line - 1];
    ASSERT_GE(p.Column, 1u);
    ASSERT_LT(p.Column - 1, line.size()) << p.File << ':' << p.Line << ':' << p.Column;
    EXPECT_EQ(line.substr(p.Column - 1, p.Key.size()), p.Key) << p.File << ':' << p.Line << ':' << p.Column;
  }
}

// Well-formed UTF-8 only: the tests' own texts.
std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead byte: 1F for two bytes, 0F for three, 07 for
    // four. Each further byte then adds six bits, so F0 9F 98 80 gives 0x1F600.
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      // A code point beyond the BMP becomes a pair. 0x1F600 less 0x10000 is 0xF600; its upper ten
      // bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return text;
}

struct EditorCase {
  const char* Name;
  friend void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.Name; }
  std::string Before;  // what precedes the citation, in UTF-8
  std::size_t Line;
  std::size_t Column;
};

class CliLocationsEditorTest : public ::testing::TestWithParam<EditorCase> {};

// The place of "[k]" after the given text, in UTF-8 and in UTF-16, is where
// an editor shows it.
TEST_P(CliLocationsEditorTest, PointsAtTheBracketAsAnEditorCountsIt) {
  const std::string doc = "Title\n" + GetParam().Before + "[k] cited.\n[j] An entry.\n";
  const std::string utf16 = Utf16(Utf8ToUtf16(doc), false);
  for (const std::string& bytes : {doc, utf16}) {
    const RunResult r = RunCli({"--locations"}, bytes);
    EXPECT_EQ(r.Status, 1) << r.Err;
    const std::vector<Location> places = ParseLocations(r.Out);
    // [j] is an entry that nothing cites, which gives a second place in every row. It comes first
    // either way: a [k] in running text belongs to the later group of findings, and a [k] that
    // starts a line, as in CrLfLines, is an uncited entry too and sorts after [j].
    ASSERT_EQ(places.size(), 2u) << r.Out;
    EXPECT_EQ(places[0].Key, "[j]");
    EXPECT_EQ(places[1].Key, "[k]");
    EXPECT_EQ(places[1].Line, GetParam().Line) << r.Out;
    EXPECT_EQ(places[1].Column, GetParam().Column) << r.Out;
    // Places found in the UTF-16 input are checked against the UTF-8 text as well, because columns
    // count UTF-8 bytes in both encodings.
    ExpectPlacesPointAtTheirKeys(doc, places);
  }
}

// Only LF starts a new line here; form feed, lone CR, vertical tab, U+0085, U+2028 and U+2029 just
// take up their bytes. In NextLine, "a" is 1 byte, U+0085 2, "b" and the space 1 each, so the
// bracket is at 6. A tab is one column whatever its width on screen. Literals such as "\x85" "b"
// are split because b is a hexadecimal digit and would be drawn into the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliLocationsEditorTest,
    ::testing::Values(EditorCase{"FormFeedPage", "Page 1\n\f\nMore ", 4, 6},
                      EditorCase{"FormFeedInLine", "x\fy ", 2, 5},
                      EditorCase{"LoneCr", "a\rb ", 2, 5},
                      EditorCase{"CrCrLf", "a\r\r\nb ", 3, 3},
                      EditorCase{"CrLfLines", "a\r\nb\r\n", 4, 1},
                      EditorCase{"VerticalTab", "a\vb ", 2, 5},
                      EditorCase{"NextLine", "a\xC2\x85" "b ", 2, 6},
                      EditorCase{"LineSeparator", "a\xE2\x80\xA8" "b ", 2, 7},
                      EditorCase{"ParagraphSeparator", "a\xE2\x80\xA9" "b ", 2, 7},
                      EditorCase{"Tab", "\tx\t", 2, 4},
                      EditorCase{"Cafe", "caf\xC3\xA9 ", 2, 7},
                      EditorCase{"Chinese", "\xE4\xB8\xAD\xE6\x96\x87 ", 2, 8},
                      EditorCase{"Emoji", "\xF0\x9F\x98\x80 ", 2, 6}),
    [](const auto& row) { return std::string(row.param.Name); });

// Real standards: page breaks after every page, CR LF in one of them, tags
// and numbers as keys. Every place reported is the key where an editor
// shows it.
TEST(Cli, LocationsInRealDocumentsPointAtTheirKeys) {
  std::size_t total = 0;
  for (const auto& entry : fs::directory_iterator(CITEMESH_CORPUS)) {
    const std::string bytes = ReadFile(entry.path());
    const RunResult r = RunCli({"--locations", entry.path().string()});
    // Both 0 and 1 are accepted, since a document may have no findings; 2 means that the check
    // itself failed.
    ASSERT_LE(r.Status, 1) << entry.path() << ": " << r.Err;
    const std::vector<Location> places = ParseLocations(r.Out);
    for (const Location& p : places) EXPECT_EQ(p.File, entry.path().string());
    // The bytes are passed on undecoded, so a corpus file has to be UTF-8 for its columns to
    // agree.
    ExpectPlacesPointAtTheirKeys(bytes, places);
    total += places.size();
  }
  // The corpus has page footers cited nowhere, so there is much to check.
  EXPECT_GT(total, 1000u);
}

struct UnwritableCase {
  const char* Name;
  friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<std::string> Args;
  std::string Input;
  // Unlike in ErrorCase, this is the full text between the program's name and the system's
  // message, compared exactly.
  std::string StderrPart;
};

class CliUnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

// A full disk is an error whatever was to be written, and says so once.
TEST_P(CliUnwritableTest, FullOutputIsStatusTwoWithOneLine) {
  // On Linux /dev/full can be opened, but every write to it fails with ENOSPC. The findings in "x
  // [1]" would give status 1, so the rows with that input also show that a failed write outranks
  // them.
  const RunResult r = RunCli(GetParam().Args, GetParam().Input, {}, "/dev/full");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "citemesh-check: " + GetParam().StderrPart + ": No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUnwritableTest,
    ::testing::Values(UnwritableCase{"Help", {"--help"}, "", "cannot write the help"},
                      UnwritableCase{"Version", {"--version"}, "", "cannot write the version"},
                      UnwritableCase{"Report", {}, "x [1]\n", "cannot write the report"},
                      UnwritableCase{"Locations", {"--locations"}, "x [1]\n", "cannot write the locations"},
                      UnwritableCase{"Json", {"--format=json"}, "x [1]\n", "cannot write the JSON"},
                      UnwritableCase{"Sarif", {"--format=sarif"}, "x [1]\n", "cannot write the SARIF log"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Written on two threads, a long report still fails once, as a whole. (Not a
// row of the table above, whose values are all made when the tests start,
// in every test's process.)
TEST(Cli, LongReportToAFullDiskIsOneLine) {
  // The document gives over a hundred thousand finding lines, so writing is still under way when
  // the device refuses the first of them.
  const RunResult r = RunCli({}, ManyFindingsDocument(), {}, "/dev/full");
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "citemesh-check: cannot write the report: No space left on device\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// (AddressSanitizer reserves more address space than any limit allows.)
TEST(Cli, RunningOutOfMemoryIsOneClearLine) {
  // Three million distinct keys need far more than the limit leaves.
  std::string doc;
  // Each line holds 16 keys and starts with "see", so no key stands at the start of a line and all
  // are citations. The text alone is about 27 MB.
  for (int k = 0; k < 3000000; ++k) doc += (k % 16 == 0 ? "\nsee [" : "[") + std::to_string(k) + "]";
  // The limit is 128 MiB of address space, and the null path keeps standard output captured so
  // that it can be checked for being empty.
  const RunResult r = RunCli({}, doc, {}, nullptr, rlim_t{128} << 20);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "citemesh-check: out of memory\n");
}
#endif

// The options of grouped citations and keys that are no citations, as the
// command line takes them; off, the report is the plain one.
TEST(Cli, SplitGroupsAndIgnorePatterns) {
  const std::string doc = "See [1, 2] and [4-6], page [Page 3].\n[1] A\n[2] B\n[4] D\n[5] E\n[6] F\n";
  const RunResult plain = RunCli({}, doc);
  EXPECT_EQ(plain.Status, 1);
  EXPECT_NE(plain.Out.find("[Page 3] - Missing in the references list\n"), std::string::npos) << plain.Out;
  // Split up, [1, 2] and [4-6] cite 1, 2, 4, 5 and 6, which are exactly the five entries. [Page 3]
  // is taken out by the pattern, so nothing is left to report.
  const RunResult both = RunCli({"--split-groups", "--ignore", "\\[Page [0-9]+\\]"}, doc);
  EXPECT_EQ(both.Status, 0) << both.Err;
  EXPECT_EQ(both.Out,
            "The number of references in the references list: 5\n"
            "The number of citations from the main document: 5\n"
            "The number of duplicated references: 0\n"
            "The number of missing references: 0\n"
            "\n"
            "All references are matching (main document vs. references list)\n");
  // Patterns add up, in either spelling.
  const RunResult two = RunCli({"--ignore=\\[Page [0-9]+\\]", "--ignore", "\\[[1-6]\\]"}, doc);
  // The second pattern removes all five entries. Without --split-groups, [1, 2] and [4-6] are
  // single keys that neither pattern matches, so they remain as citations without an entry.
  EXPECT_EQ(two.Status, 1);
  EXPECT_NE(two.Out.find("The number of references in the references list: 0\n"), std::string::npos) << two.Out;
  const RunResult located = RunCli({"--locations", "--split-groups"}, "x [1, 3]\n[1] A\n");
  // A key from a group is placed at the bracket of the group, column 3 here, although the text at
  // that place reads "[1, 3]" and not "[3]".
  EXPECT_EQ(located.Out, "-:1:3: [3] - Missing in the references list\n");
}

// A second instantiation of the same suite needs a prefix of its own, so these rows run as
// Patterns next to Cases. U_REGEX_ is how ICU's names for pattern errors begin, and which one
// follows is left open. In the last row the b before the bracket keeps the pattern from matching,
// and (a+)+ can divide the run of a's in exponentially many ways before it gives up.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CliErrorTest,
    ::testing::Values(ErrorCase{"PatternThatDoesNotCompile", {"--ignore", "[Page"}, "x [1]\n",
                                "The pattern \"[Page\" is not a regular expression: U_REGEX_"},
                      ErrorCase{"IgnoreWithoutPattern", {"--ignore"}, "", "--ignore needs a PATTERN"},
                      ErrorCase{"PatternThatRunsTooLong", {"--ignore", "\\[(a+)+\\]"},
                                "x [aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab]\n", "took too long"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Cli, VersionAndHelp) {
  const RunResult version = RunCli({"--version"});
  EXPECT_EQ(version.Status, 0);
  // The version is compared in full and has to be changed here whenever the program's version
  // changes.
  EXPECT_EQ(version.Out, "citemesh-check 1.0.1.2\n");
  const RunResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  // Only the start of the usage text and the option names are fixed, so the rest of the help can
  // be reworded freely.
  EXPECT_TRUE(help.Out.starts_with("Usage: citemesh-check [--locations | --format=FORMAT]")) << help.Out;
  EXPECT_NE(help.Out.find("--split-groups"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("--ignore PATTERN"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("--format=FORMAT"), std::string::npos) << help.Out;
}

}  // namespace
