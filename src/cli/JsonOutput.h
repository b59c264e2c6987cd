#pragma once

// --format=json: one JSON document for every input, an array with one
// object per input in the order given: its name, the report's four counts
// and its findings in report order with their places, or why it could not
// be checked. Each input's object is written as it is handed in.

#include <string>

#include "FileOutcome.h"
#include "JsonWriting.h"

namespace citemesh::cli {

// The name JSON gives a kind of finding, e.g. "missing-in-main-document".
const char* FindingKindName(TFindingKind kind) noexcept;

class TJsonOutput {
 public:
  // To standard output, or to the end of into.
  explicit TJsonOutput(std::string* into = nullptr);
  void Add(TFileOutcome&& outcome);
  // Ends the document with a line end after it: 0, or the errno of the
  // first write that failed.
  int Finish();

 private:
  TJsonWriter Out_;
};

}  // namespace citemesh::cli
