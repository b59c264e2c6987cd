// Counting keys with and without hashing them: arbitrary bytes choose keys
// from a small set (so that they repeat), their counts, from how many texts
// a counter may stop hashing, whether a second counter counts the later
// keys and is joined to the first, as the halves of a large file are, and
// whether keys that fit in bytes come as bytes too. The
// list ordered from the counters must hold the keys a plain map ordered by
// the collator holds, with the same counts and first-met spellings, and
// every index a counter gave must find its key's group.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "U_Citemesh.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "fuzz_key_counter: %s\n", what);
  std::abort();
}

const citemesh::TKeyCollation& Collation() {
  static const citemesh::TKeyCollation collation("en_US");
  return collation;
}

// A byte's key: spellings that repeat, that differ only in case or that
// collate equal, long and short.
std::u16string KeyOf(std::uint8_t b) {
  static const char16_t* const stems[] = {u"[", u"[Smith ", u"[e\u0301", u"[\u00E9", u"[E", u"[Proceedings of the Conference on Things "};
  return stems[b % 6] + citemesh::FormatDecimal(b / 6) + u"]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t appendFrom = data[0] % 64 + 1;
  const bool halves = (data[1] & 1) != 0;
  // Whether every other key whose units fit in a byte comes as bytes, as
  // keys read from UTF-8 do.
  const bool bytesToo = (data[1] & 2) != 0;
  struct TLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const { return Collation().Compare(a, b) < 0; }
  };
  std::map<std::u16string, std::pair<std::u16string, std::int64_t>, TLess> expected;
  citemesh::TKeyCounter counters[2] = {citemesh::TKeyCounter(32, appendFrom), citemesh::TKeyCounter(32, appendFrom)};
  std::vector<std::pair<int, std::uint32_t>> texts;  // counter, index
  std::vector<std::u16string> keys;
  for (std::size_t at = 2; at < size; ++at) {
    // A byte with the top bit set adds its key a hundred times at once.
    const std::int64_t count = (data[at] & 0x80) != 0 ? 100 : 1;
    const std::u16string key = KeyOf(data[at] & 0x7F);
    const int which = halves && at >= 2 + (size - 2) / 2 ? 1 : 0;
    auto [it, added] = expected.try_emplace(key, key, 0);
    it->second.second += count;
    if (bytesToo && at % 2 == 1 && std::ranges::all_of(key, [](char16_t u) { return u < 0x100; })) {
      const std::string bytes(key.begin(), key.end());
      texts.emplace_back(which, counters[which].AddNarrow(bytes, citemesh::TKeyCounter::HashNarrow(bytes), count));
    } else {
      texts.emplace_back(which, counters[which].Add(key, citemesh::TKeyCounter::Hash(key), count));
    }
    keys.push_back(key);
  }
  const std::uint32_t base = static_cast<std::uint32_t>(counters[0].Distinct());
  if (halves) counters[0].Append(std::move(counters[1]));
  const citemesh::KeyCountList list(std::move(counters[0]), Collation(), true);

  if (list.Count() != expected.size()) Mismatch("a different number of keys");
  std::size_t i = 0;
  for (const auto& [unused, group] : expected) {
    if (list.Key(i) != group.first) Mismatch("a key out of order or not as first met");
    if (list.Occurrences(i) != group.second) Mismatch("a different count");
    ++i;
  }
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::size_t group = list.GroupOf(texts[k].second + (texts[k].first == 1 ? base : 0));
    if (group >= list.Count() || Collation().Compare(list.Key(group), keys[k]) != 0) Mismatch("an index finds another key");
  }
  return 0;
}
