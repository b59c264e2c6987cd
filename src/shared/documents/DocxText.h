#pragma once

// The text of a Word document (.docx, Office Open XML): the body, then the
// footnotes, then the endnotes, one line per paragraph (ParagraphText.h).
// Table cells hold paragraphs of their own; tabs stay tabs; of a field only
// the text it shows is taken, never its code; deleted and moved-away text
// of tracked changes, and the second copy of content Word stores twice for
// older readers, are left out. Headers and footers live in parts of their
// own, which are not read.

#include <string>

namespace qor {

class TZipArchive;

inline constexpr char DocxBodyPart[] = "word/document.xml";

// Throws EDocumentError and EDecodeError.
std::u16string DocxText(TZipArchive& archive);

}  // namespace qor
