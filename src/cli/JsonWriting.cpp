/*
 * Lays out JSON text piece by piece in the buffer of TStdout, which passes it on in blocks. The
 * stack Levels_ holds each open object or array with its closing character and whether it is still
 * empty; the commas, the indent and the closers all come from it. Inside an object, Name must come
 * before each value, and each Begin call needs its End.
 */
#include "JsonWriting.h"

#include <charconv>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "TextDecoding.h"

namespace citemesh::cli {

namespace {

// Characters the JSON library writes as they are: printable ASCII but the
// quote and the backslash. Anything else is escaped or checked by it.
bool WrittenAsIs(std::string_view text) noexcept {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void TJsonWriter::Append(std::string_view bytes) {
  char* const d = Room(0, bytes.size());
  if (!bytes.empty()) std::memcpy(d, bytes.data(), bytes.size());
  Advance(d + bytes.size());
}

char* TJsonWriter::Indented(char* d) const noexcept {
  *d++ = '\n';
  return static_cast<char*>(std::memset(d, ' ', 2 * Levels_.size())) + 2 * Levels_.size();
}

void TJsonWriter::NewLine() {
  TLevel& level = Levels_.back();
  char* d = Room(0, 2 + 2 * Levels_.size());
  if (!level.Empty) *d++ = ',';
  level.Empty = false;
  Advance(Indented(d));
}

// After Name the value stays on the name's line, so only the flag is cleared. The outermost value
// has no level open and gets neither comma nor line break.
void TJsonWriter::BeforeValue() {
  if (Named_) {
    Named_ = false;
  } else if (!Levels_.empty()) {
    NewLine();
  }
}

void TJsonWriter::Open(char opener) {
  BeforeValue();
  Append({&opener, 1});
  // Pushed only after BeforeValue, which must mark the enclosing level as no longer empty, not
  // this new one.
  Levels_.push_back({opener == '{' ? '}' : ']', true});
}

void TJsonWriter::End() {
  const TLevel level = Levels_.back();
  // Popped before the indent is made, so the closer lines up with the line that opened it; an
  // empty level closes at once, as {} or [].
  Levels_.pop_back();
  char* d = Room(0, 2 + 2 * Levels_.size());
  if (!level.Empty) d = Indented(d);
  *d++ = level.Closer;
  Advance(d);
}

void TJsonWriter::Name(std::string_view name) {
  NewLine();
  Quoted(name);
  Append(": ");
  Named_ = true;
}

void TJsonWriter::String(std::string_view utf8) {
  BeforeValue();
  Quoted(utf8);
}

void TJsonWriter::Quoted(std::string_view utf8) {
  // Names, messages and keys are mostly plain ASCII; the rest is escaped,
  // and bytes that are no UTF-8 replaced, by the JSON library itself.
  if (WrittenAsIs(utf8)) {
    char* d = Room(0, utf8.size() + 2);
    *d++ = '"';
    if (!utf8.empty()) d = static_cast<char*>(std::memcpy(d, utf8.data(), utf8.size())) + utf8.size();
    *d++ = '"';
    Advance(d);
    return;
  }
  Append(nlohmann::ordered_json(std::string(utf8)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void TJsonWriter::String(std::u16string_view text) {
  std::string utf8;
  qor::AppendUtf8(utf8, text);
  String(utf8);
}

void TJsonWriter::Number(std::int64_t value) {
  BeforeValue();
  // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters, so 21
  // are enough.
  char* d = Room(0, 21);
  Advance(std::to_chars(d, d + 21, value).ptr);
}

void TJsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  char* d = Room(0, 21);
  Advance(std::to_chars(d, d + 21, value).ptr);
}

void TJsonWriter::Bool(bool value) {
  BeforeValue();
  Append(value ? "true" : "false");
}

void TJsonWriter::LineEnd() { Put(Room(0)); }

}  // namespace citemesh::cli
