#pragma once

// General-purpose helpers that know nothing of citations and need no GUI
// toolkit: line helpers, and the version number an executable carries.

#include <string>
#include <string_view>

namespace qor {

// U+000A..U+000D, U+0085, U+2028 and U+2029.
constexpr bool IsLineBreakChar(char32_t c) noexcept {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Characters removed by Trim: everything from U+0000 to U+0020.
constexpr bool IsTrimmable(char32_t c) noexcept { return c <= 0x20; }

// Removes trimmable characters from both ends, and nothing else.
std::u16string_view Trim(std::u16string_view text) noexcept;

// Appends the line and CR LF: every line of a multi-line text ends with CR LF,
// the last one included.
void AppendLine(std::u16string& text, std::u16string_view line);

// "major.minor.release.build" from the version note of the ELF file at path,
// or "" when the file cannot be read or carries no well-formed note.
std::string GetFileVersion(const std::string& path);

// The part of a version string before its second dot: "1.0.1.2" -> "1.0".
std::string MajorMinorVersion(std::string_view version);

}  // namespace qor
