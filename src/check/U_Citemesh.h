#pragma once

// The reference check: preparing the pasted text, finding bracketed keys and
// comparing the citations of the main document with the references list.
// Plain C++ and ICU, no GUI toolkit. Text is UTF-16; a surrogate pair is one
// character. Positions in this interface are 0-based UTF-16 indices.
//
// This header gathers the check's public operations; each concern lives in
// a file pair of its own:
//   TextNormalizing  controls dropped, line breaks and spaces unified
//   BracketKeys      the one rule that cuts keys out of lines
//   CitationGroups   cutting "[1, 3-5]" into keys, when asked (CheckOptions)
//   KeyFilter        patterns for keys that are no citations, when given
//   KeyCounter       counting distinct key texts by hashing
//   KeyCountList     a counter frozen into collation order
//   KeyCollation     the collation; PlainSortKeys its fast sort keys
//   CheckRun         the streaming check, and CheckDocument
//   CheckResult      counts and findings as data
//   Report           the result as the report's lines
//   Locating         the findings' places in the input as given

#include <cstddef>
#include <string>
#include <string_view>

#include "CheckOptions.h"
#include "CheckResult.h"
#include "CheckRun.h"
#include "CitationGroups.h"
#include "KeyCollation.h"
#include "KeyCountList.h"
#include "KeyCounter.h"
#include "KeyFilter.h"
#include "Locating.h"
#include "Report.h"
#include "TextNormalizing.h"

namespace citemesh {

// Trimmed, non-empty lines of a normalised text: those beginning with "[" go
// to references, the rest to mainDoc. Both end every line with CR LF and are
// cleared first.
void SplitDocument(std::u16string_view normalized, std::u16string& mainDoc, std::u16string& references);

// Reads the bracket group that starts exactly at pos, if any, and advances
// pos past it (or by one when there is none). Keys need at least one character
// between the brackets, close at the first "]", and cannot run over a control
// character. Returns an empty view when no key starts at pos.
std::u16string_view ExtractBracketKey(std::u16string_view line, std::size_t& pos);

// Adds the key with count 1, or raises its count by 1.
void CountKey(TKeyCounter& counter, std::u16string_view key);

// Replaces list with the keys of every trimmed non-empty line of text: every
// bracket group in main mode, only the one that opens the line in
// references mode. Linear in the length of text.
void CollectKeys(std::u16string_view text, KeyCountList& list, bool referencesMode);

// The report for a whole input document, line by line. Throws
// ESurrogateError, and with options EPatternError and ESplitLimitError.
TReport RunCheck(std::u16string_view input, const TKeyCollation& collation, const TCheckOptions& options = {});
// The same with the user's collation locale.
TReport RunCheck(std::u16string_view input);

}  // namespace citemesh
