#pragma once

// Preparing pasted text for the check: controls other than line breaks are
// dropped, every line break becomes CR and every kind of space a plain
// space. Text is UTF-16; a surrogate pair is one character.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace citemesh {

// The input holds an unpaired surrogate. Index is the 1-based UTF-16 position
// of the offending unit; what() is the message shown to the user.
class ESurrogateError : public std::runtime_error {
 public:
  enum class TKind { HighWithoutLow, LowWithoutHigh };
  ESurrogateError(TKind kind, std::size_t index);
  TKind Kind() const noexcept { return Kind_; }
  std::size_t Index() const noexcept { return Index_; }

 private:
  TKind Kind_;
  std::size_t Index_;
};

// Unicode general category Cc.
constexpr bool IsControl(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// What normalising does with one UTF-16 unit.
enum class TUnitClass : std::uint8_t { Copy, Drop, LineBreak, Space, HighSurrogate, LowSurrogate };
TUnitClass ClassOfUnit(char16_t unit) noexcept;
// The same for every UTF-16 unit at once, for loops over many units.
const TUnitClass* UnitClassTable() noexcept;
// What normalising does with a whole character (Copy, Drop, LineBreak or
// Space), supplementary ones included.
TUnitClass ClassOfCharacter(char32_t c) noexcept;

// Drops controls other than line breaks, turns every line break into CR and
// every white-space character into a space. Throws ESurrogateError.
std::u16string NormalizeText(std::u16string_view input);

}  // namespace citemesh
