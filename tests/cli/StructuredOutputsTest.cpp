// The JSON and SARIF outputs, written as they are made, against the JSON
// library's own printing of the same document as a tree: byte for byte,
// across the characters a key, a message or a file name can hold.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonOutput.h"
#include "SarifOutput.h"
#include "reference/DomOutputs.h"

namespace {

using namespace citemesh;
using namespace citemesh::cli;

TFileOutcome Checked(std::string path, TCounts counts, std::vector<TFileFinding> findings) {
  TFileOutcome outcome;
  outcome.Path = std::move(path);
  outcome.Counts = counts;
  outcome.HasFindings = !findings.empty();
  outcome.Findings = std::move(findings);
  return outcome;
}

TFileOutcome Failed(std::string path, std::string error) {
  TFileOutcome outcome;
  outcome.Path = std::move(path);
  outcome.Error = std::move(error);
  return outcome;
}

TFoundPlace At(std::size_t line, std::size_t column, std::size_t offset, std::size_t length) {
  return {line, column, offset, length, column};
}

struct OutputCase {
  const char* Name;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<TFileOutcome> Outcomes;
};

class StructuredOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StructuredOutputTest, IsTheJsonLibrarysPrintingOfTheTree) {
  reference::TJsonModel jsonModel;
  reference::TSarifModel sarifModel;
  for (const TFileOutcome& outcome : GetParam().Outcomes) {
    jsonModel.Add(outcome);
    sarifModel.Add(outcome);
  }
  std::string json, sarif;
  TJsonOutput jsonOutput(&json);
  TSarifOutput sarifOutput(&sarif);
  for (TFileOutcome outcome : GetParam().Outcomes) jsonOutput.Add(TFileOutcome(outcome));
  for (TFileOutcome outcome : GetParam().Outcomes) sarifOutput.Add(std::move(outcome));
  EXPECT_EQ(jsonOutput.Finish(), 0);
  EXPECT_EQ(sarifOutput.Finish(), 0);
  EXPECT_EQ(json, jsonModel.Text());
  EXPECT_EQ(sarif, sarifModel.Text());
}

const TCounts SomeCounts{3, 7, 1, 2};

INSTANTIATE_TEST_SUITE_P(
    Cases, StructuredOutputTest,
    ::testing::Values(
        OutputCase{"NoInput", {}},
        OutputCase{"Clean", {Checked("clean.txt", {1, 1, 0, 0}, {})}},
        OutputCase{"EveryKindSeveralPlaces",
                   {Checked("paper.txt", SomeCounts,
                            {{TFindingKind::Duplicated, u"[3]", {At(4, 1, 40, 3), At(5, 1, 52, 3)}},
                             {TFindingKind::MissingInReferencesList, u"[Smith 2010]", {At(1, 6, 5, 12)}},
                             {TFindingKind::MissingInMainDocument, u"[9]", {At(6, 1, 60, 3)}}})}},
        // Quotes, backslashes and controls are escaped; other characters,
        // beyond the BMP too, are written as they are.
        OutputCase{"KeysToEscape",
                   {Checked("k.txt", SomeCounts,
                            {{TFindingKind::MissingInReferencesList, u"[a \"b\" \\ c]", {At(1, 1, 0, 11)}},
                             {TFindingKind::MissingInReferencesList, u"[tab\there\x01\x1F]", {At(2, 1, 12, 13)}},
                             {TFindingKind::MissingInReferencesList, u"[M\u00FCller \U0001F600 \u00A0\u2028 \x7F]",
                              {At(3, 1, 30, 14)}},
                             {TFindingKind::MissingInMainDocument, u"[]", {At(4, 1, 50, 2)}}})}},
        // A name that is no UTF-8 shows U+FFFD; SARIF percent-encodes it.
        OutputCase{"NamesToEscapeOrEncode",
                   {Checked("/abs/notes \xC3\xA9 \"q\".md", SomeCounts,
                            {{TFindingKind::MissingInReferencesList, u"[1]", {At(1, 1, 0, 3)}}}),
                    Checked("bad\xFF\xC3 name\x01.txt", SomeCounts,
                            {{TFindingKind::MissingInReferencesList, u"[1]", {At(1, 1, 0, 3)}}})}},
        OutputCase{"FailuresAmongChecked",
                   {Failed("missing.txt", "cannot open missing.txt: No such file or directory"),
                    Checked("a.txt", SomeCounts, {{TFindingKind::MissingInMainDocument, u"[2]", {At(2, 1, 9, 3)}}}),
                    Checked("clean.txt", {1, 1, 0, 0}, {}),
                    Failed("b\xFF.txt", "b\xFF.txt: not \"UTF-8\"\tat byte 3")}},
        OutputCase{"OnlyFailures", {Failed("-", "standard input: invalid UTF-8")}},
        OutputCase{"NumbersPast32Bits",
                   {Checked("huge.txt", {std::int64_t{1} << 40, (std::int64_t{1} << 33) + 5, 0, 1},
                            {{TFindingKind::MissingInReferencesList,
                              u"[x]",
                              {{std::size_t{1} << 33, std::size_t{1} << 34, (std::size_t{1} << 35) + 1, 3,
                                (std::size_t{1} << 32) + 7}}}})}}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
