#pragma once

// A zip archive held in memory (a .docx or an .odt file), read through
// libzip with a budget: the entries read may unpack to a bounded number of
// bytes in all, so a zip bomb or an entry claiming gigabytes ends in an
// error, not in exhausted memory or time.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct zip;

namespace qor {

class TZipArchive {
 public:
  // bytes must outlive the archive. Throws EDocumentError when they are no
  // zip archive or a damaged one.
  explicit TZipArchive(std::string_view bytes);
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  bool Has(const std::string& name) const;

  // Hands the entry's unpacked bytes to take, piece by piece. Throws
  // EDocumentError when the entry is missing or damaged, or when it would
  // take the archive past what it may unpack in all.
  void Read(const std::string& name, const std::function<void(std::string_view)>& take);

 private:
  // What an archive of this size may unpack to in all: a hundred times its
  // size, at least 64 MiB and at most 1 GiB. Real documents stay far below
  // (text compresses some ten times); a bomb runs into it at once.
  static std::size_t UnpackLimit(std::size_t archiveSize) noexcept;

  struct zip* Zip_ = nullptr;
  std::size_t Left_;  // bytes the archive may still unpack to
  std::size_t Limit_;
};

}  // namespace qor
