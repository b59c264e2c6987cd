#pragma once

// --format=sarif: a SARIF 2.1.0 log of one run, as code-scanning services
// take it: the tool and its three rules, one result per place of a
// finding, at the place's line and its column in UTF-16 units, and a note
// for each input that could not be checked.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "FileChecking.h"

namespace citemesh::cli {

class TSarifOutput {
 public:
  TSarifOutput();
  ~TSarifOutput();
  void Add(const TFileOutcome& outcome);
  // The log, with a line end after it.
  std::string Text() const;

 private:
  std::unique_ptr<nlohmann::ordered_json> Results_;
  std::unique_ptr<nlohmann::ordered_json> Failures_;
};

}  // namespace citemesh::cli
