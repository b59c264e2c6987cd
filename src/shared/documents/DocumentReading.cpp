/*
 * Takes a file from its path to its text: the bytes are read in blocks and gathered whole, their
 * head and the path settle the kind, and the kind picks the reader. An archive is opened first and
 * then told apart by the part it holds. A file that cannot be opened or read throws with the
 * system's reason before a kind is chosen.
 */
#include "DocumentReading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DocumentError.h"
#include "DocxText.h"
#include "HtmlText.h"
#include "OdtText.h"
#include "TextDecoding.h"
#include "ZipArchive.h"

namespace qor {

namespace {

// Only the characters of text are lowered, so end must be given in lower case; the size test keeps
// the iterator arithmetic within text.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && std::equal(end.begin(), end.end(), text.end() - end.size(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

std::u16string ArchiveText(std::string_view bytes) {
  TZipArchive archive(bytes);
  if (archive.Has(DocxBodyPart)) return DocxText(archive);
  if (archive.Has(OdtContentPart)) return OdtText(archive);
  throw EDocumentError("a zip archive that is no Word (.docx) or OpenDocument (.odt) text");
}

}  // namespace

TDocumentKind DocumentKindOf(std::string_view head, std::string_view path) noexcept {
  // Local file header or, for an archive without entries, the end record.
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return TDocumentKind::Archive;
  // The name outranks markup here: a file called .docx without a zip signature still goes to the
  // archive reader, not to the HTML or plain text one.
  if (EndsWithNoCase(path, ".docx") || EndsWithNoCase(path, ".odt")) return TDocumentKind::Archive;
  std::string_view markup = head;
  if (markup.starts_with("\xEF\xBB\xBF")) markup.remove_prefix(3);
  // A head of nothing but white space gives npos, which min turns into the whole size, so the view
  // becomes empty.
  markup.remove_prefix(std::min(markup.size(), markup.find_first_not_of(" \t\r\n\f")));
  if (StartsWithNoCase(markup, "<!doctype html") || StartsWithNoCase(markup, "<html")) return TDocumentKind::Html;
  for (const std::string_view extension : {".html", ".htm", ".xhtml"})
    if (EndsWithNoCase(path, extension)) return TDocumentKind::Html;
  return TDocumentKind::PlainText;
}

std::u16string DocumentText(TDocumentKind kind, std::string_view bytes) {
  switch (kind) {
    case TDocumentKind::Archive:
      return ArchiveText(bytes);
    case TDocumentKind::Html:
      return HtmlText(bytes);
    case TDocumentKind::PlainText:
      break;
  }
  return DecodeDocument(bytes);
}

int ReadFileBlocks(int fd, const std::function<void(std::string_view)>& consume) {
  // Large reads save system calls; the block is reused while still in the cache.
  constexpr std::size_t Block = std::size_t{1} << 18;
  const auto block = std::make_unique_for_overwrite<char[]>(Block);
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), Block);
    if (got == 0) return 0;
    if (got < 0) {
      // A signal arrived before anything was read: nothing is lost, so the read is simply tried
      // again.
      if (errno == EINTR) continue;
      return errno;
    }
    // The next read overwrites this block, so consume must copy whatever it wants to keep.
    consume(std::string_view(block.get(), static_cast<std::size_t>(got)));
  }
}

std::u16string ReadDocumentFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EDocumentError(std::strerror(errno));
  // Closes the file on every way out, exceptions from the reading and the decoding included.
  const struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closer{fd};
  std::string bytes;
  // Held whole: sized once where the file tells its size, not regrown by copying.
  if (struct stat info; ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  if (const int error = ReadFileBlocks(fd, [&](std::string_view block) { bytes.append(block); }))
    throw EDocumentError(std::strerror(error));
  return DocumentText(DocumentKindOf(std::string_view(bytes).substr(0, DocumentHeadSize), path), bytes);
}

}  // namespace qor
