#pragma once

// The JSON and SARIF outputs as the JSON library builds and prints them:
// the whole document as a tree, printed at the end. Too slow and large for
// a million findings, and plainly right, it is what the outputs written as
// they are made must match byte for byte.

#include <string>

#include <nlohmann/json.hpp>

#include "FileOutcome.h"

namespace citemesh::cli::reference {

class TJsonModel {
 public:
  void Add(const TFileOutcome& outcome);
  std::string Text() const;

 private:
  nlohmann::ordered_json Files_ = nlohmann::ordered_json::array();
};

class TSarifModel {
 public:
  void Add(const TFileOutcome& outcome);
  std::string Text() const;

 private:
  nlohmann::ordered_json Results_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json Failures_ = nlohmann::ordered_json::array();
};

}  // namespace citemesh::cli::reference
