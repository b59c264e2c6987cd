#pragma once

// The main window: the input pane, the check button, the results pane, the
// splitter between the panes and the home-page link; beside the check button,
// the options of the check, and while one is on, a note of them beside the
// results' caption. After a check, the places the findings are about are
// highlighted in the input pane, and a finding line of the results shows them
// in turn without taking the focus from the results. Once the input is
// edited, the report is shown as out of date. A file opened (Ctrl+O, a drop,
// or named on the command line) replaces the input and is checked at once;
// its name stands in the caption while its text is unchanged. Ctrl+S saves
// the report.
//
// A large file's first screens, its report and highlights are shown at once;
// the input pane takes the rest of its text while the window waits (see
// TInputEdit), and the check reads the text as the pane will hold it.

#include <QWidget>
#include <memory>

#include "FindingPlaces.h"
#include "InputEdit.h"
#include "U_Citemesh.h"

class QAction;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class TBitBtn;
class TSplitter;

namespace qor {
class TAnchors;
class TLinkLabel;
}

namespace Ui {
class TFCitemesh;
}

class TFCitemesh : public QWidget {
  Q_OBJECT

 public:
  explicit TFCitemesh(QWidget* parent = nullptr);
  ~TFCitemesh() override;

  // The controls of the form, owned by the window.
  QLabel* LText;
  TInputEdit* MText;
  TBitBtn* BBCheck;
  QLabel* LResults;
  QPlainTextEdit* MResults;
  qor::TLinkLabel* LWeb;
  // Between the input pane and the button row: moves the boundary between
  // the panes. Its value is the height of MResults.
  TSplitter* SPPanes;
  // Opens the options of the check (Ctrl+,); LOptions says which are on.
  QPushButton* BOptions;
  QLabel* LOptions;
  // The window's file commands: Ctrl+O opens a file, Ctrl+S saves the report.
  QAction* AOpen;
  QAction* ASaveReport;

  void BBCheckClick();
  void BOptionsClick();
  void AOpenExecute();
  void ASaveReportExecute();
  // Replaces the input with the file's text, as one step to undo, and checks
  // it. When the file cannot be read as text, says why in a message box that
  // names it and leaves the input as it was.
  bool OpenFile(const QString& path);
  // Writes the report as MResults shows it, UTF-8 with LF line ends; says
  // why in a message box when it cannot.
  bool SaveReport(const QString& path);
  // The name of the file whose text the input holds, unchanged; else empty.
  const QString& OpenedFileName() const noexcept { return OpenedFile_; }
  void LWebClick();
  // Key and mouse handlers return true when they consumed the event.
  bool BBCheckKeyDown(const QKeyEvent& key);
  bool BOptionsKeyDown(const QKeyEvent& key);
  bool MTextKeyDown(const QKeyEvent& key);
  bool MResultsKeyDown(const QKeyEvent& key);
  bool MResultsDblClick(const QMouseEvent& mouse);
  // The input changed: the places found by the last check no longer hold,
  // and the report shown belongs to an earlier text.
  void MTextChange(int position, int charsRemoved, int charsAdded);
  void SPPanesMoved(int resultsHeight);

  // The report shown was made from another text than the input's.
  bool IsReportStale() const noexcept { return ReportStale_; }

  // The options the next check uses; a report shown since they were set
  // was made with them.
  const citemesh::TCheckOptions& CheckOptions() const noexcept { return Options_; }

  // Keeps the places of the located result whose report MResults shows
  // (offsets into MText's plain text) and highlights those on screen.
  void SetFindingPlaces(const citemesh::TCheckResult& result);
  // Selects the next place of the finding shown in MResults' block and
  // scrolls MText to it, leaving the focus where it is. False when that block
  // is no finding with places or the input was edited since the check.
  bool LocateFinding(int resultsBlock);
  bool IsLocating() const noexcept { return !Places_->IsEmpty(); }

 protected:
  // Window-level handlers. FormKeyDown previews every key pressed in the
  // window before the focused control sees it.
  void FormCreate();
  void FormDestroy();
  bool FormKeyDown(const QKeyEvent& key);

  // A drag over the input pane or the window: files are taken to be opened,
  // the first of them; anything else is left to the pane (text is inserted).
  bool FormDragOver(QDropEvent& drag);
  bool FormDragDrop(QDropEvent& drop);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LoadAnchors();
  void ApplyAnchors();
  // LOptions between the results' caption and BOptions, shortened to the
  // room there; the whole of it in its tooltip and accessible name.
  void PlaceOptionsNote();

  // Checks the input with the given options and shows the report, or says
  // why it cannot and leaves the report as it was.
  bool CheckWith(const citemesh::TCheckOptions& options);
  // Shows which options are on, to the eye and to screen readers.
  void ShowOptions();
  void DescribeResults();

  // Greys the report, and says why in tooltips and to screen readers, while
  // it belongs to an earlier text; its lines stay as they are.
  void SetReportStale(bool stale);
  void ApplyResultsColours();

  // The caption: the program and its version, and the opened file's name.
  void ShowCaption();
  void ShowFileError(const QString& message);

  // Checks the text as the input pane holds it (or will, once whole) with the
  // given options, shows the report and keeps the places; false, having said
  // why, when it cannot.
  bool CheckPaneText(QStringView text, const citemesh::TCheckOptions& options);

  std::unique_ptr<Ui::TFCitemesh> Ui_;
  std::unique_ptr<qor::TAnchors> Anchors_;
  // The height the user gave MResults with the splitter; the layout gives it
  // as much of that as the window has room for.
  int DesignInputHeight_ = 0;
  int DesignResultsHeight_ = 0;
  int ResultsHeight_ = 0;

  bool ReportShown_ = false;
  bool ReportStale_ = false;
  citemesh::TCheckOptions Options_;
  QString OptionsNote_;  // LOptions' whole text, which it shows as far as it has room
  QString Caption_;     // "Citemesh 1.0"
  QString OpenedFile_;  // the file's name while the input is its text
  bool Opening_ = false;

  std::unique_ptr<TFindingPlaces> Places_;  // in MText
};

// Replaces the pane's text with the report lines in one operation: adding
// them one by one costs a layout pass per line.
void ShowReport(QPlainTextEdit& pane, const citemesh::TReport& report);
