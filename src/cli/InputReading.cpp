#include "InputReading.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentReading.h"
#include "TextDecoding.h"

namespace citemesh::cli {

using qor::TDocumentDecoder;

namespace {

// Large reads save system calls; slices of this many bytes or units keep the
// decoded text and the check's working copy in the cache, next to the key
// lists.
constexpr std::size_t Slice = std::size_t{1} << 14;
constexpr std::size_t BlockSize = std::size_t{1} << 18;

// From this size on a file is read on a thread of its own; for less, the
// thread costs more than it saves.
constexpr std::size_t ReadAsideFrom = std::size_t{16} << 20;

// Reads fd to its end a block at a time and passes each block on, so a
// large file never sits in memory whole: the blocks are reused while still
// in the cache, and fresh pages are what a large input costs most.
template <class F>
void ReadFd(int fd, const std::string& name, F&& consume) {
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

// Decodes bytes in slices and hands the text on.
template <class F>
void DecodeSlices(TDocumentDecoder& decoder, std::string_view bytes, F&& take) {
  for (std::size_t at = 0; at < bytes.size(); at += Slice) take(decoder.Feed(bytes.substr(at, Slice)));
}

// Reads, decodes and normalises a large document on a thread of its own
// while the caller checks what is ready: on a large file the two halves of
// the work take about as long as each other. Normalised text comes in order,
// in chunks. A reading or decoding error comes after the text before it and
// ends the document; an unpaired surrogate only ends the text, since a bad
// encoding further on is reported first.
class TNormalisingReader {
 public:
  template <class FRead>
  explicit TNormalisingReader(FRead&& read) {
    for (TChunk& chunk : Chunks_) {
      chunk.Text = std::make_unique_for_overwrite<char16_t[]>(Capacity);
      Free_.push_back(&chunk);
    }
    Thread_ = std::thread([this, read = std::forward<FRead>(read)] { Run(read); });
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

  template <class FRead>
  void Run(const FRead& read) {
    try {
      TDocumentDecoder decoder;
      TTextNormalizer normalizer;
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
          } catch (const ESurrogateError&) {
            surrogate = std::current_exception();
          }
        }
      };
      read([&](std::string_view bytes) { DecodeSlices(decoder, bytes, put); });
      put(decoder.Finish());
      if (!surrogate) {
        try {
          normalizer.Finish();
        } catch (const ESurrogateError&) {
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

}  // namespace

TInput::TInput(const std::string& path, std::string name, bool readAside)
    : Fd_(STDIN_FILENO), Owned_(false), Seekable_(false), ReadAside_(readAside), Name_(std::move(name)) {
  if (path != "-") {
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd_ < 0) throw EReadError("cannot open " + Name_ + ": " + std::strerror(errno));
    Owned_ = true;
  }
  struct stat info {};
  Seekable_ = ::fstat(Fd_, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(Fd_, 0, SEEK_CUR) == 0;

  // The first bytes tell the kind of document: a file's are read in place,
  // a pipe's are kept to be read first.
  std::string head(qor::DocumentHeadSize, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = Seekable_ ? ::pread(Fd_, head.data() + got, head.size() - got, static_cast<off_t>(got))
                                : ::read(Fd_, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("cannot read " + Name_ + ": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  const qor::TDocumentKind kind = qor::DocumentKindOf(head, path == "-" ? std::string() : path);
  if (!Seekable_) Head_ = std::move(head);
  if (kind == qor::TDocumentKind::PlainText) return;
  std::string bytes;
  ReadBlocks([&](std::string_view block) { bytes.append(block); });
  Document_ = qor::DocumentText(kind, bytes);
  IsDocument_ = true;
}

TInput::~TInput() {
  if (Owned_) ::close(Fd_);
}

std::size_t TInput::SizeHint() const noexcept {
  if (IsDocument_) return Document_.size() * sizeof(char16_t);
  struct stat info {};
  return ::fstat(Fd_, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

template <class F>
void TInput::ReadBlocks(F&& consume) {
  auto take = [&](std::string_view bytes) {
    BytesRead_ += bytes.size();
    if (Keep_) Kept_.append(bytes);
    consume(bytes);
  };
  if (!Head_.empty()) take(std::exchange(Head_, std::string()));
  ReadFd(Fd_, Name_, take);
}

TCheckResult TInput::Check(const TKeyCollation& collation, const TCheckOptions& options, bool findable) {
  TCheckRun run(collation, options, findable);
  if (IsDocument_) {
    for (std::size_t at = 0; at < Document_.size(); at += Slice) run.Feed(std::u16string_view(Document_).substr(at, Slice));
    return std::move(run).Finish();
  }
  // The check stops at an unpaired surrogate; the decoder reads on, and a
  // bad encoding further on is the error reported.
  std::optional<ESurrogateError> surrogate;
  std::unique_ptr<TNormalisingReader> aside;
  if (ReadAside_ && SizeHint() >= ReadAsideFrom) {
    try {
      aside = std::make_unique<TNormalisingReader>([this](auto&& consume) { ReadBlocks(consume); });
    } catch (const std::system_error&) {
      // No second thread: read the file like any other.
    }
  }
  if (aside) {
    try {
      aside->ForEachChunk([&](std::u16string_view chunk) {
        for (std::size_t at = 0; at < chunk.size(); at += Slice) run.FeedNormalized(chunk.substr(at, Slice));
      });
    } catch (const ESurrogateError& e) {
      surrogate = e;
    }
  } else {
    TDocumentDecoder decoder;
    auto check = [&](std::u16string_view text) {
      if (surrogate) return;
      try {
        run.Feed(text);
      } catch (const ESurrogateError& e) {
        surrogate = e;
      }
    };
    ReadBlocks([&](std::string_view bytes) { DecodeSlices(decoder, bytes, check); });
    check(decoder.Finish());
  }
  if (surrogate) throw *surrogate;
  return std::move(run).Finish();
}

void TInput::Reread(const std::function<void(std::u16string_view)>& take) {
  if (IsDocument_) {
    for (std::size_t at = 0; at < Document_.size(); at += Slice) take(std::u16string_view(Document_).substr(at, Slice));
    return;
  }
  TDocumentDecoder decoder;
  if (Keep_) {
    DecodeSlices(decoder, Kept_, take);
  } else {
    if (::lseek(Fd_, 0, SEEK_SET) != 0) throw EReadError("cannot read " + Name_ + " again: " + std::strerror(errno));
    std::size_t bytes = 0;
    ReadFd(Fd_, Name_, [&](std::string_view block) {
      bytes += block.size();
      DecodeSlices(decoder, block, take);
    });
    if (bytes != BytesRead_) throw EReadError(Name_ + " changed while it was being checked");
  }
  take(decoder.Finish());
}

}  // namespace citemesh::cli
