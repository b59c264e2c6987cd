#include "InputReading.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentReading.h"
#include "TextDecoding.h"

namespace citemesh::cli {

using qor::TDocumentDecoder;

namespace {

// Slices of this many bytes or units keep the decoded text and the check's
// working copy in the cache, next to the key lists.
constexpr std::size_t Slice = std::size_t{1} << 14;

// Reads fd to its end a block at a time and passes each block on.
void ReadFd(int fd, const std::string& name, const std::function<void(std::string_view)>& consume) {
  if (const int error = qor::ReadFileBlocks(fd, consume))
    throw EReadError("cannot read " + name + ": " + std::strerror(error));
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

// A regular file mapped whole, read in place: nothing is copied.
class TMapping {
 public:
  TMapping(int fd, std::size_t size) : Size_(size) {
    if (size == 0) return;
    // Not populated at once: pages come in as the reading reaches them and
    // go again behind it (Release), so a large file is never resident whole.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) Map_ = map;
  }
  ~TMapping() {
    if (Map_ != nullptr) ::munmap(Map_, Size_);
  }
  TMapping(const TMapping&) = delete;
  TMapping& operator=(const TMapping&) = delete;
  // Nothing when the file could not be mapped.
  std::optional<std::string_view> Bytes() const {
    if (Map_ == nullptr) return std::nullopt;
    return std::string_view(static_cast<const char*>(Map_), Size_);
  }
  // Lets go of the pages wholly within part, which is read: the file stays
  // mapped, but what has been read no longer counts against memory.
  static void Release(std::string_view part) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(part.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(part.data() + part.size()) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }

 private:
  void* Map_ = nullptr;
  std::size_t Size_;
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
  Utf8_ = IsUtf8Start(head);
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
  if (IsDocument_) {
    TCheckRun run(collation, options, findable);
    Reread([&](std::u16string_view text) { run.Feed(text); });
    return std::move(run).Finish();
  }
  // UTF-8, most documents, is read as it stands: a regular file mapped and
  // read in place (by two threads when large, unless files are checked side
  // by side already), anything else as it comes. Other encodings are
  // decoded first.
  if (Seekable_ && Utf8_) {
    const std::size_t size = SizeHint();
    std::optional<TMapping> mapping(std::in_place, Fd_, size);
    // A file that grew after it was mapped is read the other way, to its end.
    char probe;
    if (const auto bytes = mapping->Bytes(); bytes && ::pread(Fd_, &probe, 1, static_cast<off_t>(size)) == 0) {
      BytesRead_ = size;
      TCheckRun run = ReadUtf8Document(*bytes, collation, options, findable,
                                       ReadAside_ ? ShareDocumentsFrom : static_cast<std::size_t>(-1),
                                       &TMapping::Release);
      // The text is read: its pages go before the keys are ordered.
      mapping.reset();
      return std::move(run).Finish();
    }
  }
  TCheckRun run(collation, options, findable);
  if (Utf8_) {
    ReadBlocks([&](std::string_view bytes) { run.FeedUtf8(bytes); });
    return std::move(run).Finish();
  }
  // The check stops at an unpaired surrogate in UTF-16; the decoder reads
  // on, and a bad encoding further on is the error reported.
  std::optional<ESurrogateError> surrogate;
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
