/*
 * Makes the test documents in memory, with no files on disk. One sample content is written out as
 * Word, OpenDocument and HTML; the first two pass their markup through Docx or Odt, which add the
 * surrounding parts, and then ZipArchive, which packs them. SampleText is the text all of them
 * must yield, so a change to the content has to be made there and in each format. Some parts hold
 * bracketed keys that must not turn up in the text, such as [H] in the Word page header.
 */
#include "FixtureDocuments.h"

#include <stdexcept>

#include <zip.h>

namespace fixture {

std::string ZipArchive(const std::vector<TEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // Starts as an empty buffer in memory, which libzip fills when it writes the archive.
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  // Kept past zip_close, which writes the archive into it.
  zip_source_keep(memory);
  // ZIP_TRUNCATE begins a new archive whatever the source holds.
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  for (const TEntry& entry : entries) {
    // The last argument, 0, means libzip does not free the bytes, and it does not copy them
    // either: it reads them in zip_close, so entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.Bytes.data(), entry.Bytes.size(), 0);
    // Once this succeeds the archive owns the source, so it is not freed here. Entries keep the
    // order of the vector, which Odt relies on.
    const zip_int64_t index = zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    // Level matters only for deflated entries; 0 asks libzip for its default.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             entry.Stored ? 0 : static_cast<zip_uint32_t>(entry.Level));
  }
  // Until now nothing is packed; this call does the work and also gives up the archive's hold on
  // memory.
  if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive));
  std::string bytes;
  // The source is read back like a file: the position at its end is the size, then it is rewound
  // and copied out.
  zip_source_open(memory);
  zip_source_seek(memory, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(zip_source_tell(memory)));
  zip_source_seek(memory, 0, SEEK_SET);
  zip_source_read(memory, bytes.data(), bytes.size());
  zip_source_close(memory);
  // Drops the reference taken by zip_source_keep, the last one left; bytes has its own copy by
  // now.
  zip_source_free(memory);
  zip_error_fini(&error);
  return bytes;
}

namespace {

// Starts with a space because Part puts it straight after the root element's name.
constexpr char WordNamespaces[] =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// The root is given without its prefix: "footnotes" makes a w:footnotes element. The content goes
// in unescaped, so callers pass markup, not text.
std::string Part(std::string_view root, std::string_view content) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + std::string(root) + WordNamespaces +
         ">" + std::string(content) + "</w:" + std::string(root) + ">";
}

}  // namespace

std::string Docx(std::string_view body, std::string_view footnotes, std::string_view endnotes) {
  std::vector<TEntry> entries{
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"word/document.xml", Part("document", "<w:body>" + std::string(body) + "<w:sectPr/></w:body>")}};
  // Without notes the part is left out altogether, not written empty, so the simple cases also
  // cover a document that has no notes part.
  if (!footnotes.empty()) entries.push_back({"word/footnotes.xml", Part("footnotes", footnotes)});
  if (!endnotes.empty()) entries.push_back({"word/endnotes.xml", Part("endnotes", endnotes)});
  // A page header is a part of its own, never read.
  entries.push_back({"word/header1.xml", Part("hdr", "<w:p><w:r><w:t>Header [H]</w:t></w:r></w:p>")});
  return ZipArchive(entries);
}

// OpenDocument wants mimetype as the first entry and uncompressed, so that the type can be read
// near the start of the file; hence the order here and the true for Stored.
std::string Odt(std::string_view text) {
  return ZipArchive(
      {{"mimetype", "application/vnd.oasis.opendocument.text", true},
       {"content.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content"
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
        " office:version=\"1.3\"><office:body><office:text>" +
            std::string(text) + "</office:text></office:body></office:document-content>"},
       // Headers and footers are kept with the styles, never read.
       {"styles.xml", "<?xml version=\"1.0\"?><x>Footer [F]</x>"}});
}

namespace {

// The reference list, the same in every format.
const char* const References[] = {"[1] Doe, J.", "[2] Roe, R.", "[3] Smith, A. 2010.", "[1] Doe, J., again.",
                                  "[6] Never cited."};

}  // namespace

// In UTF-8, with U+2028 for the line break within a paragraph and an empty line for the empty
// paragraph. The footnote belongs to the first paragraph but comes last, after the references.
// There are eight citations, [Müller 2010] twice among them, and five reference lines with four
// different keys, as [1] is entered twice. The reference lines repeat the array above and must
// change with it.
const char SampleText[] =
    "Intro cites [1]\tand [M\xC3\xBCller 2010]\n"
    "Line one\xE2\x80\xA8line two [2]\n"
    "As [3] shows.\n"
    "Cell cites [4]\n"
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC [\xCE\xA9]\n"
    "\n"
    "[1] Doe, J.\n"
    "[2] Roe, R.\n"
    "[3] Smith, A. 2010.\n"
    "[1] Doe, J., again.\n"
    "[6] Never cited.\n"
    "See [5] and [M\xC3\xBCller 2010].\n";

std::string SampleHtmlText() {
  // A browser shows the tab as a space and no line for the empty paragraph.
  std::string text = SampleText;
  for (char& c : text)
    if (c == '\t') c = ' ';
  // Removes one of the two newlines after the Greek line, the only place where two meet. If the
  // sample lost its empty line, find would give npos and erase would throw.
  text.erase(text.find("\n\n"), 1);
  return text;
}

std::string SampleDocx() {
  std::string body =
      // Tab stops in the paragraph's properties are no text; the tab in the run is.
      "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
      "<w:r><w:t>Intro cites [1]</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\">and [M\xC3\xBCller 2010]</w:t></w:r>"
      "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:p><w:r><w:t>Line one</w:t><w:br/><w:t>line two [2]</w:t></w:r></w:p>"
      // A citation field: its code is no text, its result is.
      "<w:p><w:r><w:t xml:space=\"preserve\">As </w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> CITATION Smi10 \\l 1033 </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[3]</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> shows.</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell cites [4]</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC [\xCE\xA9]</w:t></w:r></w:p>"
      "</w:tc></w:tr></w:tbl>"
      "<w:p/>";
  // The entries go in as markup, so they must hold no & or <.
  for (const char* entry : References) body += "<w:p><w:r><w:t>" + std::string(entry) + "</w:t></w:r></w:p>";
  // The notes with ids -1 and 0 are the separator lines that Word keeps among the footnotes. They
  // hold no text and must add no line; only note 1 shows.
  return Docx(body,
              "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
              "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r>"
              "</w:p></w:footnote>"
              "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>"
              "<w:r><w:t>See [5] and [M\xC3\xBCller 2010].</w:t></w:r></w:p></w:footnote>");
}

std::string SampleOdt() {
  // The footnote stands inside the first paragraph here, where Word keeps it in a part of its own;
  // its text must still move to the end, and its citation mark, 1, must not show.
  std::string text =
      "<text:p>Intro cites [1]<text:tab/>and [M\xC3\xBCller 2010]<text:note text:id=\"ftn1\" text:note-class=\"footnote\">"
      "<text:note-citation>1</text:note-citation><text:note-body><text:p>See [5] and [M\xC3\xBCller 2010].</text:p>"
      "</text:note-body></text:note></text:p>"
      "<text:p>Line one<text:line-break/>line two [2]</text:p>"
      "<text:p>As <text:bibliography-mark text:identifier=\"Smi10\" text:bibliography-type=\"book\">[3]"
      "</text:bibliography-mark> shows.</text:p>"
      "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"2\"/><table:table-row>"
      "<table:table-cell office:value-type=\"string\"><text:p>Cell cites [4]</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA"
      "\xCE\xAC [\xCE\xA9]</text:p></table:table-cell></table:table-row></table:table>"
      "<text:p/>";
  for (const char* entry : References) text += "<text:p>" + std::string(entry) + "</text:p>";
  return Odt(text);
}

std::string SampleHtml() {
  // The keys in the title, the style and the script, [T], [S] and [J], must not show. &uuml; and
  // &#937; must come out as the characters that the other formats hold directly, and the newline
  // and spaces before "shows." as one space.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>[T] title</title>"
      "<style>p::before { content: \"[S]\" }</style></head>\n<body>\n"
      "<script>document.write(\"[J]\");</script>\n"
      "<p>Intro cites [1]\tand [M&uuml;ller 2010]</p>\n"
      "<p>Line one<br>line two [2]</p>\n"
      "<p>As <cite>[3]</cite>\n   shows.</p>\n"
      "<table><tr><td>Cell cites [4]</td><td>\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
      "[&#937;]</td></tr></table>\n"
      "<p></p><div><div>\n";
  for (const char* entry : References) html += "<p>" + std::string(entry) + "</p>\n";
  // HTML has no footnotes, so the note is an aside at the end of the page, where its text comes
  // last by position alone.
  html += "</div></div><aside>See [5] and [M\xC3\xBCller 2010].</aside>\n</body></html>\n";
  return html;
}

}  // namespace fixture
