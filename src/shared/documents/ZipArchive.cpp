/*
 * Opens a zip archive from memory through libzip and unpacks its entries in blocks that go to a
 * callback. The constructor derives the budget Left_ from the archive's size, and Read lowers it
 * with every block, over all entries together, so reading an entry twice counts twice. A libzip
 * failure and a spent budget both end in EDocumentError.
 */
#include "ZipArchive.h"

#include <algorithm>
#include <memory>
#include <string>

#include "DocumentError.h"
#include "SystemLibraries.h"

namespace qor {

namespace {

std::string Mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::size_t TZipArchive::UnpackLimit(std::size_t archiveSize) noexcept {
  constexpr std::size_t Least = std::size_t{64} << 20;
  constexpr std::size_t Most = std::size_t{1} << 30;
  // Comparing with Most / 100 first keeps the product from overflowing. An archive of 300,000
  // bytes gets 30,000,000, raised to 64 MiB; one of 2,000,000 bytes gets 200,000,000.
  return archiveSize > Most / 100 ? Most : std::clamp(archiveSize * 100, Least, Most);
}

// Limit_ copies Left_, which works because Left_ is declared before it.
TZipArchive::TZipArchive(std::string_view bytes) : Left_(UnpackLimit(bytes.size())), Limit_(Left_) {
  zip_error_t error;
  Libzip().ErrorInit(&error);
  zip_source_t* source = Libzip().SourceBufferCreate(bytes.data(), bytes.size(), 0, &error);
  if (source != nullptr) {
    Zip_ = Libzip().OpenFromSource(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // An opened archive owns its source; after a failed open it is still ours to free.
    if (Zip_ == nullptr) Libzip().SourceFree(source);
  }
  if (Zip_ == nullptr) {
    // Copied before ErrorFini, which may free the text.
    const std::string why = Libzip().ErrorString(&error);
    Libzip().ErrorFini(&error);
    throw EDocumentError("not a readable zip archive (" + why + ")");
  }
  Libzip().ErrorFini(&error);
}

TZipArchive::~TZipArchive() {
  if (Zip_ != nullptr) Libzip().Discard(Zip_);
}

bool TZipArchive::Has(const std::string& name) const { return Libzip().NameLocate(Zip_, name.c_str(), 0) >= 0; }

void TZipArchive::Read(const std::string& name, const std::function<void(std::string_view)>& take) {
  const zip_int64_t index = Libzip().NameLocate(Zip_, name.c_str(), 0);
  if (index < 0) throw EDocumentError("the archive holds no " + name);
  zip_stat_t stat;
  Libzip().StatInit(&stat);
  if (Libzip().StatIndex(Zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    throw EDocumentError(name + " is damaged (" + Libzip().String(Zip_) + ")");
  }
  // What the entry says it holds is checked before a byte is unpacked; what
  // it really holds is counted as it comes, since the sizes may lie.
  auto tooLarge = [&] {
    return EDocumentError(name + " unpacks to more than the " + Mebibytes(Limit_) +
                          " this archive may hold; it is damaged or made to exhaust memory");
  };
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > Left_) throw tooLarge();

  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(Libzip().FopenIndex(Zip_, static_cast<zip_uint64_t>(index), 0),
                                                               Libzip().Fclose);
  if (!file) throw EDocumentError(name + " cannot be unpacked (" + Libzip().String(Zip_) + ")");
  constexpr std::size_t Block = std::size_t{1} << 16;
  const auto buffer = std::make_unique_for_overwrite<char[]>(Block);
  for (;;) {
    const zip_int64_t got = Libzip().Fread(file.get(), buffer.get(), Block);
    if (got < 0) throw EDocumentError(name + " is damaged (" + Libzip().FileString(file.get()) + ")");
    if (got == 0) return;
    const auto size = static_cast<std::size_t>(got);
    // Checked before the subtraction, because Left_ is unsigned and would wrap.
    if (size > Left_) throw tooLarge();
    Left_ -= size;
    // The next round overwrites the buffer, so take must copy what it keeps. It may already have
    // had pieces when a later block turns out damaged.
    take(std::string_view(buffer.get(), size));
  }
}

}  // namespace qor
