// citemesh-check: the reference check from the command line.
// Exit status: 0 no findings, 1 findings, 2 error.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include "CitemeshVersion.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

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

// Large reads save system calls; slices of this many bytes or units keep the
// decoded text and the check's working copy in the cache, next to the key
// lists.
constexpr std::size_t Slice = std::size_t{1} << 14;

class EReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the document a block at a time and passes each block on, so a large
// file never sits in memory whole: the blocks are reused while still in the
// cache, and fresh pages are what a large input costs most.
template <class F>
void ReadBlocks(int fd, const std::string& name, F&& consume) {
  constexpr std::size_t BlockSize = std::size_t{1} << 18;
  const auto block = std::make_unique_for_overwrite<char[]>(BlockSize);
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), BlockSize);
    if (got == 0) return;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EReadError("cannot read " + name + ": " + std::strerror(errno));
    }
    consume(std::string_view(block.get(), static_cast<std::size_t>(got)));
  }
}

class TFile {
 public:
  // name is how error messages show the file.
  TFile(const std::string& path, const std::string& name) {
    if (path == "-") return;
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd_ < 0) throw EReadError("cannot open " + name + ": " + std::strerror(errno));
    Owned_ = true;
  }
  ~TFile() {
    if (Owned_) ::close(Fd_);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  int Fd() const noexcept { return Fd_; }
  // The size of a regular file, else 0.
  std::size_t SizeHint() const noexcept {
    struct stat info {};
    return ::fstat(Fd_, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  }

 private:
  int Fd_ = STDIN_FILENO;
  bool Owned_ = false;
};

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

// Writes the report as it is encoded: a report of a million findings is
// never held whole. A failed write is remembered and reported once at the end.
class TStdoutSink final : public citemesh::TReportSink {
 public:
  void Line(std::u16string_view text) override {
    Room(text.size());
    Used_ = citemesh::EncodeUtf8(text, Buffer_.get() + Used_) - Buffer_.get();
    End();
  }
  void Finding(std::u16string_view key, std::u16string_view message) override {
    // The report has three messages, each repeated once per finding.
    if (message.data() != Message_.data() || message.size() != Message_.size()) {
      Message_ = message;
      MessageUtf8_ = " - ";
      citemesh::AppendUtf8(MessageUtf8_, message);
    }
    Room(key.size() + MessageUtf8_.size());
    char* d = citemesh::EncodeUtf8(key, Buffer_.get() + Used_);
    std::memcpy(d, MessageUtf8_.data(), MessageUtf8_.size());
    Used_ = d + MessageUtf8_.size() - Buffer_.get();
    End();
  }
  bool Flush() {
    Ok_ = Ok_ && WriteAll(std::string_view(Buffer_.get(), Used_));
    Used_ = 0;
    return Ok_;
  }

 private:
  static constexpr std::size_t FlushAt = std::size_t{1} << 16;
  // Room for that many more UTF-16 units (three bytes each at most) and a
  // line break.
  void Room(std::size_t units) {
    const std::size_t need = Used_ + 3 * units + 16;
    if (need <= Capacity_) return;
    const std::size_t capacity = std::max(need, 2 * FlushAt);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (Used_ > 0) std::memcpy(bigger.get(), Buffer_.get(), Used_);
    Buffer_ = std::move(bigger);
    Capacity_ = capacity;
  }
  void End() {
    Buffer_[Used_++] = '\n';
    if (Used_ >= FlushAt) Flush();
  }
  std::unique_ptr<char[]> Buffer_;
  std::size_t Used_ = 0;
  std::size_t Capacity_ = 0;
  std::u16string_view Message_;
  std::string MessageUtf8_;
  bool Ok_ = true;
};

// Reads, decodes and normalises a large document on a thread of its own
// while the caller checks what is ready: on a large file the two halves of
// the work take about as long as each other. Normalised text comes in order,
// in chunks. A reading or decoding error comes after the text before it and
// ends the document; an unpaired surrogate only ends the text, since a bad
// encoding further on is reported first.
class TNormalisingReader {
 public:
  TNormalisingReader(int fd, std::string name) : Fd_(fd), Name_(std::move(name)) {
    for (TChunk& chunk : Chunks_) {
      chunk.Text = std::make_unique_for_overwrite<char16_t[]>(Capacity);
      Free_.push_back(&chunk);
    }
    Thread_ = std::thread([this] { Run(); });
  }
  ~TNormalisingReader() {
    {
      const std::lock_guard<std::mutex> lock(Mutex_);
      Cancelled_ = true;
    }
    Changed_.notify_all();
    Thread_.join();
  }
  TNormalisingReader(const TNormalisingReader&) = delete;
  TNormalisingReader& operator=(const TNormalisingReader&) = delete;

  // Calls take(text) for each chunk in order, then rethrows the error that
  // ended the document, if any.
  template <class F>
  void ForEachChunk(F&& take) {
    for (;;) {
      TChunk* chunk = nullptr;
      {
        std::unique_lock<std::mutex> lock(Mutex_);
        Changed_.wait(lock, [&] { return !Full_.empty() || Done_; });
        if (Full_.empty()) break;
        chunk = Full_.front();
        Full_.pop_front();
      }
      take(std::u16string_view(chunk->Text.get(), chunk->Size));
      {
        const std::lock_guard<std::mutex> lock(Mutex_);
        Free_.push_back(chunk);
      }
      Changed_.notify_all();
    }
    if (Error_) std::rethrow_exception(Error_);
  }

 private:
  // Normalised slices go into chunks of Capacity units.
  static constexpr std::size_t Capacity = std::size_t{1} << 16;
  struct TChunk {
    std::unique_ptr<char16_t[]> Text;
    std::size_t Size = 0;
  };
  struct TCancelled {};

  void Run() {
    try {
      citemesh::TDocumentDecoder decoder;
      citemesh::TTextNormalizer normalizer;
      std::exception_ptr surrogate;
      TChunk* chunk = nullptr;
      auto put = [&](std::u16string_view text) {
        while (!text.empty() && !surrogate) {
          const std::u16string_view piece = text.substr(0, Slice);
          text.remove_prefix(piece.size());
          // Normalising may write one unit more than it is given.
          if (chunk != nullptr && Capacity - chunk->Size < piece.size() + 1) Pass(std::exchange(chunk, nullptr));
          if (chunk == nullptr && !(chunk = TakeFree())) throw TCancelled();
          try {
            chunk->Size += normalizer.Normalize(piece, chunk->Text.get() + chunk->Size);
          } catch (const citemesh::ESurrogateError&) {
            surrogate = std::current_exception();
          }
        }
      };
      ReadBlocks(Fd_, Name_, [&](std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += Slice) put(decoder.Feed(bytes.substr(at, Slice)));
      });
      put(decoder.Finish());
      if (!surrogate) {
        try {
          normalizer.Finish();
        } catch (const citemesh::ESurrogateError&) {
          surrogate = std::current_exception();
        }
      }
      if (chunk != nullptr) Pass(chunk);
      if (surrogate) std::rethrow_exception(surrogate);
    } catch (const TCancelled&) {
    } catch (...) {
      const std::lock_guard<std::mutex> lock(Mutex_);
      Error_ = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(Mutex_);
      Done_ = true;
    }
    Changed_.notify_all();
  }

  TChunk* TakeFree() {
    std::unique_lock<std::mutex> lock(Mutex_);
    Changed_.wait(lock, [&] { return !Free_.empty() || Cancelled_; });
    if (Cancelled_) return nullptr;
    TChunk* chunk = Free_.front();
    Free_.pop_front();
    chunk->Size = 0;
    return chunk;
  }

  void Pass(TChunk* chunk) {
    {
      const std::lock_guard<std::mutex> lock(Mutex_);
      Full_.push_back(chunk);
    }
    Changed_.notify_all();
  }

  int Fd_;
  std::string Name_;
  TChunk Chunks_[4];
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<TChunk*> Free_;
  std::deque<TChunk*> Full_;
  bool Done_ = false;
  bool Cancelled_ = false;
  std::exception_ptr Error_;
  std::thread Thread_;
};

// From this size on a file is read on a thread of its own; for less, the
// thread costs more than it saves.
constexpr std::size_t ReadAsideFrom = std::size_t{16} << 20;

// A name as an error line shows it: as it is when it is plain printable
// text, else quoted the way a shell reads it back ('a'$'\n''b', as GNU tools
// write such names), so the message stays one line and no byte of the name
// reaches the terminal as a control.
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
  if (WriteAll(text)) return ExitClean;
  return Fail(std::string("cannot write the ") + what + ": " + std::strerror(errno));
}

// One line per place, FILE:LINE:COLUMN: FINDING, as compilers write their
// diagnostics, so editors' quickfix and compilation modes jump to it.
int PrintLocations(std::u16string_view text, const citemesh::TKeyCollation& collation, const std::string& path) {
  const citemesh::TLocatedReport located = citemesh::RunCheckLocated(text, collation);
  std::string out;
  for (const citemesh::TFindingPlaces& finding : located.Findings) {
    for (const citemesh::TPlace& place : finding.Places) {
      out += path + ':' + std::to_string(place.Line) + ':' + std::to_string(place.Column) + ": ";
      citemesh::AppendUtf8(out, located.Report[finding.ReportLine]);
      out.push_back('\n');
    }
  }
  if (!WriteAll(out)) return Fail(std::string("cannot write the locations: ") + std::strerror(errno));
  return citemesh::ReportHasFindings(located.Report) ? ExitFindings : ExitClean;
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
  std::string path = "-";
  bool havePath = false;
  bool optionsEnded = false;
  bool locations = false;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (!optionsEnded && arg == "--help") {
      return WriteOrFail(Usage, "help");
    }
    if (!optionsEnded && arg == "--version") {
      return WriteOrFail("citemesh-check " CITEMESH_VERSION_STRING "\n", "version");
    }
    if (!optionsEnded && arg == "--locations") {
      locations = true;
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
    path = std::string(arg);
    havePath = true;
  }

  const std::string name = path == "-" ? std::string("standard input") : Quoted(path);
  try {
    const TFile file(path, name);
    const citemesh::TKeyCollation collation = citemesh::TKeyCollation::FromEnvironment();
    citemesh::TCheckRun run(collation);
    // A bad encoding anywhere in the file is reported before an unpaired
    // surrogate, as when the whole file is decoded first: the check stops at
    // the surrogate, the decoder reads on.
    std::optional<citemesh::ESurrogateError> surrogate;
    // Places are offsets into the text as given, so locating needs it whole;
    // a file never decodes to more units than it has bytes.
    std::u16string whole;
    if (locations) whole.reserve(file.SizeHint());
    auto check = [&](std::u16string_view text) {
      if (locations) {
        whole.append(text);
        return;
      }
      if (surrogate) return;
      try {
        run.Feed(text);
      } catch (const citemesh::ESurrogateError& e) {
        surrogate = e;
      }
    };
    try {
      std::unique_ptr<TNormalisingReader> aside;
      if (!locations && file.SizeHint() >= ReadAsideFrom) {
        try {
          aside = std::make_unique<TNormalisingReader>(file.Fd(), name);
        } catch (const std::system_error&) {
          // No second thread: read the file like any other.
        }
      }
      if (aside) {
        try {
          aside->ForEachChunk([&](std::u16string_view chunk) {
            for (std::size_t at = 0; at < chunk.size(); at += Slice) run.FeedNormalized(chunk.substr(at, Slice));
          });
        } catch (const citemesh::ESurrogateError& e) {
          surrogate = e;
        }
      } else {
        citemesh::TDocumentDecoder decoder;
        ReadBlocks(file.Fd(), name, [&](std::string_view bytes) {
          for (std::size_t at = 0; at < bytes.size(); at += Slice) check(decoder.Feed(bytes.substr(at, Slice)));
        });
        check(decoder.Finish());
      }
    } catch (const citemesh::EDecodeError& e) {
      return Fail(name + ": " + e.what());
    }
    if (surrogate) return Fail(name + ": " + surrogate->what());
    if (locations) return PrintLocations(whole, collation, path);
    TStdoutSink sink;
    const bool findings = run.Finish(sink);
    if (!sink.Flush()) return Fail(std::string("cannot write the report: ") + std::strerror(errno));
    return findings ? ExitFindings : ExitClean;
  } catch (const citemesh::ESurrogateError& e) {
    return Fail(name + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
