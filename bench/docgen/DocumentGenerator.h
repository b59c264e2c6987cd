#pragma once

// Seeded, realistic documents for the benchmarks: paragraphs citing numeric
// and author-year keys, some non-ASCII text, and a references list at the end
// with duplicated, uncited and missing keys. The same size and seed always
// give the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace citemesh::bench {

// A UTF-8 document of about `bytes` bytes (within one paragraph).
std::string GenerateDocument(std::size_t bytes, std::uint64_t seed);

// The four inputs that defeat a naive check, each about `bytes` long.
std::string OpenBracketsLine(std::size_t bytes);      // "[[[[..." on one line
std::string UnclosedKeysLine(std::size_t bytes);      // "[a[a[a..." on one line
std::string DistinctKeys(std::size_t count, std::uint64_t seed);  // count different keys, shuffled
std::string SingleKey(std::size_t bytes);             // one key spanning the whole input

}  // namespace citemesh::bench
