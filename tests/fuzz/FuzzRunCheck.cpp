// RunCheck on arbitrary UTF-16 text under a pinned collation, and the same
// text fed to TCheckRun in pieces cut at arbitrary places, ordering its keys
// by sort keys built from per-character weights. Small inputs are
// also run through the plain model of the check: the reports, or the errors,
// must be identical.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ReferenceModel.h"
#include "U_Citemesh.h"

namespace {

// Bytes to UTF-16 units, dense in what the check cares about: a byte below
// 0xF0 is the unit of the same value (ASCII, C1 controls, NBSP, Latin-1), the
// bytes 0xF0..0xFE stand for characters the check treats specially, and 0xFF
// followed by two bytes is any unit at all, unpaired surrogates included.
std::u16string ToUnits(const std::uint8_t* data, std::size_t size) {
  static constexpr char16_t Special[15] = {
      0x2028, 0x2029, 0x3000, 0x2003, 0x1680, 0x202F, 0xFEFF, 0xD83D,
      0xDE00, 0x00C0, 0x00E0, 0x010D, 0xFF3B, 0x0301, 0xFFFD};
  std::u16string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0xF0) {
      text.push_back(b);
    } else if (b < 0xFF) {
      text.push_back(Special[b - 0xF0]);
    } else if (i + 2 < size) {
      text.push_back(static_cast<char16_t>((data[i + 1] << 8) | data[i + 2]));
      i += 2;
    }
  }
  return text;
}

// The model inserts into a sorted vector and rescans unclosed brackets: keep
// it to inputs where that stays fast.
constexpr std::size_t ModelLimit = 2048;

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "fuzz_run_check: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const citemesh::TKeyCollation collation("en_US");
  // The same collation building its sort keys from per-character weights
  // even for a handful of keys, which otherwise only large lists do.
  static const citemesh::TKeyCollation plainKeys("en_US", 0);
  const std::u16string text = ToUnits(data, size);

  citemesh::TReport report;
  std::size_t errorIndex = 0;
  try {
    report = citemesh::RunCheck(text, collation);
  } catch (const citemesh::ESurrogateError& e) {
    errorIndex = e.Index();
    if (errorIndex == 0 || errorIndex > text.size()) Mismatch("error index outside the input");
    const char16_t unit = text[errorIndex - 1];
    if (unit < 0xD800 || unit > 0xDFFF) Mismatch("error index names no surrogate");
  }

  // The same text in pieces whose sizes the first byte chooses: 1 to 16
  // units, cycling, so pairs and lines are cut everywhere; and sort keys
  // made the other way.
  {
    const std::size_t step = size > 0 ? data[0] % 16 + 1 : 1;
    citemesh::TCheckRun run(plainKeys);
    citemesh::TReport pieced;
    std::size_t pieceError = 0;
    try {
      for (std::size_t at = 0, k = 0; at < text.size(); at += (k++ % step) + 1) {
        run.Feed(std::u16string_view(text).substr(at, (k % step) + 1));
      }
      pieced = citemesh::ReportLines(std::move(run).Finish());
    } catch (const citemesh::ESurrogateError& e) {
      pieceError = e.Index();
    }
    if (pieceError != errorIndex) Mismatch("fed in pieces, the error differs");
    if (errorIndex == 0 && pieced != report) Mismatch("fed in pieces with plain sort keys, the report differs");
  }

  if (errorIndex == 0) {
    // Either the single no-references line, or four counts, an empty line and
    // at least one more line.
    if (report.size() != 1 && report.size() < 6) Mismatch("malformed report");
    if (report.size() >= 6 && !report[4].empty()) Mismatch("no empty line after the counts");
    if (report.size() > 6 && !report.back().empty()) Mismatch("findings not closed by an empty line");
  }

  if (text.size() <= ModelLimit) {
    try {
      const citemesh::TReport expected = model::RunCheck(text, collation);
      if (errorIndex != 0) Mismatch("only the real check failed");
      if (expected != report) Mismatch("reports differ");
    } catch (const citemesh::ESurrogateError& e) {
      if (e.Index() != errorIndex) Mismatch("surrogate errors differ");
    }
  }
  return 0;
}
