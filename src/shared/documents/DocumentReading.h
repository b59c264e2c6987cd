#pragma once

// Which reader a file needs, and its text: plain text (Markdown included)
// decoded as it is, a Word or OpenDocument text unpacked and read, an HTML
// page parsed. The kind follows the file's content first: a zip archive is
// read as a word processor's document and a page that opens with HTML
// markup as HTML, whatever their names; the name decides only what the
// content leaves open.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qor {

enum class TDocumentKind {
  PlainText,  // decoded by TextDecoding
  Archive,    // .docx or .odt, told apart by what the archive holds
  Html,
};

// How many of a file's first bytes DocumentKindOf looks at.
inline constexpr std::size_t DocumentHeadSize = 1024;

// From the file's first bytes and its path (or "" when it has none): a zip
// signature, or a .docx or .odt name, is an archive; "<!DOCTYPE html" or
// "<html" at the start (after a byte-order mark and white space), or an
// .html, .htm or .xhtml name, is HTML; anything else plain text.
TDocumentKind DocumentKindOf(std::string_view head, std::string_view path) noexcept;

// The text of a document whose bytes are all there, with one line per
// paragraph for archives and HTML (ParagraphText.h). Throws EDocumentError
// and EDecodeError.
std::u16string DocumentText(TDocumentKind kind, std::string_view bytes);

// Reads the open file fd from where it stands to its end, a block at a time,
// and hands each block to consume: a large file never sits in memory whole
// unless consume keeps it. Returns 0, or the errno of a read that failed.
int ReadFileBlocks(int fd, const std::function<void(std::string_view)>& consume);

// Reads the file at path whole and returns its text. Throws EDocumentError
// (the file cannot be read, or is no readable document of its kind) and
// EDecodeError.
std::u16string ReadDocumentFile(const std::string& path);

}  // namespace qor
