// citemesh-check: the reference check from the command line.
// Exit status: 0 no findings, 1 findings, 2 error.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "CitemeshProject.h"
#include "InputReading.h"
#include "StdoutWriting.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

using namespace citemesh;

constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitError = 2;

constexpr char Usage[] =
    "Usage: citemesh-check [--locations] [FILE]\n"
    "Checks that the bracketed citations of a document and the keys of its\n"
    "references list match, and prints the report.\n"
    "\n"
    "FILE is read as UTF-8 (with or without a byte-order mark) or as UTF-16\n"
    "or UTF-32 with a byte-order mark. Without FILE, or when FILE is -,\n"
    "standard input is read.\n"
    "Keys are compared in the collation of LC_ALL, LC_COLLATE or LANG.\n"
    "\n"
    "  --locations  instead of the report, print every place a finding is about,\n"
    "               one line each as FILE:LINE:COLUMN: KEY - MESSAGE (editors and\n"
    "               compilation modes read these; standard input is named -).\n"
    "               LINE counts LF line ends only (CR LF is one; a form feed\n"
    "               or lone CR starts no line); COLUMN is 1 + the UTF-8 bytes\n"
    "               before the key on its line, a tab being one byte\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when all references match or none are found,\n"
    "1 when the report lists findings, 2 on an error.\n";

struct TNameChar {
  std::size_t Length;  // bytes
  bool Escape;         // a control character or a byte that is no UTF-8
};

TNameChar NameCharAt(std::string_view name, std::size_t i) {
  const auto b = static_cast<unsigned char>(name[i]);
  if (b < 0x80) return {1, b < 0x20 || b == 0x7F};
  const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > name.size()) return {1, true};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return {1, true};
  }
  // The C1 controls, U+0080 to U+009F.
  return {length, b == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0};
}

std::string Quoted(std::string_view name) {
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain; i += NameCharAt(name, i).Length) plain = !NameCharAt(name, i).Escape;
  if (plain) return std::string(name);
  std::string out;
  bool inQuotes = false;
  for (std::size_t i = 0; i < name.size();) {
    const TNameChar c = NameCharAt(name, i);
    if (c.Escape) {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += "$'";
      for (const std::size_t end = i + c.Length; i < end; ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == '\n') {
          out += "\\n";
        } else if (b == '\t') {
          out += "\\t";
        } else {
          const char octal[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                static_cast<char>('0' + (b & 7)), '\0'};
          out += octal;
        }
      }
      out += '\'';
      continue;
    }
    if (!inQuotes) out += '\'';
    inQuotes = true;
    if (name[i] == '\'') out += "'\\''";
    else out.append(name.substr(i, c.Length));
    i += c.Length;
  }
  if (inQuotes) out += '\'';
  return out;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "citemesh-check: %s\n", message.c_str());
  return ExitError;
}

// Writes all of text to standard output; what cannot be written is an error.
int WriteOrFail(std::string_view text, const char* what) {
  if (cli::WriteAll(text)) return ExitClean;
  return Fail(std::string("cannot write the ") + what + ": " + std::strerror(errno));
}

struct TOptions {
  std::string Path = "-";
  bool Locations = false;
};

// Places are found by reading the input again for each run of findings
// whose places fit in memory beside it: about as many bytes as the input
// has, and never fewer than this many places.
constexpr std::size_t LeastPlaceBudget = std::size_t{1} << 16;

int PrintReport(cli::TInput& input, const TKeyCollation& collation) {
  const TCheckResult result = input.Check(collation, false);
  cli::TReportWriter out;
  EmitReport(result, out);
  if (!out.Flush()) return Fail(std::string("cannot write the report: ") + std::strerror(errno));
  return result.HasFindings() ? ExitFindings : ExitClean;
}

int PrintLocations(cli::TInput& input, const TKeyCollation& collation, const std::string& path) {
  input.KeepForRereading();
  const TCheckResult result = input.Check(collation, true);
  cli::TPlaceWriter out(result, path);
  const std::size_t budget = std::max(LeastPlaceBudget, input.SizeHint() / sizeof(TPlace));
  StreamPlaces(result, budget, [&](const auto& feed) { input.Reread(feed); }, out);
  if (!out.Flush()) return Fail(std::string("cannot write the locations: ") + std::strerror(errno));
  return result.HasFindings() ? ExitFindings : ExitClean;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Keep freed memory for reuse instead of returning it to the system: a
  // large input grows its key lists in steps, and pages handed back and
  // mapped again cost more than the check itself.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  TOptions options;
  bool havePath = false;
  bool optionsEnded = false;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (!optionsEnded && arg == "--help") return WriteOrFail(Usage, "help");
    if (!optionsEnded && arg == "--version") {
      return WriteOrFail("citemesh-check " CITEMESH_VERSION_STRING "\n", "version");
    }
    if (!optionsEnded && arg == "--locations") {
      options.Locations = true;
      continue;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      return Fail("unknown option " + Quoted(arg) + " (try --help)");
    }
    if (havePath) return Fail("only one FILE may be given (try --help)");
    options.Path = std::string(arg);
    havePath = true;
  }

  // Every error ends here, as one line on standard error and status 2.
  const std::string name = options.Path == "-" ? std::string("standard input") : Quoted(options.Path);
  try {
    cli::TInput input(options.Path, name);
    const TKeyCollation collation = TKeyCollation::FromEnvironment();
    return options.Locations ? PrintLocations(input, collation, options.Path) : PrintReport(input, collation);
  } catch (const qor::EDecodeError& e) {
    return Fail(name + ": " + e.what());
  } catch (const ESurrogateError& e) {
    return Fail(name + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
