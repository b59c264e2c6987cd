/*
 * Holds the fixed texts of the report and of the surrogate errors as constants that need no set-up
 * at run time.
 */
#pragma once

// The report's user-visible texts, gathered in one place so they can be
// translated. "%d" stands for a plain decimal integer without grouping.

#include <string_view>

namespace citemesh::msg {

inline constexpr std::u16string_view SNoReferencesFound = u"No references found in the input document";
inline constexpr std::u16string_view SAllReferencesMatch =
    u"All references are matching (main document vs. references list)";
// The code that fills in the counts replaces the first "%d" and throws std::out_of_range if there
// is none, so a translation must keep it.
inline constexpr std::u16string_view SReferencesCount = u"The number of references in the references list: %d";
inline constexpr std::u16string_view SCitationsCount = u"The number of citations from the main document: %d";
inline constexpr std::u16string_view SDuplicatesCount = u"The number of duplicated references: %d";
inline constexpr std::u16string_view SMissingCount = u"The number of missing references: %d";
// Stands after the key and the separator on a finding's line: for a key K the line reads "K -
// Duplicated reference".
inline constexpr std::u16string_view SDuplicatedReference = u"Duplicated reference";
inline constexpr std::u16string_view SMissingInMainDocument = u"Missing in the main document";
inline constexpr std::u16string_view SMissingInReferencesList = u"Missing in the references list";

// Narrow strings, since they become the what() text of a std::runtime_error; the index put in is
// 1-based.
inline constexpr std::string_view SHighSurrogateWithoutLow =
    "High surrogate char without a following low surrogate char at index: %d. "
    "Check that the string is encoded properly";
inline constexpr std::string_view SLowSurrogateWithoutHigh =
    "Low surrogate char without a preceding high surrogate char at index: %d. "
    "Check that the string is encoded properly";

}  // namespace citemesh::msg
