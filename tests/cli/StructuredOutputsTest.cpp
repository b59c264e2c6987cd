// The JSON and SARIF outputs, written as they are made, against the JSON
// library's own printing of the same document as a tree: byte for byte,
// across the characters a key, a message or a file name can hold.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CheckRun.h"
#include "JsonOutput.h"
#include "KeyCollation.h"
#include "SarifOutput.h"
#include "reference/DomOutputs.h"

namespace {

using namespace citemesh;
using namespace citemesh::cli;

// An input's outcome as the command line makes it: its text checked, its
// findings located.
TFileOutcome Checked(std::string path, std::u16string_view text) {
  static const TKeyCollation collation("");
  TFileOutcome outcome;
  outcome.Path = std::move(path);
  TCheckResult result = CheckDocument(text, collation, true);
  outcome.HasFindings = result.HasFindings();
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t at = text.find(u'\n'); at != text.npos; at = text.find(u'\n', at + 1)) lineStarts.push_back(at + 1);
  outcome.Findings = TFileFindings(std::move(result), std::move(lineStarts));
  return outcome;
}

TFileOutcome Failed(std::string path, std::string error) {
  TFileOutcome outcome;
  outcome.Path = std::move(path);
  outcome.Error = std::move(error);
  return outcome;
}

struct OutputCase {
  const char* Name;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.Name; }
  std::vector<TFileOutcome> Outcomes;
  // What the JSON or the SARIF log must show, so that the case covers what
  // it is about.
  std::vector<std::string> Shows = {};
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
  for (const TFileOutcome& outcome : GetParam().Outcomes) {
    jsonOutput.Add(TFileOutcome(outcome));
    sarifOutput.Add(TFileOutcome(outcome));
  }
  EXPECT_EQ(jsonOutput.Finish(), 0);
  EXPECT_EQ(sarifOutput.Finish(), 0);
  EXPECT_EQ(json, jsonModel.Text());
  EXPECT_EQ(sarif, sarifModel.Text());
  for (const std::string& part : GetParam().Shows) {
    EXPECT_TRUE(json.find(part) != json.npos || sarif.find(part) != sarif.npos) << part;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StructuredOutputTest,
    ::testing::Values(
        OutputCase{"NoInput", {}},
        OutputCase{"Clean", {Checked("clean.txt", u"x [1]\n[1] A\n")}},
        OutputCase{"NoKeys", {Checked("empty.txt", u"")}},
        OutputCase{"EveryKindSeveralPlaces",
                   {Checked("paper.txt", u"See [Smith 2010] and [1], [1].\r\nAgain [Smith 2010].\n\n[1] One.\n"
                                         u"[3] Three.\n[3] Three again.\n[9] Nine.\n")}},
        // Quotes, backslashes and controls are escaped; other characters,
        // beyond the BMP too, are written as they are, and the UTF-16
        // columns count a pair as two.
        OutputCase{"KeysToEscape",
                   {Checked("k.txt", u"\U0001F600 [a \"b\" \\ c] [tab\there] \u00E9 [M\u00FCller \U0001F600]\n"
                                     u"[\u00E9\\] Entry.\n")},
                   {R"("key": "[a \"b\" \\ c]")", "\"key\": \"[M\xC3\xBCller \xF0\x9F\x98\x80]\"",
                    "\"key\": \"[\xC3\xA9\\\\]\"", R"("startColumn": 4,)"}},
        // A name that is no UTF-8 shows U+FFFD; SARIF percent-encodes it.
        OutputCase{"NamesToEscapeOrEncode",
                   {Checked("/abs/notes \xC3\xA9 \"q\".md", u"x [1]\n"),
                    Checked("bad\xFF\xC3 name\x01.txt", u"x [1]\n")},
                   {"\"file\": \"/abs/notes \xC3\xA9 \\\"q\\\".md\"", "\"file\": \"bad\xEF\xBF\xBD\xEF\xBF\xBD name\\u0001.txt\""}},
        OutputCase{"FailuresAmongChecked",
                   {Failed("missing.txt", "cannot open missing.txt: No such file or directory"),
                    Checked("a.txt", u"x [2]\n[1] A\n"), Checked("clean.txt", u"x [1]\n[1] A\n"),
                    Failed("b\xFF.txt", "b\xFF.txt: not \"UTF-8\"\tat byte 3")},
                   {"\"error\": \"b\xEF\xBF\xBD.txt: not \\\"UTF-8\\\"\\tat byte 3\""}},
        OutputCase{"OnlyFailures", {Failed("-", "standard input: invalid UTF-8")}}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
