#pragma once

// Reading the document citemesh-check is given, from a file or standard
// input: UTF-8 as it stands, other encodings decoded to UTF-16. A Word,
// OpenDocument or HTML document (by its content first, DocumentReading.h)
// is read whole and its text checked instead.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "U_Citemesh.h"

namespace citemesh::cli {

// The file cannot be opened or read; what() is the message for the user.
class EReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TInput {
 public:
  // path "-" is standard input; name is how messages show the input. A
  // large UTF-8 file is read by two threads, half each, unless readAside
  // is false. Throws EReadError, and EDocumentError and EDecodeError for a
  // document that cannot be read as text.
  TInput(const std::string& path, std::string name, bool readAside);
  ~TInput();
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  // Checks the document. A bad encoding anywhere in the input is reported
  // (EDecodeError or utf8::EInvalidUtf8) before an unpaired surrogate
  // (ESurrogateError), as when the whole input is decoded first.
  TCheckResult Check(const TKeyCollation& collation, const TCheckOptions& options, bool findable);

  // Asked before Check: input that cannot be read twice (a pipe) is then
  // kept in memory as it is read.
  void KeepForRereading() noexcept { Keep_ = !Seekable_; }

  // Decodes the whole document once more, from its start, a slice at a
  // time. Throws EReadError when a file changed since it was checked.
  void Reread(const std::function<void(std::u16string_view)>& take);

  // The size of a regular file (of a document's text), else 0.
  std::size_t SizeHint() const noexcept;

 private:
  template <class F>
  void ReadBlocks(F&& consume);

  int Fd_;
  bool Owned_;
  bool Seekable_;
  bool ReadAside_;
  bool Keep_ = false;
  std::string Head_;        // bytes read from a pipe to tell the document's kind, not yet consumed
  std::u16string Document_;  // the text of a document that is no plain text
  bool IsDocument_ = false;
  bool Utf8_ = true;  // plain text without a UTF-16 or UTF-32 byte-order mark
  std::string Name_;
  std::string Kept_;  // the bytes of an input that cannot be read twice
  std::size_t BytesRead_ = 0;
};

}  // namespace citemesh::cli
