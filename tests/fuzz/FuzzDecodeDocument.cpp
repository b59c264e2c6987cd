// The CLI's decoder on arbitrary bytes, whole and in pieces cut at arbitrary
// places, followed by the check as the CLI runs it. Decoded text must encode
// back to exactly the bytes it came from, whatever the cuts; an error must
// point inside the input and not depend on the cuts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const citemesh::TKeyCollation collation("en_US");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::u16string text;
  std::size_t errorOffset = SIZE_MAX;
  try {
    text = qor::DecodeDocument(bytes);
  } catch (const qor::EDecodeError& e) {
    if (e.ByteOffset() >= size) __builtin_trap();
    errorOffset = e.ByteOffset();
  }

  // Pieces of 1 to 8 bytes, cycling from a size the last byte chooses.
  {
    const std::size_t step = size > 0 ? data[size - 1] % 8 + 1 : 1;
    qor::TDocumentDecoder decoder;
    std::u16string pieced;
    std::size_t piecedError = SIZE_MAX;
    try {
      for (std::size_t at = 0, k = 0; at < size; at += (k++ % step) + 1) {
        pieced.append(decoder.Feed(bytes.substr(at, (k % step) + 1)));
      }
      pieced.append(decoder.Finish());
    } catch (const qor::EDecodeError& e) {
      piecedError = e.ByteOffset();
    }
    if (piecedError != errorOffset) __builtin_trap();
    if (errorOffset == SIZE_MAX && pieced != text) __builtin_trap();
  }
  if (errorOffset != SIZE_MAX) return 0;

  std::string again;
  std::string_view body = bytes;
  if (bytes.starts_with("\xFF\xFE")) {
    again = Utf16Bytes(text, false);
    body.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    again = Utf16Bytes(text, true);
    body.remove_prefix(2);
  } else {
    // Valid UTF-8 never decodes to an unpaired surrogate, so it re-encodes.
    qor::AppendUtf8(again, text);
    if (bytes.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  }
  if (again != body) __builtin_trap();

  try {
    const citemesh::TReport report = citemesh::RunCheck(text, collation);
    std::string out;
    for (const std::u16string& line : report) {
      qor::AppendUtf8(out, line);
      out.push_back('\n');
    }
    if (out.empty()) __builtin_trap();
  } catch (const citemesh::ESurrogateError&) {
    // Only UTF-16 input can carry an unpaired surrogate.
    if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF")) __builtin_trap();
  }
  return 0;
}
