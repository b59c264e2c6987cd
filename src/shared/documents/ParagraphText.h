#pragma once

// The text the document readers make, one line per paragraph: every
// paragraph ends with LF, so editors and `--locations` count paragraphs as
// lines. A line break inside a paragraph (Shift+Enter in a word processor,
// <br> in HTML) is U+2028 LINE SEPARATOR: it still ends a line for the
// check, but not for anything that counts lines by LF.

#include <string>
#include <string_view>

namespace qor {

inline constexpr char16_t SoftLineBreak = u'\u2028';

class TParagraphText {
 public:
  void Text(std::string_view utf8);  // throws EDecodeError on invalid UTF-8
  void Char(char16_t c) { Text_ += c; }
  void EndParagraph() { Text_ += u'\n'; }
  bool LineEmpty() const noexcept { return Text_.empty() || Text_.back() == u'\n'; }
  void Append(const TParagraphText& more) { Text_ += more.Text_; }
  std::u16string Take() && { return std::move(Text_); }

 private:
  std::u16string Text_;
};

}  // namespace qor
