// citemesh-check: the reference check from the command line.
// Exit status: 0 no findings, 1 findings, 2 error.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "CitemeshProject.h"
#include "FileChecking.h"
#include "JsonOutput.h"
#include "SarifOutput.h"
#include "TextDecoding.h"
#include "StdoutWriting.h"
#include "U_Citemesh.h"

namespace {

using namespace citemesh;

// The values rise with severity, so std::max can keep the worst status over several inputs.
constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitError = 2;

// Printed as it stands by --help, so a change to the options read in main or to the exit status
// needs one here too.
constexpr char Usage[] =
    "Usage: citemesh-check [--locations | --format=FORMAT] [--split-groups]\n"
    "                      [--ignore PATTERN]... [FILE...]\n"
    "Checks that the bracketed citations of a document and the keys of its\n"
    "references list match, and prints the report.\n"
    "\n"
    "A FILE is read as UTF-8 (with or without a byte-order mark) or as UTF-16\n"
    "or UTF-32 with a byte-order mark; Markdown is read as such text. A Word\n"
    "(.docx) or OpenDocument (.odt) text, or an HTML page, is read as its text,\n"
    "one line per paragraph, the footnotes and endnotes after the body; the\n"
    "kind is told by the content first, then by the name. Without FILE, or\n"
    "when FILE is -, standard input is read.\n"
    "Several FILEs are checked side by side and shown in the order given, each\n"
    "report after a line ==> FILE <== and followed by an empty line.\n"
    "Keys are compared in the collation of LC_ALL, LC_COLLATE or LANG.\n"
    "\n"
    "  --locations  instead of the report, print every place a finding is about,\n"
    "               one line each as FILE:LINE:COLUMN: KEY - MESSAGE (editors and\n"
    "               compilation modes read these; standard input is named -).\n"
    "               LINE counts LF line ends only (CR LF is one; a form feed\n"
    "               or lone CR starts no line); COLUMN is 1 + the UTF-8 bytes\n"
    "               before the key on its line, a tab being one byte. In a\n"
    "               .docx, .odt or HTML file, LINE is the number of the\n"
    "               paragraph (of the text block in HTML) in its text, and a\n"
    "               line break within a paragraph starts no new LINE.\n"
    "  --format=FORMAT  text (the default: the report, or --locations),\n"
    "               json (one array, an object per FILE with its counts and\n"
    "               findings and their places) or sarif (a SARIF 2.1.0 log for\n"
    "               code scanning, columns in UTF-16 code units)\n"
    "  --split-groups  cut citations that group numbers, ranges or a list into\n"
    "               keys of their own: [1, 3-5] cites [1], [3], [4] and [5],\n"
    "               [Smith 2010; Doe 2011] cites two keys (entries stay whole)\n"
    "  --ignore PATTERN  leave out of the check every key, citation or entry,\n"
    "               that the ICU regular expression PATTERN matches whole,\n"
    "               brackets included; repeat it for more patterns (page\n"
    "               footers: --ignore '\\[Page [0-9]+\\]')\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 2 when a FILE could not be checked (the others are checked\n"
    "all the same), else 1 when a report lists findings, else 0.\n";

// One step of a walk over a name. Length is at least 1, even for a bad byte, so such a walk always
// ends.
struct TNameChar {
  std::size_t Length;  // bytes
  bool Escape;         // a control character or a byte that is no UTF-8
};

// Takes the length from the lead byte, then checks the continuation bytes. A bad lead byte, a
// sequence cut off by the end or a wrong continuation byte makes just this one byte an escape, and
// the walk goes on at the next. The index i must be below the name's size.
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

// Makes a name fit for one line of a message, in shell quoting. A name with nothing to escape
// comes back unchanged, spaces and quotes included. Otherwise plain runs go in '...' and each
// escaped character in its own $'...': a, a line feed and b become 'a'$'\n''b'. inQuotes tells
// whether a plain run is open.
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
      // A C1 control has two bytes and both are escaped: U+0085, the bytes C2 85, becomes
      // \302\205. This loop moves i itself, hence the continue after it.
      for (const std::size_t end = i + c.Length; i < end; ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == '\n') {
          out += "\\n";
        } else if (b == '\t') {
          out += "\\t";
        } else {
          // Three octal digits for each byte: ESC, which is 27, gives 0, 3 and 3, so \033. The
          // zero at the end is needed because += takes a C string here.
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
    // A quote cannot stand inside '...', so the run is closed, an escaped quote added and the run
    // opened again; inQuotes stays true.
    if (name[i] == '\'') out += "'\\''";
    else out.append(name.substr(i, c.Length));
    i += c.Length;
  }
  if (inQuotes) out += '\'';
  return out;
}

// Returns the error status so that a caller can leave with it at once; where more inputs are to
// come, the caller sets its own status instead. Messages go to standard error, apart from the
// report on standard output.
int Fail(const std::string& message) {
  std::fprintf(stderr, "citemesh-check: %s\n", message.c_str());
  return ExitError;
}

int WriteFailed(const char* what, int error) {
  return Fail(std::string("cannot write the ") + what + ": " + std::strerror(error));
}

// Writes all of text to standard output; what cannot be written is an error.
int WriteOrFail(std::string_view text, const char* what) {
  const int error = cli::WriteAll(text);
  return error == 0 ? ExitClean : WriteFailed(what, error);
}

enum class TFormat { Text, Json, Sarif };

// Filled in main before the first check starts and only read from then on, as the checks of
// several inputs share it.
struct TOptions {
  std::vector<std::string> Paths;
  bool Locations = false;
  TFormat Format = TFormat::Text;
  TCheckOptions Check;
};

// An argument as UTF-16; nothing when it is not UTF-8.
std::optional<std::u16string> Utf16Argument(std::string_view arg) {
  // Turns the exception into an empty result, so that main can name the pattern in its message.
  try {
    return qor::DecodeDocument(arg);
  } catch (const qor::EDecodeError&) {
    return std::nullopt;
  }
}

// For messages and headings; CheckFile is handed the path itself beside it.
std::string NameOf(const std::string& path) { return path == "-" ? std::string("standard input") : Quoted(path); }

// One input, its output straight to standard output as it is made.
int CheckOne(const std::string& path, cli::TOutputKind kind, const TKeyCollation& collation,
             const TCheckOptions& options) {
  // The last argument is true when this is the only input, as in CheckToDocument; CheckMany passes
  // false.
  const cli::TFileOutcome outcome = cli::CheckFile(path, NameOf(path), kind, collation, options, true);
  if (!outcome.Error.empty()) return Fail(outcome.Error);
  return outcome.HasFindings ? ExitFindings : ExitClean;
}

// hardware_concurrency may give 0 when the number is not known; the result is then 1.
unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Several inputs side by side, each report after its name; --locations
// lines name their files themselves.
int CheckMany(const TOptions& options, cli::TOutputKind kind, const TKeyCollation& collation) {
  // status and writeError are changed only in the second lambda, without a lock, so ForEachInOrder
  // must call that one for one outcome at a time. The first lambda only reads what it shares with
  // other threads.
  int status = ExitClean;
  int writeError = 0;  // the first failed write's; nothing is written after it
  const bool headed = kind == cli::TOutputKind::Report;
  cli::ForEachInOrder(
      options.Paths.size(), Cores(),
      [&](std::size_t i) {
        const std::string& path = options.Paths[i];
        return cli::CheckFile(path, NameOf(path), kind, collation, options.Check, false);
      },
      [&](cli::TFileOutcome&& outcome) {
        // After a failed write the outcomes still to come are dropped, along with their error
        // messages; the run ends with status 2 in any case.
        if (writeError != 0) return;
        // A failed input gets no heading in the output, just its message on standard error, and
        // the inputs after it are still shown.
        if (!outcome.Error.empty()) {
          Fail(outcome.Error);
          status = ExitError;
          return;
        }
        // max keeps the 2 of an earlier failed input from being lowered to 1.
        if (outcome.HasFindings) status = std::max(status, ExitFindings);
        if (headed) outcome.Text = "==> " + NameOf(outcome.Path) + " <==\n" + outcome.Text + "\n";
        writeError = cli::WriteAll(outcome.Text);
      });
  if (writeError != 0) {
    return Fail(std::string(headed ? "cannot write the report: " : "cannot write the locations: ") +
                std::strerror(writeError));
  }
  return status;
}

// JSON or SARIF, written as the inputs' outcomes come in turn.
template <class TOutput>
int CheckToDocument(const TOptions& options, const TKeyCollation& collation, const char* what) {
  int status = ExitClean;
  // TOutput needs a default constructor, an Add that takes each outcome in turn, and a Finish that
  // gives 0 or an errno value.
  TOutput output;
  cli::ForEachInOrder(
      options.Paths.size(), options.Paths.size() > 1 ? Cores() : 1,
      [&](std::size_t i) {
        const std::string& path = options.Paths[i];
        return cli::CheckFile(path, NameOf(path), cli::TOutputKind::Findings, collation, options.Check,
                              options.Paths.size() == 1);
      },
      [&](cli::TFileOutcome&& outcome) {
        if (!outcome.Error.empty()) {
          Fail(outcome.Error);
          status = ExitError;
        } else if (outcome.HasFindings) {
          status = std::max(status, ExitFindings);
        }
        // Comes last because the outcome is moved away here. Failed inputs are added too, so the
        // document can list them beside the message on standard error.
        output.Add(std::move(outcome));
      });
  // A failed write wins over the status so far and gives 2, as the document is then incomplete.
  const int error = output.Finish();
  return error == 0 ? status : WriteFailed(what, error);
}

}  // namespace

// Reads all options first, then sets up what the checks share and picks one way to run them: JSON
// and SARIF go through CheckToDocument for any number of inputs, text through CheckOne for a
// single input and CheckMany for more. Arguments are handled in order, so --help ends the run at
// once unless a wrong option stands before it.
int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Keep freed memory for reuse instead of returning it to the system: a
  // large input grows its key lists in steps, and pages handed back and
  // mapped again cost more than the check itself.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  TOptions options;
  // Set by --. After it each argument is a path, so -- --help checks a file named --help.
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
    if (!optionsEnded && arg.starts_with("--format=")) {
      // 9 is the length of --format=. When the option is given twice, the last one counts.
      const std::string_view format = arg.substr(9);
      if (format == "text") options.Format = TFormat::Text;
      else if (format == "json") options.Format = TFormat::Json;
      else if (format == "sarif") options.Format = TFormat::Sarif;
      else return Fail("unknown format " + Quoted(format) + ": text, json or sarif (try --help)");
      continue;
    }
    if (!optionsEnded && arg == "--split-groups") {
      options.Check.SplitGroups = true;
      continue;
    }
    if (!optionsEnded && (arg == "--ignore" || arg.starts_with("--ignore="))) {
      std::string_view pattern;
      if (arg == "--ignore") {
        // Tested before ++a, as argv[argc] is a null pointer. The next argument is taken as the
        // pattern even when it starts with a dash.
        if (a + 1 == argc) return Fail("--ignore needs a PATTERN (try --help)");
        pattern = argv[++a];
      } else {
        pattern = arg.substr(std::string_view("--ignore=").size());
      }
      const auto text = Utf16Argument(pattern);
      if (!text) return Fail("the pattern " + Quoted(pattern) + " is not UTF-8");
      options.Check.IgnorePatterns.push_back(*text);
      continue;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone - has size 1 and falls through to the paths, where it stands for standard input.
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      return Fail("unknown option " + Quoted(arg) + " (try --help)");
    }
    options.Paths.emplace_back(arg);
  }
  // Tested after the loop, so the order of the two options does not matter; --format=text may
  // stand beside --locations.
  if (options.Locations && options.Format != TFormat::Text) {
    return Fail("--locations goes with the text format; JSON and SARIF always give the places (try --help)");
  }
  // From here on Paths holds at least one entry, which front() below relies on.
  if (options.Paths.empty()) options.Paths.emplace_back("-");

  // patterns is built just for the exception it may throw; the checks get the pattern texts
  // through options.Check.
  try {
    // A pattern that does not compile is one error, not one per file.
    const TKeyFilter patterns(options.Check.IgnorePatterns);
    // Made once and passed to all checks, so that the keys of every input are compared alike.
    const TKeyCollation collation = TKeyCollation::FromEnvironment();
    if (options.Format == TFormat::Json) return CheckToDocument<cli::TJsonOutput>(options, collation, "JSON");
    if (options.Format == TFormat::Sarif) return CheckToDocument<cli::TSarifOutput>(options, collation, "SARIF log");
    const cli::TOutputKind kind = options.Locations ? cli::TOutputKind::Locations : cli::TOutputKind::Report;
    if (options.Paths.size() == 1) return CheckOne(options.Paths.front(), kind, collation, options.Check);
    return CheckMany(options, kind, collation);
  } catch (const EPatternError& e) {
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, its base class, or its message
    // would never be shown.
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
