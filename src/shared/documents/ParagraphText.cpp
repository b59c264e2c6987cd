/*
 * Converts UTF-8 and appends it to the UTF-16 text.
 */
#include "ParagraphText.h"

#include "TextDecoding.h"

namespace qor {

void TParagraphText::Text(std::string_view utf8) { AppendUtf16(Text_, utf8); }

}  // namespace qor
