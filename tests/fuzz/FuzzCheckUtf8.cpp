// The check reading UTF-8 bytes as they stand, against the same bytes
// decoded to UTF-16 first: the reports, or the errors' byte offsets, must be
// identical, whether the bytes come in one piece, in pieces cut anywhere
// (the first byte chooses their sizes), or in two halves read by two runs
// and merged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "fuzz_check_utf8: %s\n", what);
  std::abort();
}

struct TOutcome {
  citemesh::TReport Report;
  std::optional<std::size_t> ErrorOffset;
  bool operator==(const TOutcome&) const = default;
};

template <class F>
TOutcome Outcome(F&& check) {
  try {
    return {citemesh::ReportLines(check()), std::nullopt};
  } catch (const citemesh::utf8::EInvalidUtf8& e) {
    return {{}, e.ByteOffset()};
  } catch (const qor::EDecodeError& e) {
    return {{}, e.ByteOffset()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const citemesh::TKeyCollation collation("en_US");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Byte-order marks of UTF-16 and UTF-32 send a document to the decoder;
  // only UTF-8 is read as it stands.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
      bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    return 0;
  }

  const TOutcome decoded = Outcome([&] { return citemesh::CheckDocument(qor::DecodeDocument(bytes), collation); });

  const TOutcome whole = Outcome([&] { return citemesh::CheckUtf8Document(bytes, collation); });
  if (!(whole == decoded)) Mismatch("read as it stands, the outcome differs");

  const TOutcome pieced = Outcome([&] {
    citemesh::TCheckRun run(collation);
    const std::size_t step = size > 0 ? data[0] % 13 + 1 : 1;
    for (std::size_t at = 0, k = 0; at < size; at += (k++ % step) + 1) {
      run.FeedUtf8(bytes.substr(at, (k % step) + 1));
    }
    return std::move(run).Finish();
  });
  if (!(pieced == decoded)) Mismatch("fed in pieces, the outcome differs");

  // Two runs meeting at a line's start past the middle, as large files are
  // read.
  const TOutcome halves = Outcome([&] { return citemesh::CheckUtf8Document(bytes, collation, {}, false, 0); });
  if (!(halves == decoded)) Mismatch("read in halves, the outcome differs");
  return 0;
}
