/*
 * Trims text, ends lines with CR LF and shortens version numbers; a trimmed view still points into
 * the caller's text.
 */
#include "QorUtils.h"

namespace qor {

std::u16string_view Trim(std::u16string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmable(text[begin])) ++begin;
  while (end > begin && IsTrimmable(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void AppendLine(std::u16string& text, std::u16string_view line) {
  text.append(line);
  text.append(u"\r\n");
}

std::string MajorMinorVersion(std::string_view version) {
  const std::size_t first = version.find('.');
  if (first == std::string_view::npos) return std::string(version);
  const std::size_t second = version.find('.', first + 1);
  // With no second dot, second is npos and the whole string comes back: "1.0" stays "1.0".
  return std::string(version.substr(0, second));
}

}  // namespace qor
