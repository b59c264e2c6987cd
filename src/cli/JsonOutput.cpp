#include "JsonOutput.h"

#include <nlohmann/json.hpp>

#include "TextDecoding.h"

namespace citemesh::cli {

namespace {

// The name JSON gives a kind of finding, e.g. "missing-in-main-document".
const char* FindingKindName(TFindingKind kind) noexcept {
  switch (kind) {
    case TFindingKind::Duplicated:
      return "duplicated";
    case TFindingKind::MissingInReferencesList:
      return "missing-in-references-list";
    case TFindingKind::MissingInMainDocument:
      return "missing-in-main-document";
  }
  return "";
}

}  // namespace

std::string Utf8(std::u16string_view text) {
  std::string utf8;
  qor::AppendUtf8(utf8, text);
  return utf8;
}

TJsonOutput::TJsonOutput() : Files_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::array())) {}
TJsonOutput::~TJsonOutput() = default;

void TJsonOutput::Add(const TFileOutcome& outcome) {
  nlohmann::ordered_json file;
  file["file"] = outcome.Path;
  if (!outcome.Error.empty()) {
    file["error"] = outcome.Error;
    Files_->push_back(std::move(file));
    return;
  }
  file["counts"] = {{"references", outcome.Counts.References},
                    {"citations", outcome.Counts.Citations},
                    {"duplicated", outcome.Counts.Duplicated},
                    {"missing", outcome.Counts.Missing}};
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const TFileFinding& finding : outcome.Findings) {
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    for (const TFoundPlace& place : finding.Places)
      places.push_back({{"line", place.Line}, {"column", place.Column}, {"offset", place.Offset}});
    findings.push_back({{"kind", FindingKindName(finding.Kind)},
                        {"key", Utf8(finding.Key)},
                        {"message", Utf8(FindingMessage(finding.Kind))},
                        {"places", std::move(places)}});
  }
  file["findings"] = std::move(findings);
  Files_->push_back(std::move(file));
}

std::string TJsonOutput::Text() const {
  // A file name need not be UTF-8; what is not shows as U+FFFD.
  return Files_->dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace citemesh::cli
