// GetFileVersion over real executables and crafted ELF images, and
// MajorMinorVersion over version strings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "QorUtils.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the fixtures of one test program run.
const fs::path& FixtureDir() {
  // Made on first use and kept for the run. The process id in the name keeps test programs that
  // run side by side out of each other's files.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("citemesh-fileversion-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

class RemoveFixtures : public testing::Environment {
 public:
  // Runs once after the last test. The error_code form of remove_all reports a folder that cannot
  // be removed without throwing, and the result is dropped, so that does not fail the run.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(FixtureDir(), ignored);
  }
};
// Initialised before main(), which registers the clean-up without needing code there. GoogleTest
// owns the object and deletes it.
[[maybe_unused]] testing::Environment* const kRemoveFixtures =
    testing::AddGlobalTestEnvironment(new RemoveFixtures);

// An existing fixture of that name is overwritten, which the truncation and damage loops rely on.
// The stream closes on return, so the bytes are in the file before the caller reads them.
fs::path WriteFixture(const std::string& name, const std::string& bytes) {
  const fs::path path = FixtureDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One ELF note as Build() writes it. desc goes out byte for byte, so numbers in it must already be
// in the image's byte order, as Version() makes them.
struct Note {
  std::string owner;  // without the terminating NUL, which the encoder adds
  std::uint32_t type = 1;
  std::vector<std::uint8_t> desc;
  bool ownerNul = true;
};

// Builds a small ELF file: header, optional program header table, one block
// of notes, and optional section headers (a null section and the note
// section) at the very end, as linkers lay them out.
class ElfImage {
 public:
  bool is64 = true;
  bool bigEndian = false;
  bool withSections = true;
  bool withSegment = false;
  // Name and descriptor are padded to a multiple of this. It must not be zero, since Build()
  // divides by it, and should divide 8, the boundary the note block starts on.
  std::uint64_t align = 4;
  std::vector<Note> notes;

  // Offsets of interesting fields, known after Build().
  std::size_t noteBlockOffset = 0;
  std::size_t noteSectionHeader = 0;
  std::size_t shOffField() const { return is64 ? 40 : 32; }
  std::size_t shEntSizeField() const { return is64 ? 58 : 46; }
  std::size_t shNumField() const { return is64 ? 60 : 48; }
  std::size_t secOffsetField() const { return is64 ? 24 : 16; }
  std::size_t secSizeField() const { return is64 ? 32 : 20; }
  int addressBytes() const { return is64 ? 8 : 4; }

  std::vector<std::uint8_t> Version(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                    std::uint16_t d) const {
    std::vector<std::uint8_t> out(8);
    const std::uint16_t parts[4] = {a, b, c, d};
    for (std::size_t i = 0; i < 4; ++i) Put(out, 2 * i, parts[i], 2);
    return out;
  }

  // Writes the low bytes of value at the given offset and grows the buffer if needed. For 0x0102
  // in two bytes the shifts are 8, 0 when big-endian, giving 01 02, and 0, 8 otherwise, giving 02
  // 01.
  void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes) const {
    if (out.size() < at + bytes) out.resize(at + bytes);
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      out[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }

  // Lays the parts out in order and fills in offsets once they are known. A default 64-bit image
  // with one Citemesh note has its header in bytes 0 to 63, the note in 64 to 95 and two section
  // headers of 64 bytes from 96, 224 bytes in all.
  std::string Build() {
    std::vector<std::uint8_t> out;
    const std::size_t headerSize = is64 ? 64 : 52;
    const std::size_t phEntSize = is64 ? 56 : 32;
    const std::size_t shEntSize = is64 ? 64 : 40;
    out.resize(headerSize);
    out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F';
    out[4] = is64 ? 2 : 1;
    out[5] = bigEndian ? 2 : 1;
    out[6] = 1;
    Put(out, 16, 2, 2);                    // ET_EXEC
    Put(out, 18, is64 ? 62 : 3, 2);        // x86-64 or i386
    Put(out, 20, 1, 4);                    // e_version
    Put(out, is64 ? 52 : 40, headerSize, 2);  // e_ehsize

    const std::size_t phOff = out.size();
    if (withSegment) out.resize(phOff + phEntSize);

    while (out.size() % 8) out.push_back(0);
    noteBlockOffset = out.size();
    for (const Note& note : notes) {
      // The size counts the NUL but not the padding: Citemesh gives 9. The 12 bytes of sizes and
      // type plus 9 are padded to 24, and the 8-byte descriptor ends the note at 32.
      const std::size_t nameSize = note.owner.size() + (note.ownerNul ? 1 : 0);
      const std::size_t at = out.size();
      Put(out, at, nameSize, 4);
      Put(out, at + 4, note.desc.size(), 4);
      Put(out, at + 8, note.type, 4);
      out.insert(out.end(), note.owner.begin(), note.owner.end());
      if (note.ownerNul) out.push_back(0);
      while (out.size() % align) out.push_back(0);
      out.insert(out.end(), note.desc.begin(), note.desc.end());
      while (out.size() % align) out.push_back(0);
    }
    const std::size_t noteBlockSize = out.size() - noteBlockOffset;

    if (withSegment) {
      Put(out, is64 ? 32 : 28, phOff, addressBytes());  // e_phoff
      Put(out, is64 ? 54 : 42, phEntSize, 2);
      Put(out, is64 ? 56 : 44, 1, 2);
      Put(out, phOff, 4, 4);  // PT_NOTE
      Put(out, phOff + (is64 ? 8 : 4), noteBlockOffset, addressBytes());
      Put(out, phOff + (is64 ? 32 : 16), noteBlockSize, addressBytes());
      Put(out, phOff + (is64 ? 48 : 28), align, addressBytes());
    }
    if (withSections) {
      while (out.size() % 8) out.push_back(0);
      const std::size_t shOff = out.size();
      out.resize(shOff + 2 * shEntSize);  // the null section, then ours
      Put(out, shOffField(), shOff, addressBytes());
      Put(out, shEntSizeField(), shEntSize, 2);
      Put(out, shNumField(), 2, 2);
      noteSectionHeader = shOff + shEntSize;
      Put(out, noteSectionHeader + 4, 7, 4);  // SHT_NOTE
      Put(out, noteSectionHeader + secOffsetField(), noteBlockOffset, addressBytes());
      Put(out, noteSectionHeader + secSizeField(), noteBlockSize, addressBytes());
      Put(out, noteSectionHeader + (is64 ? 48 : 32), align, addressBytes());
    }
    return std::string(out.begin(), out.end());
  }

  // Overwrites a field of an already built image, in the image's byte order.
  void Patch(std::string& bytes, std::size_t at, std::uint64_t value, int width) const {
    // Works on a copy, as Put() takes a byte vector. A field past the end would lengthen the
    // image, and width must be the field's own width in this ELF class.
    std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    Put(raw, at, value, width);
    bytes.assign(raw.begin(), raw.end());
  }
};

// The plain valid image that many cases start from and then change. The byte order is set before
// Version() is called, because that encodes with it.
ElfImage Ours(bool is64 = true, bool bigEndian = false) {
  ElfImage elf;
  elf.is64 = is64;
  elf.bigEndian = bigEndian;
  elf.notes.push_back({"Citemesh", 1, elf.Version(1, 0, 1, 2)});
  return elf;
}

Note BuildId() { return {"GNU", 3, std::vector<std::uint8_t>(20, 0xAB)}; }

struct ImageCase {
  std::string name;
  std::function<std::string()> make;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const ImageCase& c) { return os << c.name; }

std::vector<ImageCase> ImageCases() {
  std::vector<ImageCase> cases;
  const auto add = [&](std::string name, std::function<std::string()> make, std::string expected) {
    cases.push_back({std::move(name), std::move(make), std::move(expected)});
  };

  // Both classes and both byte orders.
  add("Elf64LittleEndian", [] { return Ours(true, false).Build(); }, "1.0.1.2");
  add("Elf32LittleEndian", [] { return Ours(false, false).Build(); }, "1.0.1.2");
  add("Elf64BigEndian", [] { return Ours(true, true).Build(); }, "1.0.1.2");
  add("Elf32BigEndian", [] { return Ours(false, true).Build(); }, "1.0.1.2");
  add("OnlyInProgramHeaders", [] {
    ElfImage e = Ours();
    e.withSections = false;
    e.withSegment = true;
    return e.Build();
  }, "1.0.1.2");
  // Inserting at the front twice puts the type 1 note first, then the build id, then ours, so the
  // reader has to step over two notes of different lengths.
  add("AfterOtherNotes", [] {
    ElfImage e = Ours();
    e.notes.insert(e.notes.begin(), BuildId());
    e.notes.insert(e.notes.begin(), Note{"GNU", 1, std::vector<std::uint8_t>(16, 0)});
    return e.Build();
  }, "1.0.1.2");
  // The first note is 16 + 12 = 28 bytes, padded to 32. A reader that rounds to 4 would look for
  // the next note at 28 and miss ours.
  add("EightByteAlignedNotes", [] {
    ElfImage e = Ours();
    e.align = 8;
    e.notes.insert(e.notes.begin(), Note{"GNU", 5, std::vector<std::uint8_t>(12, 1)});
    return e.Build();
  }, "1.0.1.2");
  add("PartsOf65535", [] {
    ElfImage e;
    e.notes.push_back({"Citemesh", 1, e.Version(65535, 0, 65535, 1)});
    return e.Build();
  }, "65535.0.65535.1");
  add("AllPartsMaximal", [] {
    ElfImage e;
    e.bigEndian = true;
    e.notes.push_back({"Citemesh", 1, e.Version(65535, 65535, 65535, 65535)});
    return e.Build();
  }, "65535.65535.65535.65535");

  // Files that carry no note of ours.
  add("OnlyForeignNotes", [] {
    ElfImage e;
    e.notes.push_back(BuildId());
    return e.Build();
  }, "");
  add("NoNotesAtAll", [] { return ElfImage{}.Build(); }, "");
  add("OtherOwner", [] {
    ElfImage e;
    e.notes.push_back({"Citemesx", 1, e.Version(1, 0, 1, 2)});
    return e.Build();
  }, "");
  add("OwnerWithoutNul", [] {
    ElfImage e;
    e.notes.push_back({"Citemesh", 1, e.Version(1, 0, 1, 2), false});
    return e.Build();
  }, "");
  add("OtherNoteType", [] {
    ElfImage e;
    e.notes.push_back({"Citemesh", 2, e.Version(1, 0, 1, 2)});
    return e.Build();
  }, "");
  add("ShortDescriptor", [] {
    ElfImage e;
    e.notes.push_back({"Citemesh", 1, {1, 0, 0, 0}});
    return e.Build();
  }, "");
  // The first 8 bytes would make a version, but the descriptor has to be exactly 8 long.
  add("LongDescriptor", [] {
    ElfImage e;
    e.notes.push_back({"Citemesh", 1, std::vector<std::uint8_t>(12, 1)});
    return e.Build();
  }, "");
  // The image has no program headers, so with the section's type changed nothing leads to the
  // note, though its bytes are intact.
  add("NoteOnlyInNonNoteSection", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.noteSectionHeader + 4, 1, 4);  // SHT_PROGBITS
    return bytes;
  }, "");

  // Corrupt sizes and offsets: every one must be refused, not followed.
  add("NameSizeHuge", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    // Rounded up to 4 in 32 bits, 0xFFFFFFFF wraps to 0 and would look like an empty name.
    e.Patch(bytes, e.noteBlockOffset, 0xFFFFFFFF, 4);
    return bytes;
  }, "");
  add("DescriptorSizeHuge", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    // Already a multiple of 4; added to the 24 bytes before the descriptor in 32 bits it wraps to
    // 16, which would seem to fit.
    e.Patch(bytes, e.noteBlockOffset + 4, 0xFFFFFFF8, 4);
    return bytes;
  }, "");
  add("DescriptorRunsPastSection", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.noteSectionHeader + e.secSizeField(), 28, 8);  // cuts the descriptor
    return bytes;
  }, "");
  add("SectionOffsetPastEnd", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.noteSectionHeader + e.secOffsetField(), bytes.size() + 4096, 8);
    return bytes;
  }, "");
  add("SectionOffsetWrapsAround", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    // 2^64 - 9 plus the section's 32 bytes wraps to 23, so a plain check of offset + size against
    // the file's length would pass.
    e.Patch(bytes, e.noteSectionHeader + e.secOffsetField(), ~std::uint64_t{0} - 8, 8);
    return bytes;
  }, "");
  add("SectionSizeHuge", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.noteSectionHeader + e.secSizeField(), ~std::uint64_t{0}, 8);
    return bytes;
  }, "");
  add("Elf32SectionSizeHuge", [] {
    ElfImage e = Ours(false);
    std::string bytes = e.Build();
    e.Patch(bytes, e.noteSectionHeader + e.secSizeField(), 0xFFFFFFFF, 4);
    return bytes;
  }, "");
  add("SectionTableWrapsAround", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    // 2^64 - 17 plus two entries of 64 bytes wraps to 111, inside the 224-byte image.
    e.Patch(bytes, e.shOffField(), ~std::uint64_t{0} - 16, 8);
    return bytes;
  }, "");
  add("SectionTableCountTooLarge", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.shNumField(), 0xFFFF, 2);
    return bytes;
  }, "");
  add("SectionEntriesTooSmall", [] {
    ElfImage e = Ours();
    std::string bytes = e.Build();
    e.Patch(bytes, e.shEntSizeField(), 8, 2);
    return bytes;
  }, "");
  add("UnknownClass", [] {
    std::string bytes = Ours().Build();
    bytes[4] = 3;
    return bytes;
  }, "");
  add("UnknownByteOrder", [] {
    std::string bytes = Ours().Build();
    bytes[5] = 0;
    return bytes;
  }, "");
  add("BadMagic", [] {
    std::string bytes = Ours().Build();
    bytes[1] = 'e';
    return bytes;
  }, "");
  add("IdentificationOnly", [] { return Ours().Build().substr(0, 16); }, "");
  add("EmptyFile", [] { return std::string(); }, "");
  add("TextFile", [] {
    // sizeof less one drops the closing NUL but keeps those inside, which a std::string made from
    // the pointer alone would lose. The owner name occurs in the text, so searching for it is not
    // enough.
    static const char kText[] = "Citemesh 1.0.1.2\nCitemesh\0\0\0\x01\0\0\0\x01\0\x02\0\n";
    return std::string(kText, sizeof kText - 1);
  }, "");
  return cases;
}

class GetFileVersionOfImage : public testing::TestWithParam<ImageCase> {};

TEST_P(GetFileVersionOfImage, GivesTheNotedVersionOrEmpty) {
  const fs::path path = WriteFixture(GetParam().name, GetParam().make());
  EXPECT_EQ(qor::GetFileVersion(path.string()), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Images, GetFileVersionOfImage, testing::ValuesIn(ImageCases()),
                         [](const testing::TestParamInfo<ImageCase>& row) { return row.param.name; });

TEST(GetFileVersion, BuiltExecutablesCarryTheProjectVersion) {
  // The path comes from a build definition. The numbers are written out here, so they have to
  // change with the project's version.
  EXPECT_EQ(qor::GetFileVersion(CITEMESH_CHECK_PATH), "1.0.1.2");
  EXPECT_EQ(qor::MajorMinorVersion(qor::GetFileVersion(CITEMESH_CHECK_PATH)), "1.0");
#ifdef CITEMESH_GUI_PATH
  EXPECT_EQ(qor::GetFileVersion(CITEMESH_GUI_PATH), "1.0.1.2");
#endif
}

TEST(GetFileVersion, BuiltExecutableWithoutSectionHeadersStillFound) {
  // What a section-stripping tool leaves: only the program headers lead to the note.
  std::string bytes = ReadFile(CITEMESH_CHECK_PATH);
  ASSERT_GT(bytes.size(), 64u);
  // The offsets zeroed below are those of the 64-bit header; a 32-bit one has other fields there.
  ASSERT_EQ(bytes[4], 2) << "expected a 64-bit build";
  ASSERT_EQ(bytes[5], 1) << "expected a little-endian build";
  for (std::size_t i = 40; i < 48; ++i) bytes[i] = 0;  // e_shoff
  bytes[60] = bytes[61] = 0;                            // e_shnum
  EXPECT_EQ(qor::GetFileVersion(WriteFixture("stripped-sections", bytes).string()), "1.0.1.2");
}

TEST(GetFileVersion, ExecutableWithoutTheNoteGivesEmpty) {
  // This test program is linked without the version note.
  EXPECT_EQ(qor::GetFileVersion("/proc/self/exe"), "");
}

TEST(GetFileVersion, WhatIsNotARegularFileGivesEmptyWithoutWaiting) {
  const fs::path fifo = FixtureDir() / "fifo";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(qor::GetFileVersion(fifo.string()), "");  // no writer: a plain open would hang
  EXPECT_EQ(qor::GetFileVersion(FixtureDir().string()), "");
  EXPECT_EQ(qor::GetFileVersion("/dev/zero"), "");
  EXPECT_EQ(qor::GetFileVersion((FixtureDir() / "no-such-file").string()), "");
  EXPECT_EQ(qor::GetFileVersion(""), "");
}

// Any prefix of a valid image lacks part of what leads to the note.
TEST(GetFileVersion, EveryTruncationGivesEmpty) {
  // Holds because Build() puts the note's section header last: dropping one byte already cuts it,
  // and these images have no program headers as a second way to the note.
  for (ElfImage image : {Ours(true, false), Ours(false, true)}) {
    const std::string whole = image.Build();
    // Without this check the empty results below could come from an image that was not readable to
    // begin with.
    ASSERT_EQ(qor::GetFileVersion(WriteFixture("whole", whole).string()), "1.0.1.2");
    for (std::size_t size = 0; size < whole.size(); ++size) {
      EXPECT_EQ(qor::GetFileVersion(WriteFixture("truncated", whole.substr(0, size)).string()), "")
          << "truncated to " << size << " bytes of " << whole.size();
    }
  }
}

// Random damage to valid images: never a crash, and either nothing or a
// well-formed version comes back.
TEST(GetFileVersion, DamagedImagesGiveEmptyOrAWellFormedVersion) {
  std::vector<std::string> seeds;
  for (bool is64 : {true, false}) {
    for (bool big : {false, true}) {
      ElfImage e = Ours(is64, big);
      e.withSegment = true;
      e.notes.insert(e.notes.begin(), BuildId());
      seeds.push_back(e.Build());
    }
  }
  const std::regex wellFormed(R"(\d{1,5}\.\d{1,5}\.\d{1,5}\.\d{1,5})");
  // A fixed seed: mt19937 gives the same sequence everywhere, so the round number in a failure
  // message is enough to repeat it.
  std::mt19937 random(20240607);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = seeds[round % seeds.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % bytes.size();
      // Mostly extreme values, which is what breaks bounds arithmetic.
      static constexpr unsigned char kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x08};
      bytes[at] = static_cast<char>(random() % 3 ? kValues[random() % 6] : random() % 256);
    }
    if (round % 7 == 0) bytes.resize(random() % bytes.size());
    const std::string version = qor::GetFileVersion(WriteFixture("damaged", bytes).string());
    if (!version.empty()) {
      // Only the form is checked, as damage may hit the version's own bytes and change its
      // numbers.
      ASSERT_TRUE(std::regex_match(version, wellFormed)) << "round " << round << ": " << version;
    }
  }
}

struct ShortenCase {
  const char* name;
  const char* version;
  const char* expected;
};

class MajorMinorVersionOf : public testing::TestWithParam<ShortenCase> {};

TEST_P(MajorMinorVersionOf, KeepsWhatComesBeforeTheSecondDot) {
  EXPECT_EQ(qor::MajorMinorVersion(GetParam().version), GetParam().expected);
}

// Fewer than two dots leave the text as it is. Dots are counted and the parts are not checked: in
// .5.6 the first dot is at the start, so .5 remains, and two bare dots leave one.
INSTANTIATE_TEST_SUITE_P(
    Versions, MajorMinorVersionOf,
    testing::Values(ShortenCase{"FourParts", "1.0.1.2", "1.0"},
                    ShortenCase{"TwoParts", "1.2", "1.2"},
                    ShortenCase{"OnePart", "7", "7"},
                    ShortenCase{"Empty", "", ""},
                    ShortenCase{"ThreeParts", "3.14.15", "3.14"},
                    ShortenCase{"LargestParts", "65535.65535.65535.65535", "65535.65535"},
                    ShortenCase{"TrailingDot", "1.0.", "1.0"},
                    ShortenCase{"EmptyParts", "..", "."},
                    ShortenCase{"LeadingDot", ".5.6", ".5"}),
    [](const testing::TestParamInfo<ShortenCase>& row) { return row.param.name; });

}  // namespace
