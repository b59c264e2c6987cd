#pragma once

// Running citemesh-check as a whole program for the tests: arguments,
// standard input, environment, and what it printed and returned.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace clirun {

struct RunResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadFile(const std::filesystem::path& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path Path_;
};

// Runs citemesh-check with the given arguments, standard input and extra
// environment; the collation locale is pinned to the root unless env says so.
// stdoutPath replaces the captured standard output (with /dev/full, say);
// addressSpace, when not zero, limits the program's memory.
RunResult RunCli(const std::vector<std::string>& args, const std::string& input = "",
                 std::vector<std::string> env = {}, const char* stdoutPath = nullptr, rlim_t addressSpace = 0);

// A document whose report lists over a hundred thousand findings of every
// kind, interleaved: more than a report writes on one thread.
std::string ManyFindingsDocument();

}  // namespace clirun
