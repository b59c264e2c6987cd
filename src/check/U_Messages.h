#pragma once

// The report's user-visible texts, gathered in one place so they can be
// translated. "%d" stands for a plain decimal integer without grouping.

namespace citemesh::msg {

inline constexpr char16_t SNoReferencesFound[] = u"No references found in the input document";
inline constexpr char16_t SAllReferencesMatch[] =
    u"All references are matching (main document vs. references list)";
inline constexpr char16_t SReferencesCount[] = u"The number of references in the references list: %d";
inline constexpr char16_t SCitationsCount[] = u"The number of citations from the main document: %d";
inline constexpr char16_t SDuplicatesCount[] = u"The number of duplicated references: %d";
inline constexpr char16_t SMissingCount[] = u"The number of missing references: %d";
inline constexpr char16_t SDuplicatedReference[] = u"Duplicated reference";
inline constexpr char16_t SMissingInMainDocument[] = u"Missing in the main document";
inline constexpr char16_t SMissingInReferencesList[] = u"Missing in the references list";

inline constexpr char SHighSurrogateWithoutLow[] =
    "High surrogate char without a following low surrogate char at index: %d. "
    "Check that the string is encoded properly";
inline constexpr char SLowSurrogateWithoutHigh[] =
    "Low surrogate char without a preceding high surrogate char at index: %d. "
    "Check that the string is encoded properly";

}  // namespace citemesh::msg
