// The document readers: each format's text, which reader a file gets, and
// the damaged and hostile files they must refuse in bounded time and memory.

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "DocumentError.h"
#include "DocumentReading.h"
#include "FixtureDocuments.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

using qor::TDocumentKind;

std::u16string U16(std::string_view utf8) {
  std::u16string text;
  qor::AppendUtf16(text, utf8);
  return text;
}

std::string U8(std::u16string_view text) {
  std::string utf8;
  qor::AppendUtf8(utf8, text);
  return utf8;
}

struct TextCase {
  const char* Name;
  // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
  // would show the raw bytes of the struct.
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }
  TDocumentKind Kind;
  // A std::string and not a C string, since archives and UTF-16 pages hold zero bytes.
  std::string Bytes;
  std::string Text;  // UTF-8
};

class DocumentTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DocumentTextTest, GivesTheTextAWriterSees) {
  // The reader gives UTF-16; it is compared as UTF-8 so that a mismatch prints as readable text.
  EXPECT_EQ(U8(qor::DocumentText(GetParam().Kind, GetParam().Bytes)), GetParam().Text);
}

// The body for the case with both kinds of notes, so that its expected text shows the order body,
// footnotes, endnotes.
const char Body[] = "<w:p><w:r><w:t>Body [1]</w:t></w:r></w:p>";

// The two archive formats must give the very same text; HTML has its own expected text, because a
// tab and an empty paragraph come out differently there. The lambda turns Name into part of the
// test's name, so names must be unique within one instantiation and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Samples, DocumentTextTest,
    ::testing::Values(TextCase{"Docx", TDocumentKind::Archive, fixture::SampleDocx(), fixture::SampleText},
                      TextCase{"Odt", TDocumentKind::Archive, fixture::SampleOdt(), fixture::SampleText},
                      TextCase{"Html", TDocumentKind::Html, fixture::SampleHtml(), fixture::SampleHtmlText()}),
    [](const auto& row) { return std::string(row.param.Name); });

// Each paragraph ends in a newline, while a break within one, page break and w:cr included,
// becomes U+2028, and a non-breaking hyphen U+2011. In the nested fields, [code] and [inner] both
// come before the outer field's "separate", so they belong to its code and vanish; only [7],
// between the outer "separate" and "end", is its result. The expected literals are split after
// \xA8 and \x91 because a hex escape runs on over following hex digits: "\xA8b" would be one
// escape, not two characters.
INSTANTIATE_TEST_SUITE_P(
    Docx, DocumentTextTest,
    ::testing::Values(
        // Tracked changes: deleted and moved-away text is gone from what the
        // writer sees; inserted text is there.
        TextCase{"TrackedChanges", TDocumentKind::Archive,
                 fixture::Docx("<w:p><w:del><w:r><w:delText>[9] gone</w:delText></w:r></w:del>"
                               "<w:ins><w:r><w:t>[2] new</w:t></w:r></w:ins>"
                               "<w:moveFrom><w:r><w:t>[8] moved</w:t></w:r></w:moveFrom></w:p>"),
                 "[2] new\n"},
        // A field within a field's code shows nothing; a simple field shows its result.
        TextCase{"NestedAndSimpleFields", TDocumentKind::Archive,
                 fixture::Docx("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:t>[code]</w:t></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[inner]</w:t></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[7]</w:t></w:r>"
                               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
                               "<w:fldSimple w:instr=\" REF x \"><w:r><w:t> and [8]</w:t></w:r></w:fldSimple></w:p>"),
                 "[7] and [8]\n"},
        // Content stored twice for older readers counts once.
        TextCase{"AlternateContent", TDocumentKind::Archive,
                 fixture::Docx("<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>[c]</w:t>"
                               "</mc:Choice><mc:Fallback><w:t>[c]</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>"),
                 "[c]\n"},
        TextCase{"BreaksAndHyphens", TDocumentKind::Archive,
                 fixture::Docx("<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t><w:cr/><w:t>c</w:t>"
                               "<w:noBreakHyphen/><w:t>d</w:t></w:r></w:p>"),
                 "a\xE2\x80\xA8" "b\xE2\x80\xA8" "c\xE2\x80\x91" "d\n"},
        TextCase{"StrictNamespace", TDocumentKind::Archive,
                 fixture::ZipArchive({{"word/document.xml",
                                       "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\">"
                                       "<w:body><w:p><w:r><w:t>[s]</w:t></w:r></w:p></w:body></w:document>"}}),
                 "[s]\n"},
        TextCase{"EndnotesAfterFootnotes", TDocumentKind::Archive,
                 fixture::Docx(Body, "<w:footnote w:id=\"1\"><w:p><w:r><w:t>Foot [f]</w:t></w:r></w:p></w:footnote>",
                               "<w:endnote w:id=\"1\"><w:p><w:r><w:t>End [e]</w:t></w:r></w:p></w:endnote>"),
                 "Body [1]\nFoot [f]\nEnd [e]\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// In the first case the heading loses its leading spaces, and the space, newline and space before
// [1] become one. In the paragraph, text:s with a count of 3 gives three spaces after a. After b
// come one space from text:s and one more for the plain space and the space opening the span,
// which collapse together although a tag lies between them. In the last case the endnote stands
// before the footnote in the source but must come after it in the text.
INSTANTIATE_TEST_SUITE_P(
    Odt, DocumentTextTest,
    ::testing::Values(
        // White space collapses but for the spaces written out as text:s.
        TextCase{"Spaces", TDocumentKind::Archive,
                 fixture::Odt("<text:h>  Title \n [1]</text:h><text:p>a<text:s text:c=\"3\"/>b<text:s/> "
                              "<text:span> c</text:span></text:p>"),
                 "Title [1]\na   b  c\n"},
        TextCase{"CommentsChangesAndIndexTemplatesLeftOut", TDocumentKind::Archive,
                 fixture::Odt("<text:tracked-changes><text:changed-region><text:deletion><text:p>[9] gone</text:p>"
                              "</text:deletion></text:changed-region></text:tracked-changes>"
                              "<text:table-of-content><text:table-of-content-source><text:index-title-template>"
                              "[T]</text:index-title-template></text:table-of-content-source><text:index-body>"
                              "<text:p>Contents</text:p></text:index-body></text:table-of-content>"
                              "<text:p>Text [1]<office:annotation><text:p>Note to self [x]</text:p>"
                              "</office:annotation> here<draw:frame><svg:desc>[img]</svg:desc></draw:frame></text:p>"),
                 "Contents\nText [1] here\n"},
        TextCase{"EndnotesAfterFootnotes", TDocumentKind::Archive,
                 fixture::Odt("<text:list><text:list-item><text:p>Item [1]<text:note text:note-class=\"endnote\">"
                              "<text:note-citation>i</text:note-citation><text:note-body><text:p>End [e]</text:p>"
                              "</text:note-body></text:note></text:p></text:list-item></text:list>"
                              "<text:p>After<text:note text:note-class=\"footnote\"><text:note-citation>1"
                              "</text:note-citation><text:note-body><text:p>Foot [f]</text:p></text:note-body>"
                              "</text:note></text:p>"),
                 "Item [1]\nAfter\nFoot [f]\nEnd [e]\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Inside pre the double space and the empty line survive, where elsewhere they would collapse. In
// the fragment, the space that opens the i element stays, as it is the only one before [2]. With
// windows-1252 declared, the bytes 93 and 94 are curly quotes and E9 is an accented e; with no
// charset named, the bytes are read as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Html, DocumentTextTest,
    ::testing::Values(
        TextCase{"PreformattedLinesStay", TDocumentKind::Html,
                 "<html><body><pre>[1]  one\n\n  [2] two</pre><p>x</p></body></html>", "[1]  one\n\n  [2] two\nx\n"},
        TextCase{"Fragment", TDocumentKind::Html, "<p>See <b>[1]</b>,<i> [2]</i></p><ul><li>[1] A</li></ul>",
                 "See [1], [2]\n[1] A\n"},
        TextCase{"CharsetFromMeta", TDocumentKind::Html,
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
                 "<body><p>Caf\xE9 [\x93q\x94]</p></body></html>",
                 "Caf\xC3\xA9 [\xE2\x80\x9Cq\xE2\x80\x9D]\n"},
        TextCase{"Utf8WithoutCharset", TDocumentKind::Html, "<p>Caf\xC3\xA9 [\xE4\xB8\xAD]</p>",
                 "Caf\xC3\xA9 [\xE4\xB8\xAD]\n"},
        TextCase{"Utf16WithBom", TDocumentKind::Html,
                 std::string("\xFF\xFE<\0p\0>\0[\0" "1\0]\0<\0/\0p\0>\0", 20), "[1]\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The text a reader makes is checked as the same text pasted would be.
TEST(DocumentText, ChecksAsTheSameTextPasted) {
  const citemesh::TKeyCollation collation("");
  // The yardstick for the three readers: the sample as plain text, checked without any reader.
  // Comparing report lines shows that nothing a reader adds or drops changes the findings.
  const citemesh::TReport pasted = citemesh::ReportLines(citemesh::CheckDocument(U16(fixture::SampleText), collation));
  // Both archives are passed as the same kind, so the reader itself has to tell Word from
  // OpenDocument by what is inside.
  for (const std::string& docx : {fixture::SampleDocx(), fixture::SampleOdt()}) {
    EXPECT_EQ(citemesh::ReportLines(citemesh::CheckDocument(qor::DocumentText(TDocumentKind::Archive, docx), collation)),
              pasted);
  }
  EXPECT_EQ(citemesh::ReportLines(
                citemesh::CheckDocument(qor::DocumentText(TDocumentKind::Html, fixture::SampleHtml()), collation)),
            pasted);
  // The sample has something of each finding.
  EXPECT_EQ(citemesh::CheckDocument(U16(fixture::SampleText), collation).Counts(), (citemesh::TCounts{4, 8, 1, 5}));
}

struct KindCase {
  const char* Name;
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.Name; }
  // The start of the content; it can be empty, and then only the path is left to decide.
  std::string Head;
  // Empty for input that has no file name.
  const char* Path;
  TDocumentKind Kind;
};

class DocumentKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DocumentKindTest, FollowsTheContentFirst) {
  EXPECT_EQ(qor::DocumentKindOf(GetParam().Head, GetParam().Path), GetParam().Kind);
}

// A zip signature at the very start wins over a .txt name, but the same bytes later in the text
// count for nothing. If the content does not settle it, the extension does, in either case of
// letters: "Plain text" named paper.DOCX is still an archive, and reading it then fails as in the
// NoArchive case below. A doctype is found behind a byte order mark and white space, while an html
// tag further down in Markdown leaves the file plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentKindTest,
    ::testing::Values(KindCase{"ZipNamedTxt", "PK\x03\x04rest", "paper.txt", TDocumentKind::Archive},
                      KindCase{"ZipFromStandardInput", "PK\x03\x04rest", "", TDocumentKind::Archive},
                      KindCase{"DocxNameWithText", "Plain text", "paper.DOCX", TDocumentKind::Archive},
                      KindCase{"OdtName", "", "paper.odt", TDocumentKind::Archive},
                      KindCase{"DoctypeNamedTxt", "\xEF\xBB\xBF \n<!DOCTYPE HTML>\n<p>", "page.txt", TDocumentKind::Html},
                      KindCase{"HtmlTag", "<html lang=en>", "", TDocumentKind::Html},
                      KindCase{"HtmName", "<p>x", "page.htm", TDocumentKind::Html},
                      KindCase{"Markdown", "# Title\n<html> in a code span", "notes.md", TDocumentKind::PlainText},
                      KindCase{"PlainText", "[1] A.\n", "paper.txt", TDocumentKind::PlainText},
                      KindCase{"ZipSignatureLater", "text PK\x03\x04", "", TDocumentKind::PlainText}),
    [](const auto& row) { return std::string(row.param.Name); });

// An archive of one deflated entry, with its declared unpacked size set
// to size in both the local and the central header.
std::string DeclaringSize(std::string archive, std::uint32_t size) {
  // The unpacked size lies 22 bytes into a local header and 24 bytes into a central one. Both are
  // changed, so that the two headers agree on the false size.
  for (const auto& [signature, offset] : {std::pair{"PK\x03\x04", 22}, std::pair{"PK\x01\x02", 24}}) {
    // Takes the first match, which is why the archive may have one entry only; the signature must
    // be present, as a failed search is not caught here.
    const std::size_t at = archive.find(signature);
    // Zip numbers are little-endian: 1000, or 0x3E8, is written as E8 03 00 00, and 0x80000000 as
    // 00 00 00 80.
    for (int k = 0; k < 4; ++k) archive[at + offset + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  }
  return archive;
}

// Spoils packed data while the zip structure stays whole, so the archive still opens and the error
// comes only when the entry is read.
std::string Damaged(std::string archive) {
  // The single entry's data follows its local header and name.
  const std::size_t data = 30 + static_cast<unsigned char>(archive[26]) + static_cast<unsigned char>(archive[28]);
  // A local header is 30 bytes, then the name and the extra field, whose lengths start at bytes 26
  // and 28. Only their low bytes are used above, so both must stay under 256. With the 17 letters
  // of word/document.xml and no extra field, the data starts at 47 and bytes 55 to 70 change. XOR
  // with a nonzero value changes each of them for certain. The packed data must be at least 24
  // bytes long, or the loop would run into the central directory.
  for (std::size_t k = data + 8; k < data + 24; ++k) archive[k] = static_cast<char>(archive[k] ^ 0x5A);
  return archive;
}

// Only the main part, with no content types beside it; the StrictNamespace case above shows that
// the reader does without them.
std::string OneEntry(const std::string& xml) { return fixture::ZipArchive({{"word/document.xml", xml}}); }

// Many short paragraphs: well-formed XML that goes on far past the limit
// and packs into a few hundred kilobytes.
std::string ZipBomb() {
  std::string xml = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // Each paragraph is 1033 bytes, and they are added until the XML passes 72 MiB, 8 MiB over the
  // limit of 64 MiB named in the expected errors. Well-formed throughout, the file can be refused
  // for its size alone.
  const std::string paragraph = "<w:p><w:r><w:t>" + std::string(1000, 'a') + "</w:t></w:r></w:p>";
  while (xml.size() < (std::size_t{72} << 20)) xml += paragraph;
  // Deflated at level 1, the fastest, since the text repeats so much that it packs small anyway.
  return fixture::ZipArchive({{"word/document.xml", xml + "</w:body></w:document>", false, 1}});
}

// Each entity stands for ten of the one before, so lol9 would be a thousand million times "lol",
// about 3 GB from a text of this size. Used both as a Word part and, with another body, as a web
// page.
const char BillionLaughs[] =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
    "<w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>";

struct BadCase {
  const char* Name;
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Name; }
  TDocumentKind Kind;
  // Made when the case runs: every test runs in a process of its own, and
  // the bombs take a moment to pack.
  std::string (*Bytes)();
  const char* Message;  // part of what the error says
};

class BadDocumentTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDocumentTest, IsOneClearError) {
  try {
    // The text is of no interest, only the exception. FAIL is reached if none comes; an exception
    // of another type leaves the test body and fails the test too.
    qor::DocumentText(GetParam().Kind, GetParam().Bytes());
    FAIL() << "no error";
  } catch (const qor::EDocumentError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDocumentTest,
    ::testing::Values(
        BadCase{"NoArchive", TDocumentKind::Archive, [] { return std::string("Plain text in a file named .docx"); },
                "not a readable zip archive"},
        BadCase{"Truncated", TDocumentKind::Archive, [] { return fixture::SampleDocx().substr(0, 600); },
                "not a readable zip archive"},
        BadCase{"NeitherWordNorOpenDocument", TDocumentKind::Archive,
                [] { return fixture::ZipArchive({{"a.txt", "[1]"}}); }, "no Word (.docx) or OpenDocument (.odt) text"},
        BadCase{"DamagedEntry", TDocumentKind::Archive,
                [] { return Damaged(OneEntry("<w:document>" + std::string(4000, ' ') + "</w:document>")); },
                "word/document.xml is damaged"},
        BadCase{"EntryClaimingTwoGigabytes", TDocumentKind::Archive,
                [] { return DeclaringSize(OneEntry("<w:document/>"), 0x80000000u); },
                "word/document.xml unpacks to more than the 64 MiB"},
        BadCase{"ZipBomb", TDocumentKind::Archive, ZipBomb, "word/document.xml unpacks to more than the 64 MiB"},
        // Sizes may lie: what is unpacked is counted as it comes.
        BadCase{"ZipBombUnderstatingItsSize", TDocumentKind::Archive, [] { return DeclaringSize(ZipBomb(), 1000); },
                "word/document.xml unpacks to more than"},
        BadCase{"BillionLaughs", TDocumentKind::Archive, [] { return OneEntry(BillionLaughs); },
                "document type declaration"},
        BadCase{"ExternalEntity", TDocumentKind::Archive,
                [] { return OneEntry("<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><d>&x;</d>"); },
                "document type declaration"},
        BadCase{"UndeclaredEntity", TDocumentKind::Archive, [] { return OneEntry("<d>&x;</d>"); },
                "no well-formed XML (line 1"},
        BadCase{"NotWellFormed", TDocumentKind::Archive, [] { return OneEntry("<a>\n<b></a>"); },
                "no well-formed XML (line 2"},
        BadCase{"OdtNotWellFormed", TDocumentKind::Archive, [] { return fixture::ZipArchive({{"content.xml", "<a"}}); },
                "content.xml is no well-formed XML"}),
    [](const auto& row) { return std::string(row.param.Name); });

// HTML has no entity declarations: a page that tries them shows text, and little of it.
TEST(HtmlText, EntityDeclarationsExpandNothing) {
  // Keeps the doctype with all its entity declarations and replaces only the Word part after it
  // with an HTML body that uses lol9.
  std::string page = BillionLaughs;
  page.replace(page.find("<w:document"), std::string::npos, "<html><body><p>&lol9;</p></body></html>");
  // A loose bound that still tells the two outcomes apart: the source is far under the billions of
  // characters that a full expansion would give.
  EXPECT_LT(qor::DocumentText(TDocumentKind::Html, page).size(), std::strlen(BillionLaughs));
}

}  // namespace
