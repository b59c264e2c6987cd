/*
 * Writes outcomes as the elements of one JSON array. The constructor opens the array, each Add
 * writes one complete object into it, and Finish closes it and reports whether writing worked. The
 * writer is the only state kept between calls, so nothing of an outcome is held after its Add.
 */
#include "JsonOutput.h"

#include "Report.h"

namespace citemesh::cli {

const char* FindingKindName(TFindingKind kind) noexcept {
  switch (kind) {
    case TFindingKind::Duplicated:
      return "duplicated";
    case TFindingKind::MissingInReferencesList:
      return "missing-in-references-list";
    case TFindingKind::MissingInMainDocument:
      return "missing-in-main-document";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return "";
}

TJsonOutput::TJsonOutput(std::string* into) : Out_(into) { Out_.BeginArray(); }

void TJsonOutput::Add(TFileOutcome&& outcome) {
  TJsonWriter& out = Out_;
  out.BeginObject();
  // A file name need not be UTF-8; what is not shows as U+FFFD.
  out.Name("file");
  out.String(outcome.Path);
  // An input that failed gets its name and error only, with no counts or findings, so readers can
  // tell it from one checked without findings, whose findings array is empty.
  if (!outcome.Error.empty()) {
    out.Name("error");
    out.String(outcome.Error);
    out.End();
    return;
  }
  const TCounts counts = outcome.Findings.Counts();
  out.Name("counts");
  out.BeginObject();
  out.Name("references");
  out.Number(counts.References);
  out.Name("citations");
  out.Number(counts.Citations);
  out.Name("duplicated");
  out.Number(counts.Duplicated);
  out.Name("missing");
  out.Number(counts.Missing);
  out.End();
  out.Name("findings");
  out.BeginArray();
  const TFileFindings& findings = outcome.Findings;
  for (std::size_t f = 0; f < findings.Count(); ++f) {
    out.BeginObject();
    out.Name("kind");
    out.String(FindingKindName(findings.Kind(f)));
    out.Name("key");
    out.String(findings.Key(f));
    out.Name("message");
    out.String(FindingMessage(findings.Kind(f)));
    out.Name("places");
    out.BeginArray();
    for (std::size_t k = 0; k < findings.PlaceCount(f); ++k) {
      // The place also carries a length and a UTF-16 column, which this format leaves out.
      const TFoundPlace place = findings.Place(f, k);
      out.BeginObject();
      out.Name("line");
      out.Number(std::uint64_t{place.Line});
      out.Name("column");
      out.Number(std::uint64_t{place.Column});
      out.Name("offset");
      out.Number(std::uint64_t{place.Offset});
      out.End();
    }
    // Each End closes the innermost open level: here the places and then the finding, after the
    // loop the findings and then the input's object.
    out.End();
    out.End();
  }
  out.End();
  out.End();
}

// Call once, after the last Add. With no Add before it the document is an empty array. A write
// error shows up here, as Add returns nothing.
int TJsonOutput::Finish() {
  Out_.End();
  Out_.LineEnd();
  return Out_.Flush() ? 0 : Out_.WriteError();
}

}  // namespace citemesh::cli
