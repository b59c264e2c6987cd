// GetFileVersion: Linux executables carry no version resource, so the build
// puts the four version numbers into an ELF note (owner "Citemesh", type 1,
// four 16-bit numbers) and this reads them back from the file. The file is
// untrusted input: every offset and size is checked against the file before
// it is used, and anything unexpected gives "".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QorUtils.h"

namespace qor {
namespace {

constexpr std::string_view kNoteOwner{"Citemesh\0", 9};
constexpr std::uint32_t kNoteType = 1;
constexpr std::uint32_t kNoteDescSize = 8;

constexpr std::uint32_t kSectionTypeNote = 7;  // SHT_NOTE
constexpr std::uint32_t kSegmentTypeNote = 4;  // PT_NOTE

// Our note is a few dozen bytes; a note block larger than this is not worth
// reading, and the budget keeps a corrupt header table from making us read a
// large file many times over.
constexpr std::uint64_t kMaxNoteBlock = 1u << 20;
constexpr std::uint64_t kNoteReadBudget = 16u << 20;

// Reads ranges of a regular file and refuses any range that is not inside it.
class FileSource {
 public:
  explicit FileSource(const std::string& path) {
    // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~FileSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  std::uint64_t Size() const noexcept { return size_; }

  bool Read(std::uint64_t offset, std::uint64_t count, unsigned char* out) const {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    while (count > 0) {
      const ssize_t got = ::pread(fd_, out, static_cast<std::size_t>(count),
                                  static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // the file shrank under us, or an I/O error
      out += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Fields of the file in its own byte order.
class Decoder {
 public:
  explicit Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

  std::uint64_t Get(const unsigned char* p, int bytes) const noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const int index = bigEndian_ ? i : bytes - 1 - i;
      value = (value << 8) | p[index];
    }
    return value;
  }
  std::uint16_t U16(const unsigned char* p) const noexcept {
    return static_cast<std::uint16_t>(Get(p, 2));
  }
  std::uint32_t U32(const unsigned char* p) const noexcept {
    return static_cast<std::uint32_t>(Get(p, 4));
  }

 private:
  bool bigEndian_;
};

// Where one header table (sections or program segments) is described in the
// ELF header, and where its entries keep their fields.
struct TableLayout {
  int offField, entSizeField, numField;  // in the ELF header
  int entryMin, typeField, alignField, offsetField, sizeField;  // in an entry
  std::uint32_t noteType;  // the entry type that holds notes
};

// Where the fields we need sit in the 32- and 64-bit layouts.
struct Layout {
  int headerSize;
  int addressBytes;  // Elf32_Off / Elf64_Off
  TableLayout sections, segments;
};

constexpr Layout kLayout32{52, 4, {32, 46, 48, 40, 4, 32, 16, 20, kSectionTypeNote},
                           {28, 42, 44, 32, 0, 28, 4, 16, kSegmentTypeNote}};
constexpr Layout kLayout64{64, 8, {40, 58, 60, 64, 4, 48, 24, 32, kSectionTypeNote},
                           {32, 54, 56, 56, 0, 48, 8, 32, kSegmentTypeNote}};

constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) noexcept {
  return (value + align - 1) / align * align;
}

std::string FormatVersion(const Decoder& decode, const unsigned char* desc) {
  std::string version;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) version += '.';
    version += std::to_string(decode.U16(desc + 2 * i));
  }
  return version;
}

// Walks the notes of one SHT_NOTE section or PT_NOTE segment.
std::string FindInNoteBlock(const Decoder& decode, const std::vector<unsigned char>& block,
                            std::uint64_t align) {
  const std::uint64_t size = block.size();
  std::uint64_t pos = 0;
  while (size - pos >= 12) {
    const unsigned char* header = block.data() + pos;
    const std::uint64_t nameSize = decode.U32(header);
    const std::uint64_t descSize = decode.U32(header + 4);
    const std::uint32_t type = decode.U32(header + 8);
    // Name and descriptor each start on the block's alignment (pos is aligned).
    // At most 2^33 + 24 each: no overflow in 64 bits.
    const std::uint64_t nameStart = pos + 12;
    const std::uint64_t descStart = pos + AlignUp(12 + nameSize, align);
    const std::uint64_t next = descStart + AlignUp(descSize, align);
    if (descStart > size || descSize > size - descStart) return {};
    if (type == kNoteType && descSize == kNoteDescSize && nameSize == kNoteOwner.size() &&
        std::memcmp(block.data() + nameStart, kNoteOwner.data(), kNoteOwner.size()) == 0) {
      return FormatVersion(decode, block.data() + descStart);
    }
    if (next >= size) break;
    pos = next;
  }
  return {};
}

template <class Source>
std::string ScanTable(const Source& source, const Decoder& decode, const unsigned char* header, int addressBytes,
                      const TableLayout& table, std::uint64_t& budget) {
  const std::uint64_t tableOffset = decode.Get(header + table.offField, addressBytes);
  const std::uint64_t entrySize = decode.U16(header + table.entSizeField);
  const std::uint64_t count = decode.U16(header + table.numField);
  if (count == 0 || tableOffset == 0) return {};
  // count <= 65535 and entrySize <= 4096: the products below cannot overflow.
  if (entrySize < static_cast<std::uint64_t>(table.entryMin) || entrySize > 4096) return {};
  // A table that does not fit in the file is corrupt as a whole.
  if (tableOffset > source.Size() || count * entrySize > source.Size() - tableOffset) return {};
  std::vector<unsigned char> entry(entrySize);
  std::vector<unsigned char> block;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!source.Read(tableOffset + i * entrySize, entrySize, entry.data())) return {};
    if (decode.U32(entry.data() + table.typeField) != table.noteType) continue;
    const std::uint64_t offset = decode.Get(entry.data() + table.offsetField, addressBytes);
    const std::uint64_t size = decode.Get(entry.data() + table.sizeField, addressBytes);
    const std::uint64_t alignment = decode.Get(entry.data() + table.alignField, addressBytes);
    if (size == 0 || size > kMaxNoteBlock || size > budget) continue;
    block.resize(static_cast<std::size_t>(size));
    if (!source.Read(offset, size, block.data())) continue;
    budget -= size;
    // Notes are 4-aligned, except that 64-bit files may use 8 (as .note.gnu.property does).
    std::string version = FindInNoteBlock(decode, block, alignment == 8 ? 8 : 4);
    if (!version.empty()) return version;
  }
  return {};
}

template <class Source>
std::string FindVersionNote(const Source& source) {
  std::array<unsigned char, 64> header{};
  if (!source.Read(0, 16, header.data())) return {};
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return {};
  const unsigned char fileClass = header[4], byteOrder = header[5], identVersion = header[6];
  if ((fileClass != 1 && fileClass != 2) || (byteOrder != 1 && byteOrder != 2) ||
      identVersion != 1)
    return {};
  const Layout& layout = fileClass == 1 ? kLayout32 : kLayout64;
  const Decoder decode(byteOrder == 2);
  if (!source.Read(0, static_cast<std::uint64_t>(layout.headerSize), header.data())) return {};
  const unsigned char* h = header.data();

  std::uint64_t budget = kNoteReadBudget;
  // Sections first: the linker always keeps our section; some files have no PT_NOTE.
  std::string version = ScanTable(source, decode, h, layout.addressBytes, layout.sections, budget);
  if (!version.empty()) return version;
  // A file stripped of its section headers still has its program headers.
  return ScanTable(source, decode, h, layout.addressBytes, layout.segments, budget);
}

}  // namespace

std::string GetFileVersion(const std::string& path) {
  try {
    const FileSource source(path);
    if (!source.IsOpen()) return {};
    return FindVersionNote(source);
  } catch (...) {
    // Like every shared utility it falls back silently (here: out of memory).
    return {};
  }
}

}  // namespace qor
