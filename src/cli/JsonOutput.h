#pragma once

// --format=json: one JSON document for every input, an array with one
// object per input in the order given: its name, the report's four counts
// and its findings in report order with their places, or why it could not
// be checked.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "FileChecking.h"

namespace citemesh::cli {

class TJsonOutput {
 public:
  TJsonOutput();
  ~TJsonOutput();
  void Add(const TFileOutcome& outcome);
  // The document, with a line end after it.
  std::string Text() const;

 private:
  std::unique_ptr<nlohmann::ordered_json> Files_;
};

// Text the JSON library takes: UTF-8.
std::string Utf8(std::u16string_view text);

}  // namespace citemesh::cli
