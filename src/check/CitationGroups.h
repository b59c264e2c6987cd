#pragma once

// Citations as numeric and author-year styles group them: "[1, 2]",
// "[4–6]", "[1, 3-5, 9]", "[Smith 2010; Doe 2011]". A group is cut into
// keys of their own:
// - inner text holding ";" is cut at every ";" into parts;
// - the inner text, or each such part, is cut at every "," only when every
//   comma-separated piece, trimmed, is a number (ASCII digits) or a range;
// - a range is a number, optional spaces, "-" or "–", optional spaces and a
//   greater number at most 999 above it, and stands for every number from
//   the first to the second, written in decimal without leading zeros;
// - each part is trimmed, empty parts are dropped, and each part or number
//   becomes "[" + part + "]".
// A key that is neither cut nor a range stays exactly as it was, untrimmed
// inside: "[Smith, 2010]" and "[5-3]" are one key each.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace citemesh {

// Splitting would yield more keys than any document of citations holds: a
// wall of wide ranges, say.
class ESplitLimitError : public std::runtime_error {
 public:
  explicit ESplitLimitError(std::size_t limit);
};

// Hands each key the citation key yields to take, in order: the key itself
// (the same view) when it is not cut, else keys built in scratch, which
// hold only until take returns.
void SplitCitation(std::u16string_view key, std::u16string& scratch,
                   const std::function<void(std::u16string_view)>& take);

// How many keys built by splitting a check accepts: far more than any
// manuscript cites, few enough that the check's memory stays bounded.
inline constexpr std::size_t SplitKeysLimit = std::size_t{1} << 22;

}  // namespace citemesh
