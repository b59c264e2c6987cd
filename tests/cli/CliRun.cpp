/*
 * Runs the program under test as a child process and returns its exit status and what it printed.
 * RunCli puts the input in a file of a temporary directory, points the child's descriptors 0, 1
 * and 2 at files, and reads the captured ones back after waitpid, when the child has finished
 * writing. With files instead of pipes, neither process can block on a full pipe. The directory
 * goes away when RunCli returns, so RunResult holds the text itself.
 */
#include "CliRun.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clirun {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "citemesh-cli-XXXXXX").string();
  Path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() { fs::remove_all(Path_); }

fs::path TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(Path_ / name, std::ios::binary) << bytes;
  return Path_ / name;
}

std::string ManyFindingsDocument() {
  // Of every three keys, one is only cited, one only listed and one both.
  std::string doc = "x [dup]\n";
  // Keys that leave 0 or 1 modulo 3 come up 53334 times each, which makes 106668 findings besides
  // the one for [dup].
  for (int k = 0; k < 160001; ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "[%06d]", k);
    if (k % 3 != 1) doc.append("See ").append(key).append(".\n");
    if (k % 3 != 0) doc.append(key).append(" An entry.\n");
  }
  return doc + "[dup] One.\n[dup] Two.\n";
}

RunResult RunCli(const std::vector<std::string>& args, const std::string& input, std::vector<std::string> env,
                 const char* stdoutPath, rlim_t addressSpace) {
  TempDir dir;
  const fs::path in = dir.Write("stdin", input);
  const fs::path out = dir.Path() / "stdout";
  const fs::path err = dir.Path() / "stderr";
  // The child sees these entries and the caller's, and nothing of the test's own environment.
  env.insert(env.begin(), {"PATH=/usr/bin:/bin", "LC_ALL=C"});
  const pid_t pid = fork();
  if (pid == 0) {
    const int fdIn = open(in.c_str(), O_RDONLY);
    const int fdOut = open(stdoutPath ? stdoutPath : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    std::vector<char*> argv{const_cast<char*>(CITEMESH_CHECK_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Later entries win, so a test's own LC_ALL replaces the default.
    std::vector<std::string> merged;
    for (const auto& e : env) {
      const std::string name = e.substr(0, e.find('='));
      std::erase_if(merged, [&](const std::string& m) { return m.substr(0, m.find('=')) == name; });
      merged.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : merged) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(CITEMESH_CHECK_EXE, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  // A death by signal is reported as a shell does it: signal 9 gives 137. A failed execve shows as
  // 127.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Out = ReadFile(out);
  r.Err = ReadFile(err);
  return r;
}

}  // namespace clirun
