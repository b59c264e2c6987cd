#include "InputReading.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextDecoding.h"

namespace citemesh::cli {

namespace {

// Large reads save system calls; slices of this many bytes or units keep the
// decoded text and the check's working copy in the cache, next to the key
// lists.
constexpr std::size_t Slice = std::size_t{1} << 14;
constexpr std::size_t BlockSize = std::size_t{1} << 18;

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

// Whether bytes that begin a document are UTF-8: they do not begin with a
// UTF-16 or UTF-32 byte-order mark (the decoder tells those apart).
bool IsUtf8Start(std::string_view head) {
  return !(head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
           head.starts_with(std::string_view("\0\0\xFE\xFF", 4)));
}

}  // namespace

TInput::TInput(const std::string& path, std::string name)
    : Fd_(STDIN_FILENO), Owned_(false), Seekable_(false), Name_(std::move(name)) {
  if (path != "-") {
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd_ < 0) throw EReadError("cannot open " + Name_ + ": " + std::strerror(errno));
    Owned_ = true;
  }
  struct stat info {};
  Seekable_ = ::fstat(Fd_, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(Fd_, 0, SEEK_CUR) == 0;
}

TInput::~TInput() {
  if (Owned_) ::close(Fd_);
}

std::size_t TInput::SizeHint() const noexcept {
  struct stat info {};
  return ::fstat(Fd_, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

// A regular file mapped whole, read in place: nothing is copied.
class TMapping {
 public:
  TMapping(int fd, std::size_t size) : Size_(size) {
    if (size == 0) return;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map != MAP_FAILED) Map_ = map;
  }
  ~TMapping() {
    if (Map_ != nullptr) ::munmap(Map_, Size_);
  }
  TMapping(const TMapping&) = delete;
  TMapping& operator=(const TMapping&) = delete;
  // Empty when the file could not be mapped.
  std::optional<std::string_view> Bytes() const {
    if (Map_ == nullptr) return std::nullopt;
    return std::string_view(static_cast<const char*>(Map_), Size_);
  }

 private:
  void* Map_ = nullptr;
  std::size_t Size_;
};

template <class F>
void TInput::ReadBlocks(F&& consume) {
  ReadFd(Fd_, Name_, [&](std::string_view bytes) {
    BytesRead_ += bytes.size();
    if (Keep_) Kept_.append(bytes);
    consume(bytes);
  });
}

TCheckResult TInput::Check(const TKeyCollation& collation, const TCheckOptions& options, bool findable) {
  if (Seekable_) {
    // A file that grows while it is read is read to its end the slow way.
    const std::size_t size = SizeHint();
    const TMapping mapping(Fd_, size);
    if (const auto bytes = mapping.Bytes(); bytes && IsUtf8Start(*bytes) &&
                                           ::lseek(Fd_, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size)) {
      char probe;
      if (::read(Fd_, &probe, 1) == 0) {
        BytesRead_ = size;
        return CheckUtf8Document(*bytes, collation, options, findable);
      }
      ::lseek(Fd_, 0, SEEK_SET);
    }
  }
  TCheckRun run(collation, options, findable);
  // UTF-8, most documents, is read as it stands; other encodings are
  // decoded first. The check stops at an unpaired surrogate in UTF-16; the
  // decoder reads on, and a bad encoding further on is the error reported.
  std::optional<ESurrogateError> surrogate;
  std::optional<bool> utf8;
  std::string head;  // the first bytes, until the encoding is known
  TDocumentDecoder decoder;
  auto check = [&](std::u16string_view text) {
    if (surrogate) return;
    try {
      run.Feed(text);
    } catch (const ESurrogateError& e) {
      surrogate = e;
    }
  };
  auto take = [&](std::string_view bytes) {
    if (*utf8) run.FeedUtf8(bytes);
    else DecodeSlices(decoder, bytes, check);
  };
  ReadBlocks([&](std::string_view bytes) {
    if (utf8) return take(bytes);
    if (head.empty() && bytes.size() >= 4) {
      utf8 = IsUtf8Start(bytes);
      return take(bytes);
    }
    head.append(bytes);
    if (head.size() < 4) return;
    utf8 = IsUtf8Start(head);
    take(head);
  });
  if (!utf8) {
    utf8 = IsUtf8Start(head);
    take(head);
  }
  if (!*utf8) check(decoder.Finish());
  if (surrogate) throw *surrogate;
  return std::move(run).Finish();
}

void TInput::Reread(const std::function<void(std::u16string_view)>& take) {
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
