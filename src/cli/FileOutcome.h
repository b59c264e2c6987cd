#pragma once

// What checking one input gives the outputs: its report's text, or its
// counts and findings with their places as data, or why it could not be
// checked.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "U_Citemesh.h"

namespace citemesh::cli {

// A place as the structured outputs give it: line and column as
// --locations counts them, the UTF-16 offset and length in the text, and
// the column in UTF-16 units (1 + the units before the place on its line).
struct TFoundPlace {
  std::size_t Line;
  std::size_t Column;
  std::size_t Offset;
  std::size_t Length;
  std::size_t Utf16Column;
};

// The findings of an input with their places, as the structured outputs
// give them: the located result of its check, kept whole (a copy shares
// it), and where the input's lines start, in UTF-16 units.
class TFileFindings {
 public:
  TFileFindings() = default;
  TFileFindings(TCheckResult located, std::vector<std::size_t> lineStarts);

  // The report's four counts.
  TCounts Counts() const { return Located_ ? Located_->Result.Counts() : TCounts{}; }
  std::size_t Count() const noexcept { return Located_ ? Located_->Result.FindingCount() : 0; }
  TFindingKind Kind(std::size_t f) const { return Located_->Result.Kind(f); }
  TKeyText Key(std::size_t f) const { return Located_->Result.Key(f); }
  std::size_t PlaceCount(std::size_t f) const { return Located_->Result.Places(f).size(); }
  TFoundPlace Place(std::size_t f, std::size_t k) const;

 private:
  struct TLocated {
    TCheckResult Result;
    std::vector<std::size_t> LineStarts;
  };
  std::shared_ptr<const TLocated> Located_;
};

struct TFileOutcome {
  std::string Path;   // as given; "-" is standard input
  std::string Error;  // why the input could not be checked, for the user; empty when it was
  bool HasFindings = false;
  std::string Text;  // Report and Locations: what the input prints
  TFileFindings Findings;  // Findings: the check's result, located
};

}  // namespace citemesh::cli
