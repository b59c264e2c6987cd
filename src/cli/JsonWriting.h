#pragma once

// JSON written out as it is made, laid out as the JSON library prints a
// tree with an indent of two spaces: an output of a million findings would
// take gigabytes as a tree, and goes out here a block at a time.

#include <cstdint>
#include <string_view>
#include <vector>

#include "StdoutWriting.h"

namespace citemesh::cli {

class TJsonWriter final : public TStdout {
 public:
  using TStdout::TStdout;

  void BeginObject() { Open('{'); }
  void BeginArray() { Open('['); }
  void End();  // closes the object or array opened last
  // A member of the object opened last: the value written next is its value.
  void Name(std::string_view name);
  // Bytes that are no UTF-8 are written as U+FFFD.
  void String(std::string_view utf8);
  void String(std::u16string_view text);
  void Number(std::int64_t value);
  void Number(std::uint64_t value);
  void Bool(bool value);
  void LineEnd();  // after the document

 private:
  struct TLevel {
    char Closer;
    bool Empty;
  };
  void Open(char opener);
  void BeforeValue();   // what goes before a value: a separator and indent in an array
  void NewLine();       // a comma after an earlier member, a line break and the indent
  char* Indented(char* d) const noexcept;  // a line break and the indent, at d
  void Quoted(std::string_view utf8);  // a string as JSON writes it
  void Append(std::string_view bytes);

  std::vector<TLevel> Levels_;
  bool Named_ = false;  // a member's name is written, its value comes next
};

}  // namespace citemesh::cli
