/*
 * Turns a check's result into report lines and hands them to a sink one at a time. EmitReport
 * alone fixes the order of the lines; ReportLines runs it with a sink that stores each line in a
 * vector and then gives that vector away.
 */
#include "Report.h"

#include "U_Messages.h"

namespace citemesh {

namespace {

// pattern must hold "%d": without it find gives npos and replace throws std::out_of_range.
std::u16string FormatCount(std::u16string_view pattern, std::int64_t value) {
  std::u16string text(pattern);
  text.replace(text.find(u"%d"), 2, FormatDecimal(value));
  return text;
}

// Keeps the lines it is handed.
class TCollectingSink final : public TReportSink {
 public:
  void Line(std::u16string_view text) override { Report.emplace_back(text); }
  void Finding(std::u16string_view key, std::u16string_view message) override {
    std::u16string& line = Report.emplace_back();
    // std::size counts the separator's closing null, hence the minus one: 4 - 1 = 3 units.
    line.reserve(key.size() + std::size(FindingSeparator) - 1 + message.size());
    line.append(key).append(FindingSeparator).append(message);
  }
  TReport Report;
};

}  // namespace

std::u16string FormatDecimal(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string_view FindingMessage(TFindingKind kind) noexcept {
  switch (kind) {
    case TFindingKind::Duplicated:
      return msg::SDuplicatedReference;
    case TFindingKind::MissingInReferencesList:
      return msg::SMissingInReferencesList;
    case TFindingKind::MissingInMainDocument:
      return msg::SMissingInMainDocument;
  }
  return {};
}

void EmitReport(const TCheckResult& result, TReportSink& sink) {
  // Without references the report is this single line, with no counts.
  if (result.NoReferences()) {
    sink.Line(msg::SNoReferencesFound);
    return;
  }
  const TCounts& counts = result.Counts();
  sink.Line(FormatCount(msg::SReferencesCount, counts.References));
  sink.Line(FormatCount(msg::SCitationsCount, counts.Citations));
  sink.Line(FormatCount(msg::SDuplicatesCount, counts.Duplicated));
  sink.Line(FormatCount(msg::SMissingCount, counts.Missing));
  sink.Line({});
  if (!result.HasFindings()) {
    sink.Line(msg::SAllReferencesMatch);
    return;
  }
  if (!sink.AllFindings(result)) {
    TCheckResult::TKeyCursor keys(result);
    for (std::size_t f = 0; f < result.FindingCount(); ++f) sink.Finding(keys.Key(f), FindingMessage(result.Kind(f)));
  }
  // The findings arrive as one block whose every line ends with a line
  // break, which leaves an empty line after the last one.
  sink.Line({});
}

TReport ReportLines(const TCheckResult& result) {
  TCollectingSink sink;
  EmitReport(result, sink);
  // A member of a local is not moved by itself on return; without std::move the lines would be
  // copied.
  return std::move(sink.Report);
}

}  // namespace citemesh
