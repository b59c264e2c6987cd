// JSON written as it is made, against the JSON library's printing of the
// same tree: arbitrary bytes choose nested objects and arrays, member names
// and strings of any bytes (controls, quotes, bytes that are no UTF-8),
// numbers and booleans; the two texts must be the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonWriting.h"

namespace {

using TJson = nlohmann::ordered_json;

class TBytes {
 public:
  TBytes(const std::uint8_t* data, std::size_t size) : At_(data), End_(data + size) {}
  bool Empty() const { return At_ == End_; }
  std::uint8_t Byte() { return Empty() ? 0 : *At_++; }
  std::string Text() {
    std::string text;
    for (std::size_t n = Byte() % 24; n > 0 && !Empty(); --n) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const std::uint8_t* At_;
  const std::uint8_t* End_;
};

// Writes a value chosen by the bytes to out and returns it as a tree.
TJson Value(TBytes& in, citemesh::cli::TJsonWriter& out, int depth) {
  const std::uint8_t kind = in.Byte() % 6;
  if ((kind == 0 || kind == 1) && depth < 8) {
    const bool object = kind == 0;
    TJson tree = object ? TJson::object() : TJson::array();
    object ? out.BeginObject() : out.BeginArray();
    for (std::size_t k = 0, n = in.Byte() % 5; k < n; ++k) {
      if (object) {
        // Names differ by their number: the tree keeps one member per name.
        const std::string name = std::to_string(k) + in.Text();
        out.Name(name);
        tree[name] = Value(in, out, depth + 1);
      } else {
        tree.push_back(Value(in, out, depth + 1));
      }
    }
    out.End();
    return tree;
  }
  if (kind == 2) {
    const std::uint64_t n = (std::uint64_t{in.Byte()} << 40) | (std::uint64_t{in.Byte()} << 8) | in.Byte();
    out.Number(n);
    return n;
  }
  if (kind == 3) {
    const std::int64_t n = -(static_cast<std::int64_t>(in.Byte()) << 32) + in.Byte();
    out.Number(n);
    return n;
  }
  if (kind == 4) {
    const bool b = (in.Byte() & 1) != 0;
    out.Bool(b);
    return b;
  }
  const std::string text = in.Text();
  out.String(text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBytes in(data, size);
  std::string written;
  citemesh::cli::TJsonWriter out(&written);
  const TJson tree = Value(in, out, 0);
  out.LineEnd();
  if (!out.Flush()) std::abort();
  if (written != tree.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n") {
    std::fprintf(stderr, "fuzz_json_writer: the texts differ\n");
    std::abort();
  }
  return 0;
}
