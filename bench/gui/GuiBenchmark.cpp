// The main window's two speed figures, offscreen:
//  - a 10 MB document in the input pane, from the button's click to the
//    report shown;
//  - a report of 100,000 findings shown in one operation against adding its
//    lines one by one, measured in the same run, with their ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "DocumentGenerator.h"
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

// What adding the report line by line to the pane would cost.
void BM_ShowReport_LineByLine(benchmark::State& state) {
  const citemesh::TReport report = FindingsReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Form->MResults->clear();
    for (const auto& line : report)
      Form->MResults->appendPlainText(
          QString(reinterpret_cast<const QChar*>(line.data()), static_cast<qsizetype>(line.size())));
    ShowRepaint();
  }
  state.counters["lines"] = static_cast<double>(Form->MResults->blockCount());
  Form->MResults->clear();
}
BENCHMARK(BM_ShowReport_LineByLine)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
  const auto click = reporter.Seconds.find("BM_ClickToReport");
  if (click != reporter.Seconds.end())
    std::printf("10 MB document: click to report shown %.3f s (bar: 0.5 s)\n", click->second);
  return 0;
}
