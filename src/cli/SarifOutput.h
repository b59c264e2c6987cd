#pragma once

// --format=sarif: a SARIF 2.1.0 log of one run, as code-scanning services
// take it: the tool and its three rules, one result per place of a
// finding, at the place's line and its column in UTF-16 units, and a note
// for each input that could not be checked. The notes come before the
// results in the log, so the findings are kept until every input is
// checked, and written out then.

#include <string>
#include <vector>

#include "FileOutcome.h"

namespace citemesh::cli {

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
