#pragma once

// The report a check's result makes: four count lines, an empty line, and
// either the findings, one line each and an empty line after them, or the
// line that says all references match. The only place the report's texts
// are used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CheckResult.h"

namespace citemesh {

using TReport = std::vector<std::u16string>;

// Receives a report line by line, for callers that pass it on rather than
// keep it (a report may list a million findings).
class TReportSink {
 public:
  virtual ~TReportSink() = default;
  virtual void Line(std::u16string_view text) = 0;
  // A finding's line: the key, FindingSeparator and the message.
  virtual void Finding(std::u16string_view key, std::u16string_view message) = 0;
  // Offered the result's findings at once, where their lines go: a sink
  // that writes them its own way (parts side by side, say) returns true,
  // and is then handed none of them one by one.
  virtual bool AllFindings(const TCheckResult& result) {
    static_cast<void>(result);
    return false;
  }
};

inline constexpr char16_t FindingSeparator[] = u" - ";

// The report's text for a kind of finding, e.g. "Duplicated reference".
std::u16string_view FindingMessage(TFindingKind kind) noexcept;

// Hands the result's report to sink, in order.
void EmitReport(const TCheckResult& result, TReportSink& sink);

// The whole report, line by line.
TReport ReportLines(const TCheckResult& result);

// The report line (0-based) on which finding f stands.
constexpr std::size_t ReportLineOfFinding(std::size_t f) noexcept { return 5 + f; }

// A plain decimal integer without grouping, as the report's counts are written.
std::u16string FormatDecimal(std::int64_t value);

}  // namespace citemesh
