/*
 * Collects the outcomes of a run and writes them as one log through TJsonWriter. Add sorts the
 * outcomes by whether they failed, and Finish then writes the rules, the failures and the results
 * in that order. The helpers open and close levels on the one writer they are handed, so a level
 * left open in a helper must be closed by its caller. The table of rules gives both the written
 * rules and the ruleIndex of each result.
 */
#include "SarifOutput.h"

#include "CitemeshProject.h"
#include "JsonWriting.h"
#include "Report.h"
#include "TextDecoding.h"

namespace citemesh::cli {

// Results refer to a rule by this index as well as by its id, so WriteRules must write the whole
// table in its own order.
std::size_t SarifRuleIndex(TFindingKind kind) noexcept {
  for (std::size_t r = 0; r < std::size(SarifRules); ++r)
    if (SarifRules[r].Kind == kind) return r;
  return 0;
}

std::string PathUri(const std::string& path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string uri = path.starts_with('/') ? "file://" : "";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += Hex[b >> 4];
      uri += Hex[b & 15];
    }
  }
  return uri;
}

namespace {

// The place of a file in a result or a note.
void PhysicalLocationStart(TJsonWriter& out, const std::string& uri) {
  // Closes artifactLocation but leaves physicalLocation open, so that WriteResults can add a
  // region; the caller owes one more End.
  out.Name("physicalLocation");
  out.BeginObject();
  out.Name("artifactLocation");
  out.BeginObject();
  out.Name("uri");
  out.String(uri);
  out.End();
}

void WriteRules(TJsonWriter& out) {
  out.BeginArray();
  for (const TSarifRule& rule : SarifRules) {
    out.BeginObject();
    out.Name("id");
    out.String(rule.Id);
    out.Name("name");
    out.String(rule.Name);
    out.Name("shortDescription");
    out.BeginObject();
    out.Name("text");
    std::string text;
    qor::AppendUtf8(text, FindingMessage(rule.Kind));
    out.String(text + ".");
    out.End();
    out.Name("fullDescription");
    out.BeginObject();
    out.Name("text");
    out.String(rule.Description);
    out.End();
    out.Name("defaultConfiguration");
    out.BeginObject();
    out.Name("level");
    out.String("warning");
    out.End();
    out.Name("helpUri");
    out.String(CITEMESH_HOME_PAGE);
    out.End();
  }
  out.End();
}

void WriteFailure(TJsonWriter& out, const TFileOutcome& failed) {
  out.BeginObject();
  out.Name("level");
  out.String("error");
  out.Name("message");
  out.BeginObject();
  out.Name("text");
  out.String(failed.Error);
  out.End();
  out.Name("locations");
  out.BeginArray();
  out.BeginObject();
  PhysicalLocationStart(out, PathUri(failed.Path));
  // Four levels are open here: physicalLocation, the location around it, the locations array and
  // the note itself.
  out.End();
  out.End();
  out.End();
  out.End();
}

// The message is made once per finding, as its places share it; a finding with no place writes
// nothing.
void WriteResults(TJsonWriter& out, const TFileOutcome& outcome) {
  const std::string uri = PathUri(outcome.Path);
  std::string message;
  const TFileFindings& findings = outcome.Findings;
  for (std::size_t f = 0; f < findings.Count(); ++f) {
    const std::size_t rule = SarifRuleIndex(findings.Kind(f));
    message.clear();
    qor::AppendUtf8(message, findings.Key(f));
    qor::AppendUtf8(message, FindingSeparator);
    qor::AppendUtf8(message, FindingMessage(findings.Kind(f)));
    message += '.';
    for (std::size_t k = 0; k < findings.PlaceCount(f); ++k) {
      const TFoundPlace place = findings.Place(f, k);
      out.BeginObject();
      out.Name("ruleId");
      out.String(SarifRules[rule].Id);
      out.Name("ruleIndex");
      // The braces make the argument exactly the type of the unsigned overload, as std::size_t
      // need not be the same type as std::uint64_t.
      out.Number(std::uint64_t{rule});
      out.Name("level");
      out.String("warning");
      out.Name("message");
      out.BeginObject();
      out.Name("text");
      out.String(message);
      out.End();
      out.Name("locations");
      out.BeginArray();
      out.BeginObject();
      PhysicalLocationStart(out, uri);
      out.Name("region");
      out.BeginObject();
      out.Name("startLine");
      out.Number(std::uint64_t{place.Line});
      out.Name("startColumn");
      out.Number(std::uint64_t{place.Utf16Column});
      out.Name("endColumn");
      // The end is exclusive: a key of length 3 at column 5 gives endColumn 8.
      out.Number(std::uint64_t{place.Utf16Column + place.Length});
      out.End();
      out.End();  // physicalLocation
      out.End();
      out.End();  // locations
      out.End();
    }
  }
}

}  // namespace

// An input with neither an error nor findings is dropped here and leaves no trace in the log.
void TSarifOutput::Add(TFileOutcome&& outcome) {
  if (!outcome.Error.empty()) {
    Failed_.push_back(std::move(outcome));
  } else if (outcome.Findings.Count() != 0) {
    Checked_.push_back(std::move(outcome));
  }
}

// Each checked outcome is emptied once its results are written, so a second call could not write
// them again.
int TSarifOutput::Finish() {
  TJsonWriter out(Into_);
  out.BeginObject();
  out.Name("$schema");
  out.String("https://json.schemastore.org/sarif-2.1.0.json");
  out.Name("version");
  out.String("2.1.0");
  out.Name("runs");
  out.BeginArray();
  out.BeginObject();
  out.Name("tool");
  out.BeginObject();
  out.Name("driver");
  out.BeginObject();
  out.Name("name");
  out.String("citemesh-check");
  out.Name("version");
  out.String(CITEMESH_VERSION_STRING);
  out.Name("informationUri");
  out.String(CITEMESH_HOME_PAGE);
  out.Name("rules");
  WriteRules(out);
  out.End();
  out.End();
  out.Name("invocations");
  out.BeginArray();
  out.BeginObject();
  out.Name("executionSuccessful");
  out.Bool(Failed_.empty());
  out.Name("toolExecutionNotifications");
  out.BeginArray();
  for (const TFileOutcome& failed : Failed_) WriteFailure(out, failed);
  out.End();
  out.End();
  out.End();
  out.Name("columnKind");
  out.String("utf16CodeUnits");
  out.Name("results");
  out.BeginArray();
  for (TFileOutcome& outcome : Checked_) {
    WriteResults(out, outcome);
    // What is written goes.
    outcome = TFileOutcome();
  }
  out.End();
  out.End();
  out.End();
  out.End();
  out.LineEnd();
  // The writer does not flush when it is destroyed, so without this call the bytes still in its
  // buffer would be lost.
  return out.Flush() ? 0 : out.WriteError();
}

}  // namespace citemesh::cli
