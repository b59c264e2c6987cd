#pragma once

// Word, OpenDocument and HTML documents made by the tests themselves, with
// libzip: small ones that hold each thing the readers must get right, and
// the damaged and hostile archives they must refuse.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixture {

struct TEntry {
  std::string Name;
  std::string Bytes;
  bool Stored = false;  // kept as they are instead of deflated
  int Level = 6;        // deflate's level, zlib's default as word processors use it
};

// A zip archive of the entries, in order.
std::string ZipArchive(const std::vector<TEntry>& entries);

// A .docx whose body, footnotes and endnotes hold the given WordprocessingML
// (w: and mc: prefixes declared); empty notes leave their part out.
std::string Docx(std::string_view body, std::string_view footnotes = {}, std::string_view endnotes = {});
// An .odt whose office:text holds the given content (text:, table:,
// office:, svg: and draw: prefixes declared).
std::string Odt(std::string_view text);

// One document in three formats: paragraphs, a table, a tab, a line break
// within a paragraph, a citation field, a footnote and non-ASCII keys.
std::string SampleDocx();
std::string SampleOdt();
std::string SampleHtml();
// The text the .docx and .odt give, as a writer would paste it, UTF-8 with
// U+2028 for the line break; and the text of the page (HTML collapses the tab).
extern const char SampleText[];
std::string SampleHtmlText();

}  // namespace fixture
