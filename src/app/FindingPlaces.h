#pragma once

// The places a check's findings are about, in the input pane: they are
// marked with a quiet background, and a finding's places are selected one
// after another, round and round, each time the user asks for the next.
// Only the places on screen carry a mark, so a check with a huge number of
// findings costs no more than a screenful.

#include <cstddef>
#include <utility>
#include <vector>

#include "U_Citemesh.h"

class QPlainTextEdit;

class TFindingPlaces {
 public:
  explicit TFindingPlaces(QPlainTextEdit& input) : Input_(input) {}

  // Keeps the places of a result of the text the input holds (or will, once
  // whole), textLength units long, and marks those on screen.
  void Set(const citemesh::TCheckResult& result, std::size_t textLength);
  void Clear();
  // Every place marked is a kept finding's.
  bool IsEmpty() const noexcept { return Findings_.empty(); }
  // Marks the places now on screen; only when other lines came on screen,
  // unless forced (the palette or the places changed).
  void MarkVisible(bool force = false);
  // Selects the next place of the finding on that line of the report and
  // scrolls the input to it, leaving the focus where it is. False when the
  // line is no finding with places.
  bool SelectNext(int reportLine);

 private:
  struct TFinding {
    int ReportLine;
    std::vector<citemesh::TPlace> Places;
    std::size_t Next = 0;  // the place the next visit selects
  };

  QPlainTextEdit& Input_;
  std::vector<TFinding> Findings_;                // in report order
  std::vector<std::pair<int, int>> Marked_;       // distinct places: start, end; in text order
  std::pair<int, int> MarkedRange_{-1, -1};       // the input's range last marked
};
