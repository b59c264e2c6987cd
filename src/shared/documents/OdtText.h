#pragma once

// The text of an OpenDocument text (.odt): the body, then the footnotes,
// then the endnotes, one line per paragraph or heading (ParagraphText.h).
// Table cells and list items hold paragraphs of their own; spaces collapse
// as OpenDocument says (a run of white space is one space, none at a
// paragraph's start) but for the counted spaces it writes explicitly; a
// field's element holds the text it shows. Comments, the deleted text that
// tracked changes keep, index templates and images' descriptions are left
// out. Headers and footers live in styles.xml, which is not read.

#include <string>

namespace qor {

class TZipArchive;

inline constexpr char OdtContentPart[] = "content.xml";

// Throws EDocumentError and EDecodeError.
std::u16string OdtText(TZipArchive& archive);

}  // namespace qor
