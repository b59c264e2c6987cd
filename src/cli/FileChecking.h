#pragma once

// Checking the inputs citemesh-check is given: each on its own, into the
// output its format asks for, and many of them side by side on the
// machine's cores with their outcomes handed on in the order given.

#include <cstddef>
#include <functional>
#include <string>

#include "FileOutcome.h"
#include "U_Citemesh.h"

namespace citemesh::cli {

enum class TOutputKind {
  Report,     // the report's text
  Locations,  // FILE:LINE:COLUMN: KEY - MESSAGE lines
  Findings,   // the counts and the findings with their places, as data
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
