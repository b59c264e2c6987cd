/*
 * Builds the whole document as an nlohmann tree and prints it in one go. Add takes one outcome at
 * a time and stores either its error or its findings; Text wraps what has gathered and dumps it,
 * without changing the model. Keys and messages come as UTF-16 and pass through Utf8 first.
 * Members keep the order in which they are written here, and array elements the order of the Add
 * calls, so reordering either changes the printed bytes.
 */
#include "DomOutputs.h"

#include "CitemeshProject.h"
#include "JsonOutput.h"
#include "Report.h"
#include "SarifOutput.h"
#include "TextDecoding.h"

namespace citemesh::cli::reference {

namespace {

std::string Utf8(std::u16string_view text) {
  std::string utf8;
  qor::AppendUtf8(utf8, text);
  return utf8;
}

}  // namespace

void TJsonModel::Add(const TFileOutcome& outcome) {
  nlohmann::ordered_json file;
  file["file"] = outcome.Path;
  // A failed file gets no counts and no findings, not even empty ones; a clean file has both, with
  // findings printed as [].
  if (!outcome.Error.empty()) {
    file["error"] = outcome.Error;
    Files_.push_back(std::move(file));
    return;
  }
  const TCounts counts = outcome.Findings.Counts();
  file["counts"] = {{"references", counts.References},
                    {"citations", counts.Citations},
                    {"duplicated", counts.Duplicated},
                    {"missing", counts.Missing}};
  // Made an array at once: a default value is null, and a file without findings would then print
  // null instead of [].
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  const TFileFindings& findings = outcome.Findings;
  for (std::size_t f = 0; f < findings.Count(); ++f) {
    // The places stay nested under their finding here, while the SARIF model below repeats the
    // finding for each place.
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < findings.PlaceCount(f); ++k) {
      const TFoundPlace place = findings.Place(f, k);
      places.push_back({{"line", place.Line}, {"column", place.Column}, {"offset", place.Offset}});
    }
    items.push_back({{"kind", FindingKindName(findings.Kind(f))},
                     {"key", Utf8(findings.Key(f))},
                     {"message", Utf8(FindingMessage(findings.Kind(f)))},
                     {"places", std::move(places)}});
  }
  file["findings"] = std::move(items);
  Files_.push_back(std::move(file));
}

// With no outcome added this gives "[]" and the newline, which dump does not write itself.
std::string TJsonModel::Text() const {
  // A file name need not be UTF-8; what is not shows as U+FFFD.
  return Files_.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

using TJson = nlohmann::ordered_json;

// A braced list of pairs that each start with a string becomes an object, so this is {"uri": ...}
// and not an array.
TJson Artifact(const std::string& path) { return {{"uri", PathUri(path)}}; }

}  // namespace

void TSarifModel::Add(const TFileOutcome& outcome) {
  // A failure is kept apart from the results: Text puts it among the notifications of the
  // invocation.
  if (!outcome.Error.empty()) {
    Failures_.push_back({{"level", "error"},
                          {"message", {{"text", outcome.Error}}},
                          {"locations", TJson::array({{{"physicalLocation", {{"artifactLocation", Artifact(outcome.Path)}}}}})}});
    return;
  }
  const TJson artifact = Artifact(outcome.Path);
  const TFileFindings& findings = outcome.Findings;
  for (std::size_t f = 0; f < findings.Count(); ++f) {
    // An index into SarifRules; it holds in the log because Text lists the rules in that same
    // order.
    const std::size_t rule = SarifRuleIndex(findings.Kind(f));
    const std::string message = Utf8(findings.Key(f)) + Utf8(FindingSeparator) + Utf8(FindingMessage(findings.Kind(f))) + ".";
    for (std::size_t k = 0; k < findings.PlaceCount(f); ++k) {
      const TFoundPlace place = findings.Place(f, k);
      // One result for each place, so a key found in three places gives three results with the
      // same message. endColumn is the column just past the key: start 4 and length 3 give 7.
      Results_.push_back(
          {{"ruleId", SarifRules[rule].Id},
           {"ruleIndex", rule},
           {"level", "warning"},
           {"message", {{"text", message}}},
           {"locations",
            TJson::array({{{"physicalLocation",
                            {{"artifactLocation", artifact},
                             {"region",
                              {{"startLine", place.Line},
                               {"startColumn", place.Utf16Column},
                               {"endColumn", place.Utf16Column + place.Length}}}}}}})}});
    }
  }
}

std::string TSarifModel::Text() const {
  TJson rules = TJson::array();
  // All rules are listed, whether or not a finding uses them, so that each ruleIndex has its
  // entry.
  for (const TSarifRule& rule : SarifRules) {
    rules.push_back({{"id", rule.Id},
                     {"name", rule.Name},
                     {"shortDescription", {{"text", Utf8(FindingMessage(rule.Kind)) + "."}}},
                     {"fullDescription", {{"text", rule.Description}}},
                     {"defaultConfiguration", {{"level", "warning"}}},
                     {"helpUri", Utf8(CITEMESH_HOME_PAGE)}});
  }
  // One failed file is enough to make executionSuccessful false, even if others were checked.
  // TJson::array is spelled out for the lists of one element, where bare braces could be read as
  // something else.
  const TJson log = {
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs",
       TJson::array({{{"tool",
                       {{"driver",
                         {{"name", "citemesh-check"},
                          {"version", CITEMESH_VERSION_STRING},
                          {"informationUri", Utf8(CITEMESH_HOME_PAGE)},
                          {"rules", std::move(rules)}}}}},
                      {"invocations",
                       TJson::array({{{"executionSuccessful", Failures_.empty()},
                                      {"toolExecutionNotifications", Failures_}}})},
                      {"columnKind", "utf16CodeUnits"},
                      {"results", Results_}}})}};
  // An error text can repeat a file name that is no UTF-8; the default handler would throw on it.
  return log.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
}

}  // namespace citemesh::cli::reference
