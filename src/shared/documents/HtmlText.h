#pragma once

// The text of an HTML page, read with libxml2's HTML parser: what the body
// shows, one line per block (a paragraph, heading, list item, table cell,
// div...) that shows any text, <br> as U+2028 (ParagraphText.h). Runs of
// white space are one space, as a browser shows them, but within <pre>,
// whose lines stay lines. The head, scripts, styles and templates are left
// out; nothing is fetched.

#include <string>
#include <string_view>

namespace qor {

// The page is read in the encoding its byte-order mark or <meta> names,
// else as UTF-8. Throws EDocumentError for a page larger than 256 MiB.
std::u16string HtmlText(std::string_view bytes);

}  // namespace qor
