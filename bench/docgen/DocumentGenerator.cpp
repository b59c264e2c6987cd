#include "DocumentGenerator.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace citemesh::bench {

namespace {

// splitmix64: tiny, and identical on every platform and standard library,
// unlike the distributions of <random>.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : State_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (State_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& items) {
    return items[Below(N)];
  }
  std::string_view Word();

 private:
  std::uint64_t State_;
};

constexpr std::array<std::string_view, 74> Words = {
    "the", "of", "and", "a", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on",
    "not", "this", "are", "or", "from", "at", "which", "an", "but", "have", "were", "their", "more", "has",
    "been", "these", "than", "other", "between", "results", "method", "analysis", "model", "data", "effect",
    "study", "evidence", "approach", "theory", "sample", "measure", "significant", "observed", "previous",
    "work", "however", "therefore", "shown", "proposed", "reported", "consistent", "framework",
    "distribution", "estimate", "variance", "network", "structure", "function", "process", "system",
    "experiment", "population", "response", "treatment", "control", "rate", "increase", "decrease"};

// Names, loanwords and symbols: a word in twenty-five is one of these.
constexpr std::array<std::string_view, 22> ForeignWords = {
    "naïve", "café", "façade", "Zürich", "Dvořák", "Łódź", "São Paulo", "Ångström", "résumé", "coöperation",
    "Δx", "λ", "µm", "±", "≈", "→", "10⁻³", "über", "Ελλάδα", "東京", "Москва", "naïveté"};

constexpr std::array<std::string_view, 40> Surnames = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "García", "Miller", "Davis", "Müller", "Schmidt",
    "Novák", "Dvořáková", "Nowak", "Kowalski", "Łukasiewicz", "Ødegaard", "Søren", "Åberg", "Martin",
    "Bernard", "Dubois", "Lefèvre", "Rossi", "Russo", "Ferrari", "Silva", "Santos", "Oliveira", "Ivanov",
    "Иванов", "Петрова", "Tanaka", "Suzuki", "李", "王", "Kim", "Park", "Nguyen", "O'Brien", "van der Berg"};

constexpr std::array<std::string_view, 12> Journals = {
    "Journal of Applied Studies", "Annals of Methodology", "Physical Review Letters", "Nature",
    "Science", "Zeitschrift für Messtechnik", "Acta Scientiarum", "Revue de Statistique Appliquée",
    "Computational Linguistics", "Journal of Field Research", "Bulletin of the Society", "Transactions on Data"};

std::string_view TRandom::Word() { return Chance(4) ? Pick(ForeignWords) : Pick(Words); }

struct TReference {
  std::string Key;
  bool Cited;
  bool Listed;
  bool Duplicated;
};

void AppendNumber(std::string& out, std::size_t n) { out += std::to_string(n); }

std::string AuthorYearKey(TRandom& rnd) {
  std::string key = "[";
  key += rnd.Pick(Surnames);
  const std::size_t form = rnd.Below(10);
  if (form < 2) {
    key += " and ";
    key += rnd.Pick(Surnames);
  } else if (form < 4) {
    key += " et al.";
  }
  key += ' ';
  AppendNumber(key, 1950 + rnd.Below(75));
  return key;
}

std::vector<TReference> MakeReferences(std::size_t count, TRandom& rnd) {
  std::vector<TReference> refs;
  refs.reserve(count);
  std::unordered_set<std::string> seen;
  // Half numbered like a journal article, half author-year like a monograph.
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    if (i % 2 == 0) {
      key = "[";
      AppendNumber(key, i / 2 + 1);
      key += ']';
    } else {
      key = AuthorYearKey(rnd);
      // Same author and year twice: "2010a", "2010b", as style guides do.
      for (char suffix = 'a'; !seen.insert(key).second; ++suffix) {
        if (suffix > 'z') {
          key += '-';
          suffix = 'a';
        }
        if (key.back() >= 'a' && key.back() <= 'z') key.back() = suffix;
        else key += suffix;
      }
      key += ']';
    }
    // About one in a hundred is never cited, one in a hundred cited but not
    // listed, one in a hundred listed twice.
    const std::size_t fate = rnd.Below(100);
    refs.push_back({std::move(key), fate != 0, fate != 1, fate == 2});
  }
  return refs;
}

void AppendEntry(std::string& out, const TReference& ref, TRandom& rnd) {
  out += ref.Key;
  out += ' ';
  out += rnd.Pick(Surnames);
  out += ", ";
  out += static_cast<char>('A' + rnd.Below(26));
  out += ".";
  if (rnd.Chance(50)) {
    out += ", & ";
    out += rnd.Pick(Surnames);
    out += ", ";
    out += static_cast<char>('A' + rnd.Below(26));
    out += ".";
  }
  out += " (";
  AppendNumber(out, 1950 + rnd.Below(75));
  out += "). ";
  const std::size_t titleWords = 4 + rnd.Below(8);
  for (std::size_t w = 0; w < titleWords; ++w) {
    if (w > 0) out += ' ';
    out += rnd.Word();
  }
  out += ". ";
  out += rnd.Pick(Journals);
  out += ", ";
  AppendNumber(out, 1 + rnd.Below(120));
  out += '(';
  AppendNumber(out, 1 + rnd.Below(12));
  out += "), ";
  const std::size_t first = 1 + rnd.Below(900);
  AppendNumber(out, first);
  out += "–";
  AppendNumber(out, first + 1 + rnd.Below(40));
  out += ".\n";
}

// Citations favour a few popular sources, as real texts do.
const TReference& PickCited(const std::vector<const TReference*>& cited, TRandom& rnd) {
  const std::size_t a = rnd.Below(cited.size());
  const std::size_t b = rnd.Below(cited.size());
  return *cited[std::min(a, b)];
}

void AppendParagraph(std::string& out, const std::vector<const TReference*>& cited, TRandom& rnd) {
  const std::size_t sentences = 3 + rnd.Below(8);
  for (std::size_t s = 0; s < sentences; ++s) {
    const std::size_t words = 8 + rnd.Below(20);
    for (std::size_t w = 0; w < words; ++w) {
      std::string_view word = rnd.Word();
      if (w == 0) {
        out += static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 'a' + 'A' : word[0]);
        out += word.substr(1);
      } else {
        out += ' ';
        out += word;
      }
    }
    if (!cited.empty() && rnd.Chance(45)) {
      out += ' ';
      out += PickCited(cited, rnd).Key;
      if (rnd.Chance(15)) {
        out += ", ";
        out += PickCited(cited, rnd).Key;
      }
      // Now and then several sources in one group, which is a key of its own.
      if (rnd.Chance(1)) {
        out += " [";
        AppendNumber(out, 1 + rnd.Below(50));
        out += ", ";
        AppendNumber(out, 51 + rnd.Below(50));
        out += ']';
      }
    }
    out += rnd.Chance(10) ? "; " : ". ";
  }
  out.back() = '\n';
  if (rnd.Chance(30)) out += '\n';
}

}  // namespace

std::string GenerateDocument(std::size_t bytes, std::uint64_t seed) {
  TRandom rnd(seed);
  // About one source per 2 KB of text, the density of a typical paper, up to
  // the few thousand of a large monograph: longer texts cite the same
  // sources more often rather than ever more of them.
  const std::size_t count = std::clamp<std::size_t>(bytes / 2048, 8, 4000);
  const std::vector<TReference> refs = MakeReferences(count, rnd);

  std::string list = "References\n\n";
  for (const TReference& ref : refs) {
    if (!ref.Listed) continue;
    AppendEntry(list, ref, rnd);
    if (ref.Duplicated) AppendEntry(list, ref, rnd);
  }

  std::vector<const TReference*> cited;
  for (const TReference& ref : refs) {
    if (ref.Cited) cited.push_back(&ref);
  }
  // Shuffled, so that popular sources are not only the low numbers.
  for (std::size_t i = cited.size(); i > 1; --i) std::swap(cited[i - 1], cited[rnd.Below(i)]);

  std::string doc;
  doc.reserve(bytes + 4096);
  const std::size_t mainBytes = bytes > list.size() ? bytes - list.size() : 0;
  std::size_t section = 1;
  while (doc.size() < mainBytes) {
    if (rnd.Chance(3)) {
      AppendNumber(doc, section++);
      doc += ' ';
      doc += rnd.Word();
      doc += "\n\n";
    }
    AppendParagraph(doc, cited, rnd);
  }
  doc += '\n';
  doc += list;
  return doc;
}

std::string OpenBracketsLine(std::size_t bytes) { return std::string(bytes, '['); }

std::string UnclosedKeysLine(std::size_t bytes) {
  std::string line;
  line.reserve(bytes);
  while (line.size() + 2 <= bytes) line += "[a";
  return line;
}

std::string DistinctKeys(std::size_t count, std::uint64_t seed) {
  TRandom rnd(seed);
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[rnd.Below(i)]);
  // Eight bytes a key; one in four is a references-list line of its own, the
  // rest are cited sixty-four to a line, so both lists and the merge are big.
  std::string doc;
  doc.reserve(count * 9);
  std::size_t onLine = 0;
  const std::size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
  auto key = [&](std::uint32_t n) {
    const std::string digits = std::to_string(n);
    std::string k(1, '[');
    k.append(width - digits.size(), '0').append(digits).push_back(']');
    return k;
  };
  std::string refs;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 4 == 3) {
      refs += key(order[i]);
      refs += '\n';
      continue;
    }
    // A line that began with "[" would be a references-list line.
    if (onLine == 0) doc += "see ";
    doc += key(order[i]);
    if (++onLine == 64) {
      doc += '\n';
      onLine = 0;
    }
  }
  doc += '\n';
  doc += refs;
  return doc;
}

std::string SingleKey(std::size_t bytes) {
  std::string key;
  key.reserve(bytes);
  key += '[';
  static constexpr std::string_view Filler = "Smith and Jones, a very long key 2010 ";
  while (key.size() + 1 < bytes) key += Filler[key.size() % Filler.size()];
  key += ']';
  return key;
}

}  // namespace citemesh::bench
