#pragma once

// A key's text as an ordered list hands it out: a view of a text the list
// keeps, or the units themselves, for a key the list writes back from its
// sort key instead of keeping its text. Views taken from it are good while
// it lives: keep the TKeyText, not a view of it.

#include <cstddef>
#include <string_view>

namespace citemesh {

class TKeyText {
 public:
  // The most units a key written back can have.
  static constexpr std::size_t MostUnits = 16;

  TKeyText() = default;
  explicit TKeyText(std::u16string_view kept) noexcept : View_(kept) {}

  // Room for a key of up to MostUnits units, to be written and then given
  // its length with Written.
  char16_t* Room() noexcept { return Units_; }
  void Written(std::size_t units) noexcept {
    Own_ = true;
    View_ = std::u16string_view(Units_, units);
  }

  std::u16string_view View() const noexcept { return Own_ ? std::u16string_view(Units_, View_.size()) : View_; }
  operator std::u16string_view() const noexcept { return View(); }
  std::size_t size() const noexcept { return View_.size(); }
  bool empty() const noexcept { return View_.empty(); }

  friend bool operator==(const TKeyText& a, std::u16string_view b) noexcept { return a.View() == b; }

 private:
  std::u16string_view View_;  // for a key written back, only its size counts: the object may have moved
  bool Own_ = false;
  char16_t Units_[MostUnits] = {};
};

}  // namespace citemesh
