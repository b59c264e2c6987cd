// The main window's speed figures, offscreen:
//  - a 10 MB Word document and a 10 MB text file opened, from the open
//    dialog's OK to the report;
//  - a 10 MB document in the input pane, from the button's click to the
//    report shown with the findings' places highlighted;
//  - a report of 100,000 findings shown in one operation against adding its
//    lines one by one, measured in the same run, with their ratio: the report
//    alone, and from the click with the places found and highlighted.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "DocumentGenerator.h"
#include "FixtureDocuments.h"
#include "F_Citemesh.h"

namespace {

TFCitemesh* Form = nullptr;

void ShowRepaint() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

void BM_ClickToReport(benchmark::State& state) {
  const auto megabytes = static_cast<std::size_t>(state.range(0));
  const std::string document = citemesh::bench::GenerateDocument(megabytes << 20, 20240601);
  Form->MText->setPlainText(QString::fromStdString(document));
  Form->MResults->clear();
  ShowRepaint();
  for (auto _ : state) {
    Form->BBCheck->click();
    ShowRepaint();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["report_lines"] = static_cast<double>(Form->MResults->blockCount());
  // The first screen may hold no finding: go to the first one to see marks.
  state.counters["highlighted"] = static_cast<double>(Form->MText->extraSelections().size());
  Form->LocateFinding(5);
  ShowRepaint();
  state.counters["highlighted_at_first"] = static_cast<double>(Form->MText->extraSelections().size());
  Form->MText->clear();
  Form->MResults->clear();
}
BENCHMARK(BM_ClickToReport)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

citemesh::TReport FindingsReport(int findings) {
  citemesh::TReport report = {u"The number of references in the references list: 50000",
                              u"The number of citations from the main document: 50000",
                              u"The number of duplicated references: 0",
                              u"The number of missing references: 100000", u""};
  for (int i = 0; i < findings; ++i) {
    const std::string n = std::to_string(i);
    std::u16string line = u"[Author" + std::u16string(n.begin(), n.end()) + u" 2010] - ";
    line += i % 2 == 0 ? u"Missing in the main document" : u"Missing in the references list";
    report.push_back(line);
  }
  report.emplace_back();
  return report;
}

void BM_ShowReport_OneOperation(benchmark::State& state) {
  const citemesh::TReport report = FindingsReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ShowReport(*Form->MResults, report);
    ShowRepaint();
  }
  state.counters["lines"] = static_cast<double>(Form->MResults->blockCount());
  Form->MResults->clear();
}
BENCHMARK(BM_ShowReport_OneOperation)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A Word document of about the given size packed: the generated text, one
// paragraph a line, with the run properties and revision marks Word writes.
std::string GeneratedDocx(std::size_t packedBytes) {
  auto make = [](std::size_t textBytes) {
    const std::string text = citemesh::bench::GenerateDocument(textBytes, 20240601);
    std::string body;
    body.reserve(text.size() * 2);
    int paragraph = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      char rsid[9];
      std::snprintf(rsid, sizeof rsid, "%08X", 0x00A1B2C3u + static_cast<unsigned>(paragraph++ % 4096) * 7919u);
      body += "<w:p w:rsidR=\"";
      body += rsid;
      body += "\" w:rsidRDefault=\"00A1B2C3\"><w:pPr><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>"
              "<w:jc w:val=\"both\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>"
              "<w:lang w:val=\"en-GB\"/></w:rPr><w:t xml:space=\"preserve\">";
      for (std::size_t i = at; i < end; ++i) {
        const char c = text[i];
        if (c == '&') body += "&amp;";
        else if (c == '<') body += "&lt;";
        else if (c == '>') body += "&gt;";
        else if (c != '\r') body += c;
      }
      body += "</w:t></w:r></w:p>";
      at = end + 1;
    }
    return fixture::Docx(body);
  };
  // The packing ratio is found on a first try and the text sized by it.
  const std::string first = make(packedBytes);
  return make(static_cast<std::size_t>(static_cast<double>(packedBytes) * static_cast<double>(packedBytes) /
                                       static_cast<double>(first.size())));
}

// Writes bytes to a file of the name in dir; empty when it cannot.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    return {};
  return path;
}

// From the open dialog's OK: the file read (unpacked and parsed), its first
// screens in the input pane, checked, the report shown and the places
// highlighted; rest_filled_s is what putting in the rest of its text took,
// which the window does while it waits for the user.
void TimeOpening(benchmark::State& state, const QString& path) {
  if (path.isEmpty()) {
    state.SkipWithError("cannot write the document");
    return;
  }
  double fillSeconds = 0;
  for (auto _ : state) {
    if (!Form->OpenFile(path)) state.SkipWithError("cannot open the document");
    ShowRepaint();
    state.PauseTiming();
    QElapsedTimer fill;
    fill.start();
    Form->MText->FinishFilling();
    fillSeconds += static_cast<double>(fill.nsecsElapsed()) / 1e9;
    state.ResumeTiming();
  }
  state.counters["rest_filled_s"] = fillSeconds / static_cast<double>(state.iterations());
  state.counters["text_MB"] = static_cast<double>(Form->MText->document()->characterCount()) / (1 << 20);
  state.counters["report_lines"] = static_cast<double>(Form->MResults->blockCount());
  Form->MText->clear();
  Form->MResults->clear();
}

void BM_OpenDocx(benchmark::State& state) {
  const std::string docx = GeneratedDocx(static_cast<std::size_t>(state.range(0)) << 20);
  QTemporaryDir dir;
  state.counters["docx_MB"] = static_cast<double>(docx.size()) / (1 << 20);
  TimeOpening(state, WriteFile(dir, QStringLiteral("paper.docx"), docx));
}
BENCHMARK(BM_OpenDocx)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 10 MB text file: many more lines than the Word document's paragraphs.
void BM_OpenText(benchmark::State& state) {
  QTemporaryDir dir;
  TimeOpening(state, WriteFile(dir, QStringLiteral("paper.txt"),
                               citemesh::bench::GenerateDocument(static_cast<std::size_t>(state.range(0)) << 20,
                                                                 20240601)));
}
BENCHMARK(BM_OpenText)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What adding the report line by line to the pane would cost.
void BM_ShowReport_LineByLine(benchmark::State& state) {
  const citemesh::TReport report = FindingsReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Form->MResults->clear();
    for (const auto& line : report)
      Form->MResults->appendPlainText(QString::fromStdU16String(line));
    ShowRepaint();
  }
  state.counters["lines"] = static_cast<double>(Form->MResults->blockCount());
  Form->MResults->clear();
}
BENCHMARK(BM_ShowReport_LineByLine)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Half the findings uncited entries, half citations without an entry, each
// key once, so every finding has one place.
QString FindingsDocument(int findings) {
  QString text;
  for (int i = 0; i < findings / 2; ++i) text += QStringLiteral("As the study [Cited%1 2010] shows.\n").arg(i);
  for (int i = 0; i < findings - findings / 2; ++i)
    text += QStringLiteral("[Author%1 2010] A. Author, A paper.\n").arg(i);
  return text;
}

// From the click: the check with its places, the report in one operation and
// the places on screen highlighted.
void BM_LocatedReport_OneOperation(benchmark::State& state) {
  Form->MText->setPlainText(FindingsDocument(static_cast<int>(state.range(0))));
  ShowRepaint();
  for (auto _ : state) {
    Form->BBCheck->click();
    ShowRepaint();
  }
  state.counters["lines"] = static_cast<double>(Form->MResults->blockCount());
  state.counters["highlighted"] = static_cast<double>(Form->MText->extraSelections().size());
  Form->MText->clear();
  Form->MResults->clear();
}
BENCHMARK(BM_LocatedReport_OneOperation)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same with the report's lines added one by one.
void BM_LocatedReport_LineByLine(benchmark::State& state) {
  Form->MText->setPlainText(FindingsDocument(static_cast<int>(state.range(0))));
  ShowRepaint();
  for (auto _ : state) {
    const QString input = Form->MText->toPlainText();
    const citemesh::TKeyCollation collation = citemesh::TKeyCollation::FromEnvironment();
    const citemesh::TCheckResult result = citemesh::CheckDocument(
        std::u16string_view(QStringView(input).utf16(), static_cast<std::size_t>(input.size())),
        collation, true);
    Form->MResults->clear();
    for (const auto& line : citemesh::ReportLines(result))
      Form->MResults->appendPlainText(QString::fromStdU16String(line));
    Form->SetFindingPlaces(result);
    ShowRepaint();
  }
  state.counters["lines"] = static_cast<double>(Form->MResults->blockCount());
  state.counters["highlighted"] = static_cast<double>(Form->MText->extraSelections().size());
  Form->MText->clear();
  Form->MResults->clear();
}
BENCHMARK(BM_LocatedReport_LineByLine)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Keeps each benchmark's mean real time so the ratio can be printed.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        Seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window stores its placement; keep that away from the real settings.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

  TCitemeshApplication application(argc, argv);
  TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
  auto form = std::make_unique<TFCitemesh>();
  form->resize(784, 560);
  form->show();
  Form = form.get();
  ShowRepaint();

  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto one = reporter.Seconds.find("BM_ShowReport_OneOperation");
  const auto each = reporter.Seconds.find("BM_ShowReport_LineByLine");
  if (one != reporter.Seconds.end() && each != reporter.Seconds.end() && one->second > 0)
    std::printf("100,000 findings: line by line %.3f s, in one operation %.3f s, ratio %.1f\n", each->second,
                one->second, each->second / one->second);
  const auto oneLocated = reporter.Seconds.find("BM_LocatedReport_OneOperation");
  const auto eachLocated = reporter.Seconds.find("BM_LocatedReport_LineByLine");
  if (oneLocated != reporter.Seconds.end() && eachLocated != reporter.Seconds.end() && oneLocated->second > 0)
    std::printf("100,000 findings from the click, places highlighted: line by line %.3f s, in one operation %.3f s, "
                "ratio %.1f (bar: 10)\n",
                eachLocated->second, oneLocated->second, eachLocated->second / oneLocated->second);
  const auto open = reporter.Seconds.find("BM_OpenDocx");
  if (open != reporter.Seconds.end())
    std::printf("10 MB .docx: from the open dialog's OK to the report shown %.3f s (bar: 1 s)\n", open->second);
  const auto click = reporter.Seconds.find("BM_ClickToReport");
  if (click != reporter.Seconds.end())
    std::printf("10 MB document: click to report shown, places highlighted %.3f s (bar: 0.5 s)\n", click->second);
  return 0;
}
