#pragma once

// Checking the inputs citemesh-check is given: each on its own, into the
// output its format asks for, and many of them side by side on the
// machine's cores with their outcomes handed on in the order given.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "U_Citemesh.h"

namespace citemesh::cli {

enum class TOutputKind {
  Report,     // the report's text
  Locations,  // FILE:LINE:COLUMN: KEY - MESSAGE lines
  Findings,   // the counts and the findings with their places, as data
};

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

struct TFileFinding {
  TFindingKind Kind;
  std::u16string Key;
  std::vector<TFoundPlace> Places;
};

struct TFileOutcome {
  std::string Path;   // as given; "-" is standard input
  std::string Error;  // why the input could not be checked, for the user; empty when it was
  bool HasFindings = false;
  std::string Text;  // Report and Locations: what the input prints
  TCounts Counts;    // Findings: the check's result
  std::vector<TFileFinding> Findings;
};

// Checks one input. name is how messages show it. An input checked alone
// writes its text output straight to standard output (a failed write is
// then the outcome's error), and a large text file is read by two threads;
// one of several keeps its text output in the outcome's Text, and leaves
// the other core to the next input.
TFileOutcome CheckFile(const std::string& path, const std::string& name, TOutputKind kind,
                       const TKeyCollation& collation, const TCheckOptions& options, bool alone);

// Runs job(0) .. job(count - 1) on up to threads threads and hands each
// outcome to take on the calling thread, in order. Only a few outcomes wait
// for their turn at a time, so memory does not grow with the count.
void ForEachInOrder(std::size_t count, unsigned threads, const std::function<TFileOutcome(std::size_t)>& job,
                    const std::function<void(TFileOutcome&&)>& take);

}  // namespace citemesh::cli
