/*
 * Stores a located check result with its line starts in one shared, immutable block, and derives a
 * place's UTF-16 column from them.
 */
#include "FileOutcome.h"

namespace citemesh::cli {

TFileFindings::TFileFindings(TCheckResult located, std::vector<std::size_t> lineStarts)
    : Located_(std::make_shared<const TLocated>(TLocated{std::move(located), std::move(lineStarts)})) {}

TFoundPlace TFileFindings::Place(std::size_t f, std::size_t k) const {
  const TPlace& place = Located_->Result.Places(f)[k];
  // Lines count from 1, the vector from 0. A place at offset 7 on a line starting at 5 gets column
  // 7 - 5 + 1 = 3.
  const std::size_t lineStart = Located_->LineStarts[place.Line - 1];
  return {place.Line, place.Column, place.Offset, place.Length, place.Offset - lineStart + 1};
}

}  // namespace citemesh::cli
