// citemesh-check on several files at once, on Word, OpenDocument and HTML
// files, and its JSON and SARIF output.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "FixtureDocuments.h"
#include "KeyCollation.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

using namespace clirun;
namespace fs = std::filesystem;
using nlohmann::json;

const char Findings[] = "x [1] [2]\n[1] A\n";
const char Clean[] = "x [1]\n[1] A\n";

std::string Headed(const fs::path& file, const std::string& out) { return "==> " + file.string() + " <==\n" + out + "\n"; }

TEST(CliManyFiles, EachReportUnderItsNameInTheOrderGivenErrorsOnStandardError) {
  TempDir dir;
  const fs::path a = dir.Write("a.txt", Findings);
  const fs::path b = dir.Write("b.txt", Clean);
  const fs::path missing = dir.Path() / "missing.txt";
  const fs::path empty = dir.Write("empty.txt", "");
  const RunResult r = RunCli({a.string(), b.string(), missing.string(), empty.string()});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, Headed(a, RunCli({a.string()}).Out) + Headed(b, RunCli({b.string()}).Out) +
                       Headed(empty, "No references found in the input document\n"));
  EXPECT_EQ(r.Err, "citemesh-check: cannot open " + missing.string() + ": No such file or directory\n");
}

// A file checked alone writes a long run of findings on two threads, a file
// among others on one: the lines must be the same, across the blocks the
// threads share and the last, short one.
TEST(CliManyFiles, LongReportIsTheSameAloneAndAmongOthers) {
  TempDir dir;
  const fs::path many = dir.Write("many.txt", ManyFindingsDocument());
  const fs::path empty = dir.Write("empty.txt", "");
  const RunResult alone = RunCli({many.string()});
  ASSERT_EQ(alone.Status, 1) << alone.Err;
  EXPECT_GT(std::count(alone.Out.begin(), alone.Out.end(), '\n'), 100000);
  EXPECT_NE(alone.Out.find("\n\n[dup] - Duplicated reference\n[000000] - Missing in the references list\n"
                           "[000001] - Missing in the main document\n[000003] - Missing in the references list\n"),
            std::string::npos);
  EXPECT_TRUE(alone.Out.ends_with("\n[159999] - Missing in the references list\n[160000] - Missing in the main document\n\n"));
  const RunResult among = RunCli({many.string(), empty.string()});
  EXPECT_TRUE(among.Out == Headed(many, alone.Out) + Headed(empty, "No references found in the input document\n"))
      << "the reports differ";
}

// Most keys of a long report are written from the bytes the list reads back
// from their sort keys, the others encoded from UTF-16: mixed in every
// block the two threads share, each must be the check's own line.
TEST(CliManyFiles, LongReportOfMixedKeysIsTheChecksReport) {
  std::string doc = "x [dup] [Dup]\n";
  for (int k = 0; k < 120000; ++k) {
    const std::string number = std::to_string(k);
    std::string key = "[" + number + "]";                                          // read back
    if (k % 5 == 1) key = "[Key " + number + "]";                                  // kept: a capital
    if (k % 5 == 2) key = "[M\xC3\xBCller " + number + "]";                        // kept: not ASCII
    if (k % 7 == 3) key = "[a long key that runs past sixteen bytes " + number + "]";  // kept
    if (k % 11 == 4) key = "[x" + number + "-]";                                    // read back
    if (k % 2 == 0) doc.append("See ").append(key).append(".\n");
    else doc.append(key).append(" An entry.\n");
  }
  doc += "[dup] One.\n[dup] Two.\n[Dup] Three.\n[Dup] Four.\n";
  TempDir dir;
  const fs::path file = dir.Write("mixed.txt", doc);
  const RunResult r = RunCli({file.string()});
  ASSERT_EQ(r.Status, 1) << r.Err;
  std::string expected;
  for (const std::u16string& line : citemesh::RunCheck(qor::DecodeDocument(doc), citemesh::TKeyCollation(""))) {
    qor::AppendUtf8(expected, line);
    expected += '\n';
  }
  EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 120000);
  EXPECT_NE(expected.find("[M\xC3\xBCller 2] - Missing in the references list\n"), std::string::npos);
  EXPECT_NE(expected.find("[Key 1] - Missing in the main document\n"), std::string::npos);
  EXPECT_TRUE(r.Out == expected) << "the reports differ";
}

TEST(CliManyFiles, StatusIsTheWorstOfTheFiles) {
  TempDir dir;
  const std::string clean = dir.Write("clean.txt", Clean).string();
  const std::string findings = dir.Write("findings.txt", Findings).string();
  const std::string bad = dir.Write("bad.txt", "\xC0").string();
  EXPECT_EQ(RunCli({clean, clean}).Status, 0);
  EXPECT_EQ(RunCli({clean, findings, clean}).Status, 1);
  EXPECT_EQ(RunCli({bad, findings}).Status, 2);
  EXPECT_EQ(RunCli({"--format=json", clean, findings}).Status, 1);
  EXPECT_EQ(RunCli({"--format=sarif", findings, bad}).Status, 2);
}

// Each file's output, in the order the files came out, from a report
// (blocks under ==> FILE <==) or from --locations (lines starting FILE:).
std::vector<std::pair<std::string, std::string>> Blocks(const std::string& out, bool locations) {
  std::vector<std::pair<std::string, std::string>> blocks;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at) + 1;
    const std::string line = out.substr(at, end - at);
    at = end;
    std::string file;
    if (locations) file = line.substr(0, line.find(':'));
    else if (line.starts_with("==> ")) file = line.substr(4, line.size() - 9);
    if (!file.empty() && (blocks.empty() || blocks.back().first != file)) blocks.emplace_back(file, "");
    blocks.back().second += line;
  }
  return blocks;
}

// Far more files than cores, checked side by side: every output stands
// where its file was named, whatever the order, and is what a call for
// that file alone prints.
TEST(CliManyFiles, ManyFilesKeepTheirOrder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(CITEMESH_CORPUS)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  const std::vector<std::string> reversed(files.rbegin(), files.rend());
  for (const bool locations : {false, true}) {
    std::vector<std::string> args = files, backwards = reversed;
    if (locations) {
      args.insert(args.begin(), "--locations");
      backwards.insert(backwards.begin(), "--locations");
    }
    const auto forward = Blocks(RunCli(args).Out, locations);
    auto backward = Blocks(RunCli(backwards).Out, locations);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    // Every file has findings (page footers), so each has a block.
    ASSERT_EQ(forward.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(forward[i].first, files[i]);
    for (const std::size_t i : {std::size_t{0}, files.size() - 1}) {
      const std::string alone = RunCli(locations ? std::vector<std::string>{"--locations", files[i]}
                                                 : std::vector<std::string>{files[i]}).Out;
      EXPECT_EQ(forward[i].second, locations ? alone : Headed(files[i], alone));
    }
  }
}

// The fixtures as files of each kind, some under names that lie.
struct TDocumentFiles {
  TempDir Dir;
  fs::path Pasted = Dir.Write("pasted.txt", fixture::SampleText);
  fs::path Docx = Dir.Write("paper.docx", fixture::SampleDocx());
  fs::path Odt = Dir.Write("paper.odt", fixture::SampleOdt());
  fs::path Html = Dir.Write("page.html", fixture::SampleHtml());
  fs::path DocxAsTxt = Dir.Write("paper-docx.txt", fixture::SampleDocx());
  fs::path HtmlAsMd = Dir.Write("page.md", fixture::SampleHtml());
};

TEST(CliDocuments, ReportIsThatOfTheSameTextPasted) {
  const TDocumentFiles files;
  const RunResult pasted = RunCli({files.Pasted.string()});
  ASSERT_EQ(pasted.Status, 1) << pasted.Err;
  for (const fs::path& file : {files.Docx, files.Odt, files.Html, files.DocxAsTxt, files.HtmlAsMd}) {
    const RunResult r = RunCli({file.string()});
    EXPECT_EQ(r.Status, 1) << file << ": " << r.Err;
    EXPECT_EQ(r.Out, pasted.Out) << file;
  }
  const RunResult piped = RunCli({}, fixture::SampleOdt());
  EXPECT_EQ(piped.Out, pasted.Out) << piped.Err;
}

// LINE is the paragraph, counted through table cells, an empty paragraph
// and on into the footnotes; a line break within a paragraph adds none.
TEST(CliDocuments, LocationsCountParagraphs) {
  const TDocumentFiles files;
  for (const fs::path& file : {files.Docx, files.Odt}) {
    const RunResult r = RunCli({"--locations", file.string()});
    const std::string f = file.string();
    EXPECT_EQ(r.Out, f + ":7:1: [1] - Duplicated reference\n" +
                         f + ":10:1: [1] - Duplicated reference\n" +
                         f + ":4:12: [4] - Missing in the references list\n" +
                         f + ":12:5: [5] - Missing in the references list\n" +
                         f + ":11:1: [6] - Missing in the main document\n" +
                         f + ":1:21: [M\xC3\xBCller 2010] - Missing in the references list\n" +
                         f + ":12:13: [M\xC3\xBCller 2010] - Missing in the references list\n" +
                         f + ":5:18: [\xCE\xA9] - Missing in the references list\n")
        << r.Err;
  }
}

TEST(CliJson, OneObjectPerFileWithCountsFindingsAndPlaces) {
  const TDocumentFiles files;
  const fs::path missing = files.Dir.Path() / "missing.docx";
  const RunResult r = RunCli({"--format=json", CITEMESH_SAMPLE, missing.string(), files.Docx.string()});
  EXPECT_EQ(r.Status, 2);
  const json doc = json::parse(r.Out);
  ASSERT_EQ(doc.size(), 3u);

  const json& sample = doc[0];
  EXPECT_EQ(sample["file"], CITEMESH_SAMPLE);
  EXPECT_EQ(sample["counts"], json::parse(R"({"references": 6, "citations": 8, "duplicated": 1, "missing": 3})"));
  // The findings in report order, each place where --locations puts it.
  std::string report, locations;
  for (const json& finding : sample["findings"]) {
    report += finding["key"].get<std::string>() + " - " + finding["message"].get<std::string>() + "\n";
    for (const json& place : finding["places"]) {
      locations += std::string(CITEMESH_SAMPLE) + ":" + std::to_string(place["line"].get<int>()) + ":" +
                   std::to_string(place["column"].get<int>()) + ": " + finding["key"].get<std::string>() + " - " +
                   finding["message"].get<std::string>() + "\n";
    }
  }
  const std::string plain = RunCli({CITEMESH_SAMPLE}).Out;
  EXPECT_NE(plain.find("\n\n" + report + "\n"), std::string::npos) << report;
  EXPECT_EQ(locations, RunCli({"--locations", CITEMESH_SAMPLE}).Out);
  EXPECT_EQ(sample["findings"][0]["kind"], "duplicated");
  EXPECT_EQ(sample["findings"][1]["kind"], "missing-in-references-list");
  EXPECT_EQ(sample["findings"][2]["kind"], "missing-in-main-document");
  // The offset counts UTF-16 units of the text: [3]'s first entry.
  EXPECT_EQ(qor::DecodeDocument(ReadFile(CITEMESH_SAMPLE))
                .substr(sample["findings"][0]["places"][0]["offset"].get<std::size_t>(), 3),
            u"[3]");

  EXPECT_EQ(doc[1], json({{"file", missing.string()},
                          {"error", "cannot open " + missing.string() + ": No such file or directory"}}));
  EXPECT_EQ(doc[2]["counts"], json::parse(R"({"references": 4, "citations": 8, "duplicated": 1, "missing": 5})"));
  // In a document, the offset counts UTF-16 units of its text.
  const json& cited = doc[2]["findings"][4];
  EXPECT_EQ(cited["key"], "[M\xC3\xBCller 2010]");
  const std::size_t offset = qor::DecodeDocument(fixture::SampleText).rfind(u"[M\u00FCller 2010]");
  EXPECT_EQ(cited["places"][1], json({{"line", 12}, {"column", 13}, {"offset", offset}}));
}

#if !defined(__SANITIZE_ADDRESS__)
// (AddressSanitizer reserves more address space than any limit allows.)
// A hundred thousand findings took gigabytes as a tree of JSON values, and
// ran out of memory or aborted: written as they are made, they need little
// more than the findings themselves.
TEST(CliStructured, ManyFindingsFitInLittleMemory) {
  const std::string doc = ManyFindingsDocument();
  for (const char* format : {"--format=json", "--format=sarif"}) {
    const RunResult r = RunCli({format}, doc, {}, nullptr, rlim_t{256} << 20);
    EXPECT_EQ(r.Status, 1) << format;
    EXPECT_EQ(r.Err, "") << format;
    const json out = json::parse(r.Out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << format;
    // Every finding, or in SARIF every place ([dup] has two).
    const std::size_t items = out.is_array() ? out[0]["findings"].size() : out["runs"][0]["results"].size();
    EXPECT_EQ(items, out.is_array() ? 106669u : 106670u) << format;
  }
}
#endif

TEST(CliSarif, ResultsAtTheirLinesWithUtf16ColumnsAndFileUris) {
  TempDir dir;
  // An emoji is two UTF-16 units and four UTF-8 bytes, «é» one and two.
  const fs::path spaced = dir.Write("my paper \xC3\xA9.txt", "\xF0\x9F\x98\x80 \xC3\xA9 [k]\n[j] x\n");
  const fs::path relative = fs::relative(spaced);
  const fs::path missing = dir.Path() / "gone.txt";
  const RunResult r = RunCli({"--format=sarif", relative.string(), spaced.string(), missing.string()});
  EXPECT_EQ(r.Status, 2);
  const json log = json::parse(r.Out);
  EXPECT_EQ(log["version"], "2.1.0");
  const json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "citemesh-check");
  EXPECT_EQ(run["tool"]["driver"]["version"], "1.0.1.2");
  EXPECT_EQ(run["columnKind"], "utf16CodeUnits");
  const json& rules = run["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), 3u);

  // [j] is never cited, [k] has no entry: one result per place, per file.
  ASSERT_EQ(run["results"].size(), 4u);
  const std::string encodedName = "my%20paper%20%C3%A9.txt";
  for (std::size_t i = 0; i < 4; ++i) {
    const json& result = run["results"][i];
    EXPECT_EQ(result["level"], "warning");
    EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], result["ruleId"]);
    const json& location = result["locations"][0]["physicalLocation"];
    const std::string uri = location["artifactLocation"]["uri"];
    EXPECT_TRUE(uri.ends_with("/" + encodedName)) << uri;
    EXPECT_EQ(uri.starts_with("file:///"), i >= 2) << uri;
    const bool cited = result["message"]["text"] == "[k] - Missing in the references list.";
    EXPECT_EQ(location["region"], cited ? json::parse(R"({"startLine": 1, "startColumn": 6, "endColumn": 9})")
                                        : json::parse(R"({"startLine": 2, "startColumn": 1, "endColumn": 4})"))
        << result;
  }
  EXPECT_EQ(RunCli({"--locations", spaced.string()}).Out.find(":1:9: [k]") != std::string::npos, true);

  const json& invocation = run["invocations"][0];
  EXPECT_EQ(invocation["executionSuccessful"], false);
  ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u);
  EXPECT_EQ(invocation["toolExecutionNotifications"][0]["message"]["text"],
            "cannot open " + missing.string() + ": No such file or directory");
}

}  // namespace
