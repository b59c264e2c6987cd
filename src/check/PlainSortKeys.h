#pragma once

// Sort keys without ICU's sort-key writer, for collators that allow it: each
// character's collation elements are asked of ICU once and kept, which makes
// the sort keys of a million short keys several times cheaper. Internal to
// the check: a key list uses it for large lists, and tests compare it with
// ICU's own sort keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "KeyCollation.h"
#include "PodBuffer.h"

struct UCollator;

namespace citemesh {

namespace plainkeys {

// Which BMP units may take other weights next to some neighbours: the first
// units of contractions ("ch" in Czech) and of prefix contexts ("l" before
// the middle dot), with the units that may follow them, and units that are
// otherwise bound to their context.
struct TContexts {
  enum TKind : std::uint8_t { Free, Starter, Bound };
  std::vector<std::uint8_t> Kind;    // per BMP unit
  std::vector<std::uint32_t> Pairs;  // sorted: starter << 16 | a unit that may follow it in either
  // Whether the weights of the starter, or of next, may change when next
  // comes after it.
  bool Contracts(char16_t starter, char16_t next) const;
  // Whether they may change when some ASCII unit comes after it: if not,
  // a key of ASCII alone takes the weights the starter has alone.
  bool ContractsBeforeAscii(char16_t starter) const;
};

// What a collator's contractions and prefix contexts make of the units.
TContexts LearnContexts(const UCollator* collator);

}  // namespace plainkeys

// Reads back the text of a key from the sixteen bytes TPlainKeyBuilder's
// ShortAscii made of it: a list need not keep the texts of such keys. Such
// a key's bytes are its units' primary bytes, one after the other, and then
// lower levels that depend only on how many units there were; a reader is
// made only where every unit's primary bytes read back one way.
class TShortAsciiReader {
 public:
  // Writes the key's units to out and the byte each ends before to ends,
  // both with room for sixteen, and returns how many units there are.
  // prefix must be one ShortAscii made, with the weights of the builder
  // that made this reader. Given units, the first units of out and ends
  // are taken as read already: keys in order mostly share their first.
  // The units are ASCII: out may take them as bytes (char) or UTF-16.
  template <class TUnit>
  std::size_t Read(const std::uint64_t (&prefix)[2], TUnit* out, std::uint8_t* ends,
                   std::size_t units = 0) const noexcept;

 private:
  friend class TPlainKeyBuilder;
  // A tree of the units' primary bytes, from node 0: each entry is a unit
  // | Leaf, or the next node, or 0 where no unit's bytes go.
  static constexpr std::uint16_t Leaf = 0x8000;
  std::vector<std::array<std::uint16_t, 256>> Nodes_;
};

// A key's sort key is laid out as ICU lays out its own: the primary weights
// of its characters, 01, the secondary ones, 01, the tertiary ones, 00, each
// weight without its trailing zero bytes, and runs of the common secondary
// and tertiary weight shortened to a byte or so the way ICU does it (which
// keeps most short keys within sixteen bytes). Byte order is collation order
// and equal bytes mean equal keys. Characters whose weights could depend on
// their neighbours, or do not fit that layout, are refused.
class TPlainKeyBuilder {
 public:
  // collation must allow plain keys and outlive the builder.
  explicit TPlainKeyBuilder(const TKeyCollation& collation);

  // Appends key's sort key and returns true, or returns false and leaves
  // out as it was when a character of key is refused.
  bool Append(std::u16string_view key, TPodBuffer<std::uint8_t>& out);

  // The sort key Append would give a key of ASCII units learnt already,
  // when it takes sixteen bytes or fewer: its bytes as two big-endian
  // numbers, zero-padded. False, with prefix as it was, for any other key.
  // Most keys of a large list are such keys: made in a few bytes on the
  // stack, they skip the key buffer and the copying of its first bytes.
  bool ShortAscii(std::u16string_view key, std::uint64_t (&prefix)[2]) const noexcept;
  // The same for a key given as bytes, each a unit below U+0100: a list
  // whose texts are kept so need not widen them first.
  bool ShortAscii(std::string_view key, std::uint64_t (&prefix)[2]) const noexcept;

  // Learns every ASCII unit now: ShortAscii then takes every key of them
  // that it can, and no unit it meets later changes what AsciiReader says.
  void LearnAscii();
  // A reader of ShortAscii's keys, or none where two of them could not be
  // told apart by their primary bytes alone.
  std::shared_ptr<const TShortAsciiReader> AsciiReader() const;

 private:
  // One character's weights: NP primary bytes, NS secondary and NT tertiary
  // weights (the tertiary ones above the common weight moved up by 0xC000,
  // as ICU does, to make room for runs of the common one).
  struct TCharWeights {
    std::uint8_t NP, NS, NT;
    bool Plain;  // one secondary and one tertiary weight, both common
    std::uint8_t Primary[16];
    std::uint16_t Secondary[4];
    std::uint16_t Tertiary[4];
  };
  static constexpr std::uint32_t Unknown = 0;
  static constexpr std::uint32_t Refused = 1;
  // Marks a contraction starter, whose next unit must be looked at.
  static constexpr std::uint32_t StarterBit = std::uint32_t{1} << 31;

  std::uint32_t Learn(char16_t unit);
  // Append for a key of ASCII units whose weights are all in Ascii_; false,
  // with out as it was, for any other.
  bool AppendAscii(std::u16string_view key, TPodBuffer<std::uint8_t>& out);
  // Writes such a key's sort key at p, which has AsciiRoom of its length,
  // and returns where it ends; nullptr, for any other key. A run of commons
  // on each level takes at most a byte for each unit.
  template <class TUnit>
  std::uint8_t* WriteAscii(std::basic_string_view<TUnit> key, std::uint8_t* p) const noexcept;
  template <class TUnit>
  bool ShortAsciiOf(std::basic_string_view<TUnit> key, std::uint64_t (&prefix)[2]) const noexcept;
  static constexpr std::size_t AsciiRoom(std::size_t units) noexcept { return 6 * units + 3; }

  const UCollator* Collator_;
  const plainkeys::TContexts* Contexts_;
  std::vector<std::uint32_t> Index_;  // per BMP unit: Unknown, Refused, or 2 + index into Weights_ (| StarterBit)
  std::vector<TCharWeights> Weights_;
  TPodBuffer<std::uint32_t> Chars_;  // the key being built, as indices into Weights_
  // The ASCII units most keys are made of, once learnt, when free of context
  // and weighed by one to four primary bytes with common secondary and
  // tertiary weights: those bytes (as they lie in memory), their number << 32
  // and AsciiKnown; 0 for any other unit. Keys of such units alone need no
  // other table.
  static constexpr std::uint64_t AsciiKnown = std::uint64_t{1} << 40;
  std::uint64_t Ascii_[128] = {};
};

}  // namespace citemesh
