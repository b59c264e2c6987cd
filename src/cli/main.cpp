// citemesh-check: the reference check from the command line.
// Exit status: 0 no findings, 1 findings, 2 error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "CitemeshVersion.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitError = 2;

constexpr char Usage[] =
    "Usage: citemesh-check [FILE]\n"
    "Checks that the bracketed citations of a document and the keys of its\n"
    "references list match, and prints the report.\n"
    "\n"
    "FILE is read as UTF-8 (with or without a byte-order mark) or as UTF-16\n"
    "with a byte-order mark. Without FILE, or when FILE is -, standard input is read.\n"
    "Keys are compared in the collation of LC_ALL, LC_COLLATE or LANG.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when all references match or none are found,\n"
    "1 when the report lists findings, 2 on an error.\n";

class EReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadAll(int fd, const std::string& name) {
  std::string bytes;
  std::size_t used = 0;
  bytes.resize(1 << 16);
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EReadError("cannot read " + name + ": " + std::strerror(errno));
    }
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

std::string ReadInput(const std::string& path) {
  if (path == "-") return ReadAll(STDIN_FILENO, "standard input");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EReadError("cannot open " + path + ": " + std::strerror(errno));
  try {
    std::string bytes = ReadAll(fd, path);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

bool WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "citemesh-check: %s\n", message.c_str());
  return ExitError;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "-";
  bool havePath = false;
  bool optionsEnded = false;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (!optionsEnded && arg == "--help") {
      std::fputs(Usage, stdout);
      return std::fflush(stdout) == 0 ? ExitClean : ExitError;
    }
    if (!optionsEnded && arg == "--version") {
      std::fputs("citemesh-check " CITEMESH_VERSION_STRING "\n", stdout);
      return std::fflush(stdout) == 0 ? ExitClean : ExitError;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      return Fail("unknown option " + std::string(arg) + " (try --help)");
    }
    if (havePath) return Fail("only one FILE may be given (try --help)");
    path = std::string(arg);
    havePath = true;
  }

  const std::string name = path == "-" ? std::string("standard input") : path;
  try {
    std::u16string text;
    {
      const std::string bytes = ReadInput(path);
      try {
        text = citemesh::DecodeDocument(bytes);
      } catch (const citemesh::EDecodeError& e) {
        return Fail(name + ": " + e.what());
      }
    }
    const citemesh::TKeyCollation collation = citemesh::TKeyCollation::FromEnvironment();
    const citemesh::TReport report = citemesh::RunCheckConsuming(std::move(text), collation);
    std::string out;
    for (const std::u16string& line : report) {
      citemesh::AppendUtf8(out, line);
      out.push_back('\n');
    }
    if (!WriteAll(out)) return Fail(std::string("cannot write the report: ") + std::strerror(errno));
    return citemesh::ReportHasFindings(report) ? ExitFindings : ExitClean;
  } catch (const citemesh::ESurrogateError& e) {
    return Fail(name + ": " + e.what());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
