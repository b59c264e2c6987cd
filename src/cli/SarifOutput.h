#pragma once

// --format=sarif: a SARIF 2.1.0 log of one run, as code-scanning services
// take it: the tool and its three rules, one result per place of a
// finding, at the place's line and its column in UTF-16 units, and a note
// for each input that could not be checked. The notes come before the
// results in the log, so the findings are kept until every input is
// checked, and written out then.

#include <cstddef>
#include <string>
#include <vector>

#include "FileOutcome.h"

namespace citemesh::cli {

// A rule of the log: one for each kind of finding.
struct TSarifRule {
  TFindingKind Kind;
  const char* Id;
  const char* Name;
  const char* Description;
};

// In report order; a rule's index is its place here.
inline constexpr TSarifRule SarifRules[] = {
    {TFindingKind::Duplicated, "CM001", "DuplicatedReference",
     "An entry key that the references list holds more than once."},
    {TFindingKind::MissingInReferencesList, "CM002", "MissingInReferencesList",
     "A bracketed citation of the main text that no entry of the references list has."},
    {TFindingKind::MissingInMainDocument, "CM003", "MissingInMainDocument",
     "An entry of the references list that the main text never cites."},
};
std::size_t SarifRuleIndex(TFindingKind kind) noexcept;

// A path as a URI reference: relative paths stay relative, absolute ones
// become file: URIs; anything but unreserved characters and "/" is
// percent-encoded.
std::string PathUri(const std::string& path);

class TSarifOutput {
 public:
  // To standard output, or to the end of into.
  explicit TSarifOutput(std::string* into = nullptr) : Into_(into) {}
  void Add(TFileOutcome&& outcome);
  // Writes the log, with a line end after it: 0, or the errno of the first
  // write that failed.
  int Finish();

 private:
  std::string* Into_;
  std::vector<TFileOutcome> Checked_;  // with findings
  std::vector<TFileOutcome> Failed_;
};

}  // namespace citemesh::cli
