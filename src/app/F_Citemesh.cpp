#include "F_Citemesh.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "DocumentReading.h"
#include "F_Options.h"
#include "QorColours.h"
#include "QorDesktop.h"
#include "QorDialogs.h"
#include "QorForms.h"
#include "QorLinkLabel.h"
#include "QorUtils.h"
#include "Splitter.h"
#include "ui_F_Citemesh.h"

namespace {

// Where the window's placement is kept between runs, and the height the
// splitter gave the results pane beside it.
const QString kPlacementPath = QStringLiteral("\\Software\\Halvrik\\Citemesh");
const QString kResultsHeight = QStringLiteral("ResultsHeight");

// The splitter leaves each pane at least this high: three lines of text.
constexpr int kMinPaneHeight = 48;

// Between the captions and buttons of the row above the results.
constexpr int kRowGap = 8;

// What the open dialog offers first: the kinds of document Citemesh reads.
const QString kDocumentFilter =
    QStringLiteral("Documents (*.txt *.md *.docx *.odt *.html *.htm *.xhtml);;All files (*)");

const QString kOptionsOn = QStringLiteral("Options on");
const QString kResultsName = QStringLiteral("Results");
const QString kStaleResultsName = QStringLiteral("Results (out of date)");
const QString kStaleNote =
    QStringLiteral("Out of date: this report is of an earlier text. Check again for the text as it is now.");

QStringView View(const std::u16string& text) {
  return QStringView(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A mark that does not shout: the theme's selection colour mostly faded into
// the pane's background, so it reads in light and dark themes alike and stays
// apart from a real selection.
QColor PlaceBackground(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor mark = palette.color(QPalette::Active, QPalette::Highlight);
  constexpr double kMarkShare = 0.3;
  auto mix = [](int from, int to) { return qRound(from * (1 - kMarkShare) + to * kMarkShare); };
  return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()), mix(base.blue(), mark.blue()));
}

// The text the input pane gives back (toPlainText) once the text is inserted
// into it: every kind of line break one LF, CR LF included, and the no-break
// space a space. Offsets into it are cursor positions in the pane.
QString PaneText(QStringView text) {
  QString pane(text.size(), Qt::Uninitialized);
  QChar* out = pane.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        [[fallthrough]];
      // QTextDocument's paragraph separators: line ends, and the frame marks.
      case u'\n':
      case 0x2029:
      case 0xFDD0:
      case 0xFDD1:
      // A line break within a paragraph reads back as a line end too.
      case 0x2028:
        *out++ = u'\n';
        break;
      case 0x00A0:
        *out++ = u' ';
        break;
      default:
        *out++ = QChar(c);
    }
  }
  pane.truncate(out - pane.constData());
  return pane;
}

// The first local file among what is dragged, or "".
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

void ShowReport(QPlainTextEdit& pane, const citemesh::TReport& report) {
  qsizetype length = 0;
  for (const auto& line : report) length += static_cast<qsizetype>(line.size()) + 1;
  QString text;
  text.reserve(length);
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += View(report[i]);
  }
  pane.setPlainText(text);
}

TFCitemesh::TFCitemesh(QWidget* parent) : QWidget(parent), Ui_(std::make_unique<Ui::TFCitemesh>()) {
  InitCitemeshResources();
  // Before any control is announced: the window presents itself as a window.
  qor::InstallAccessibleFactory();
  Ui_->setupUi(this);
  LText = Ui_->LText;
  MText = Ui_->MText;
  BBCheck = Ui_->BBCheck;
  LResults = Ui_->LResults;
  MResults = Ui_->MResults;
  LWeb = Ui_->LWeb;
  SPPanes = Ui_->SPPanes;
  BOptions = Ui_->BOptions;
  LOptions = Ui_->LOptions;

  // Tahoma is not on Linux: the desktop's sans-serif UI font at the same size.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  setFont(font);

  QIcon tick;
  tick.addFile(QStringLiteral(":/button/tick.png"), QSize(16, 16), QIcon::Normal);
  tick.addFile(QStringLiteral(":/button/tick@2x.png"), QSize(32, 32), QIcon::Normal);
  tick.addFile(QStringLiteral(":/button/tick-disabled.png"), QSize(16, 16), QIcon::Disabled);
  tick.addFile(QStringLiteral(":/button/tick-disabled@2x.png"), QSize(32, 32), QIcon::Disabled);
  BBCheck->setIcon(tick);
  BBCheck->SetSpacing(6);
  // Set after the caption, which would take it back for its mnemonic.
  BOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  LWeb->setText(qor::HomePageAddress());
  LWeb->setAccessibleName(LWeb->text());
  setWindowIcon(CitemeshIcon());

  LoadAnchors();
  SPPanes->SetStep(MResults->fontMetrics().lineSpacing());
  ApplyAnchors();
  // Below this the input pane would shrink to nothing and controls overlap.
  setMinimumSize(400, 280);

  for (QWidget* control : findChildren<QWidget*>()) control->installEventFilter(this);
  connect(BBCheck, &QPushButton::clicked, this, &TFCitemesh::BBCheckClick);
  connect(BOptions, &QPushButton::clicked, this, &TFCitemesh::BOptionsClick);
  connect(LWeb, &qor::TLinkLabel::Clicked, this, &TFCitemesh::LWebClick);
  connect(SPPanes, &TSplitter::Moved, this, &TFCitemesh::SPPanesMoved);
  connect(MText->document(), &QTextDocument::contentsChange, this, &TFCitemesh::MTextChange);

  AOpen = new QAction(QStringLiteral("Open..."), this);
  AOpen->setObjectName(QStringLiteral("AOpen"));
  AOpen->setShortcut(QKeySequence::Open);
  ASaveReport = new QAction(QStringLiteral("Save report..."), this);
  ASaveReport->setObjectName(QStringLiteral("ASaveReport"));
  ASaveReport->setShortcut(QKeySequence::Save);
  // Nothing to save before the first check.
  ASaveReport->setEnabled(false);
  for (QAction* action : {AOpen, ASaveReport}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  connect(AOpen, &QAction::triggered, this, &TFCitemesh::AOpenExecute);
  connect(ASaveReport, &QAction::triggered, this, &TFCitemesh::ASaveReportExecute);
  setAcceptDrops(true);

  FormCreate();
}

TFCitemesh::~TFCitemesh() { FormDestroy(); }

void TFCitemesh::FormCreate() {
  const std::string version =
      qor::GetFileVersion(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  Caption_ = QStringLiteral("%1 %2").arg(TCitemeshApplication::Title(),
                                         QString::fromStdString(qor::MajorMinorVersion(version)));
  ShowCaption();
  qor::LoadFormPlacement(kPlacementPath, this);
  // A height that is no whole number above zero is no height: the designed one stays.
  if (const auto height = qor::LoadFormInteger(kPlacementPath, this, kResultsHeight); height && *height > 0) {
    ResultsHeight_ = *height;
    ApplyAnchors();
  }
  Options_ = LoadCheckOptions(kPlacementPath);
  ShowOptions();
  MText->setFocus();
}

// The controls belong to the window and go with it; only the placement to keep.
void TFCitemesh::FormDestroy() {
  qor::SaveFormPlacement(kPlacementPath, this);
  qor::SaveFormInteger(kPlacementPath, this, kResultsHeight, ResultsHeight_);
}

bool TFCitemesh::FormKeyDown(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  switch (key.key()) {
    // F1 with any modifiers is the About box; Shift+F1 included, which Qt
    // would otherwise take for What's This.
    case Qt::Key_F1:
      qor::ShowAboutBox(this);
      return true;
    // Ctrl+Enter checks from wherever the focus is, and types nothing.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers != Qt::ControlModifier) return false;
      BBCheck->click();
      return true;
    // F8 takes the focus to the splitter, as in GTK's paned windows; there,
    // it gives it back.
    case Qt::Key_F8:
      if (modifiers != Qt::NoModifier || SPPanes->hasFocus()) return false;
      SPPanes->setFocus(Qt::ShortcutFocusReason);
      return true;
    default:
      return false;
  }
}

namespace {

// On the desktop this program comes from, Enter presses the focused button.
bool PressOnEnter(QAbstractButton& button, const QKeyEvent& key) {
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
  if (key.modifiers() & ~Qt::KeypadModifier) return false;
  button.click();
  return true;
}

}  // namespace

bool TFCitemesh::BBCheckKeyDown(const QKeyEvent& key) { return PressOnEnter(*BBCheck, key); }

bool TFCitemesh::BOptionsKeyDown(const QKeyEvent& key) { return PressOnEnter(*BOptions, key); }

bool TFCitemesh::MTextKeyDown(const QKeyEvent& key) {
  if (key.key() != Qt::Key_A || !(key.modifiers() & Qt::ControlModifier)) return false;
  // Where a layout makes a letter of the combination (AltGr is Ctrl+Alt on
  // some platforms, and AltGr+A types "ą" in Polish), the letter is typed.
  const QString text = key.text();
  if (!text.isEmpty() && text.at(0).isPrint() && text.compare(QLatin1String("a"), Qt::CaseInsensitive) != 0)
    return false;
  MText->selectAll();
  return true;
}

// The plain text maps every character of the document to one UTF-16 unit
// (paragraph and line separators become LF, the no-break space a space), so
// offsets into it are cursor positions in MText.
void TFCitemesh::BBCheckClick() { CheckWith(Options_); }

bool TFCitemesh::CheckWith(const citemesh::TCheckOptions& options) {
  MText->FinishFilling();
  return CheckPaneText(MText->toPlainText(), options);
}

bool TFCitemesh::CheckPaneText(QStringView text, const citemesh::TCheckOptions& options) {
  const auto Refuse = [this](const std::exception& e) {
    // The message box waits for the user: the text is whole before it shows.
    MText->FinishFilling();
    TCitemeshApplication::ShowException(QString::fromUtf8(e.what()));
    return false;
  };
  const citemesh::TKeyCollation collation = citemesh::TKeyCollation::FromEnvironment();
  std::optional<citemesh::TCheckResult> result;
  try {
    result.emplace(citemesh::CheckDocument(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        collation, true, options));
  } catch (const citemesh::ESurrogateError& e) {
    return Refuse(e);
  } catch (const citemesh::EPatternError& e) {
    return Refuse(e);
  } catch (const citemesh::ESplitLimitError& e) {
    return Refuse(e);
  }
  ShowReport(*MResults, citemesh::ReportLines(*result));
  ReportShown_ = true;
  ASaveReport->setEnabled(true);
  SetReportStale(false);
  SetFindingPlaces(*result, static_cast<std::size_t>(text.size()));
  return true;
}

void TFCitemesh::BOptionsClick() {
  // Parented to the window, so it goes if the window is torn down while it is open.
  QPointer<TFOptions> dialog = new TFOptions(this, Options_);
  struct TRelease {
    QPointer<TFOptions>& Dialog;
    ~TRelease() { delete Dialog.data(); }
  } release{dialog};
  // A report the user is reading follows the new options at once, and
  // options it cannot be made with are not taken. One of an earlier text
  // waits for the next check, as it does for the text.
  dialog->OnApply = [this](const citemesh::TCheckOptions& options) {
    return !ReportShown_ || ReportStale_ || CheckWith(options);
  };
  if (dialog->exec() != QDialog::Accepted || !dialog || dialog->Options() == Options_) return;
  Options_ = dialog->Options();
  SaveCheckOptions(kPlacementPath, Options_);
  ShowOptions();
}

void TFCitemesh::ShowOptions() {
  const QString summary = OptionsSummary(Options_);
  QString details;
  if (Options_.AnyOn()) {
    QStringList lines{summary};
    if (Options_.SplitGroups)
      lines.append(QStringLiteral("Grouped citations are split: [1, 3-5] cites [1], [3], [4], [5]."));
    for (const std::u16string& pattern : Options_.IgnorePatterns)
      lines.append(QStringLiteral("Keys matching %1 are ignored.").arg(View(pattern)));
    details = lines.join(QLatin1Char('\n'));
  }
  OptionsNote_ = summary;
  LOptions->setToolTip(details);
  LOptions->setAccessibleName(summary);
  LOptions->setAccessibleDescription(details);
  LOptions->setVisible(Options_.AnyOn());
  PlaceOptionsNote();
  DescribeResults();
}

// The pane's description tells a screen reader what the eye sees around the
// report: that it is out of date, and the options it was made with.
void TFCitemesh::DescribeResults() {
  QStringList notes;
  if (ReportStale_) notes.append(kStaleNote);
  if (Options_.AnyOn()) notes.append(OptionsSummary(Options_) + QLatin1Char('.'));
  MResults->setAccessibleDescription(notes.join(QLatin1Char(' ')));
}

void TFCitemesh::AOpenExecute() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a document"), QString(), kDocumentFilter);
  if (!path.isEmpty()) OpenFile(path);
}

void TFCitemesh::ASaveReportExecute() {
  const QString suggested =
      OpenedFile_.isEmpty() ? QStringLiteral("report.txt") : QFileInfo(OpenedFile_).completeBaseName() + QStringLiteral("-report.txt");
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the report"), suggested,
                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
  if (!path.isEmpty()) SaveReport(path);
}

bool TFCitemesh::OpenFile(const QString& path) {
  std::u16string text;
  try {
    text = qor::ReadDocumentFile(QFile::encodeName(path).toStdString());
  } catch (const std::bad_alloc&) {
    ShowFileError(QStringLiteral("%1 could not be opened: it is too large for the memory left.").arg(QDir::toNativeSeparators(path)));
    return false;
  } catch (const std::exception& e) {
    ShowFileError(QStringLiteral("%1 could not be opened: %2.").arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
    return false;
  }
  const QString whole(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
  std::u16string().swap(text);
  // One edit, so one undo brings back the text the pane held before.
  Opening_ = true;
  MText->ReplaceText(whole);
  Opening_ = false;
  OpenedFile_ = QFileInfo(path).fileName();
  ShowCaption();
  // While the rest goes in, the check reads the text as the pane will hold it.
  CheckPaneText(MText->IsFilling() ? PaneText(whole) : MText->toPlainText(), Options_);
  return true;
}

bool TFCitemesh::SaveReport(const QString& path) {
  // The report as the pane shows it, each line ended, as citemesh-check prints it.
  QString report = MResults->toPlainText();
  if (!report.isEmpty()) report += QLatin1Char('\n');
  QSaveFile file(path);
  const QByteArray bytes = report.toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    ShowFileError(QStringLiteral("The report could not be saved to %1: %2.")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
  }
  return true;
}

void TFCitemesh::ShowCaption() {
  setWindowTitle(OpenedFile_.isEmpty() ? Caption_ : Caption_ + QStringLiteral(" \u2014 ") + OpenedFile_);
}

void TFCitemesh::ShowFileError(const QString& message) {
  QMessageBox box(QMessageBox::Warning, Caption_, message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("FileErrorBox"));
  box.setAccessibleName(message);
  box.exec();
}

bool TFCitemesh::MTextDragOver(QDropEvent& drag) { return FormDragOver(drag); }

bool TFCitemesh::MTextDragDrop(QDropEvent& drop) { return FormDragDrop(drop); }

bool TFCitemesh::FormDragOver(QDropEvent& drag) {
  if (DraggedFile(drag.mimeData()).isEmpty()) return false;
  drag.setDropAction(Qt::CopyAction);
  drag.accept();
  return true;
}

bool TFCitemesh::FormDragDrop(QDropEvent& drop) {
  const QString path = DraggedFile(drop.mimeData());
  if (path.isEmpty()) return false;
  drop.setDropAction(Qt::CopyAction);
  drop.accept();
  OpenFile(path);
  return true;
}

void TFCitemesh::dragEnterEvent(QDragEnterEvent* event) {
  if (!FormDragOver(*event)) QWidget::dragEnterEvent(event);
}

void TFCitemesh::dragMoveEvent(QDragMoveEvent* event) {
  if (!FormDragOver(*event)) QWidget::dragMoveEvent(event);
}

void TFCitemesh::dropEvent(QDropEvent* event) {
  if (!FormDragDrop(*event)) QWidget::dropEvent(event);
}

void TFCitemesh::SetReportStale(bool stale) {
  if (stale == ReportStale_) return;
  ReportStale_ = stale;
  const QString note = stale ? kStaleNote : QString();
  MResults->setToolTip(note);
  LResults->setToolTip(note);
  // Screen readers hear of the change to the focused pane's name.
  DescribeResults();
  MResults->setAccessibleName(stale ? kStaleResultsName : kResultsName);
  ApplyResultsColours();
}

void TFCitemesh::ApplyResultsColours() {
  if (!ReportStale_) {
    // Back to the theme's colours, following it again.
    if (MResults->testAttribute(Qt::WA_SetPalette)) MResults->setPalette(QPalette());
    return;
  }
  // Greyed from the theme's own text colour, yet still readable.
  const QPalette theme = palette();
  const QColor faded = qor::FadedColour(theme.color(QPalette::Active, QPalette::Text),
                                        theme.color(QPalette::Active, QPalette::Base), 0.5, qor::TextContrast);
  QPalette greyed = MResults->palette();
  if (MResults->testAttribute(Qt::WA_SetPalette) && greyed.color(QPalette::Active, QPalette::Text) == faded &&
      greyed.color(QPalette::Inactive, QPalette::Text) == faded)
    return;
  greyed.setColor(QPalette::Active, QPalette::Text, faded);
  greyed.setColor(QPalette::Inactive, QPalette::Text, faded);
  MResults->setPalette(greyed);
}

void TFCitemesh::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ApplyResultsColours();
}

void TFCitemesh::SetFindingPlaces(const citemesh::TCheckResult& result) {
  SetFindingPlaces(result, static_cast<std::size_t>(MText->document()->characterCount() - 1));
}

void TFCitemesh::SetFindingPlaces(const citemesh::TCheckResult& result, std::size_t textLength) {
  ClearFindingPlaces();
  // A report line is one block of MResults: keys hold no line breaks, nor
  // the frame marks U+FDD0 and U+FDD1, which MText already turned into
  // paragraph breaks when they were pasted.
  for (std::size_t f = 0; f < result.FindingCount(); ++f) {
    std::vector<citemesh::TPlace> places;
    // Places beyond the text would belong to another input than the pane's.
    for (const citemesh::TPlace& p : result.Places(f))
      if (p.Length != 0 && p.Offset + p.Length <= textLength) places.push_back(p);
    if (places.empty()) continue;
    Findings_.push_back({static_cast<int>(citemesh::ReportLineOfFinding(f)), std::move(places)});
  }
  for (const TLocatedFinding& finding : Findings_)
    for (const citemesh::TPlace& place : finding.Places)
      Marked_.emplace_back(static_cast<int>(place.Offset), static_cast<int>(place.Offset + place.Length));
  // A duplicated entry that is never cited is about the same lines twice.
  std::sort(Marked_.begin(), Marked_.end());
  Marked_.erase(std::unique(Marked_.begin(), Marked_.end()), Marked_.end());
  HighlightVisiblePlaces(true);
}

void TFCitemesh::ClearFindingPlaces() {
  Findings_.clear();
  Marked_.clear();
  HighlightedRange_ = {-1, -1};
  if (MText->extraSelections().isEmpty()) return;
  // This runs while the input changes, even from the middle of the
  // document's clear(), which sets its list of cursors aside and puts it
  // back afterwards: a mark's cursor let go now would stay in that list,
  // freed. The marks go from the screen at once, their cursors once the
  // change is over.
  QList<QTextEdit::ExtraSelection> marks = MText->extraSelections();
  MText->setExtraSelections({});
  QTimer::singleShot(0, MText, [marks = std::move(marks)] {});
}

void TFCitemesh::HighlightVisiblePlaces(bool force) {
  if (Marked_.empty()) return;
  // From the start of the top screen line to the end of the bottom one.
  const QRect area = MText->viewport()->rect();
  QTextCursor top = MText->cursorForPosition(area.topLeft());
  top.movePosition(QTextCursor::StartOfLine);
  QTextCursor bottom = MText->cursorForPosition(area.bottomLeft());
  bottom.movePosition(QTextCursor::EndOfLine);
  const std::pair<int, int> range(top.position(), bottom.position());
  if (!force && range == HighlightedRange_) return;
  HighlightedRange_ = range;

  // Places never overlap, so their ends are in text order too.
  auto place = std::partition_point(Marked_.begin(), Marked_.end(),
                                    [&range](const std::pair<int, int>& m) { return m.second <= range.first; });
  QTextCharFormat format;
  format.setBackground(PlaceBackground(MText->palette()));
  QList<QTextEdit::ExtraSelection> selections;
  for (; place != Marked_.end() && place->first <= range.second; ++place) {
    QTextEdit::ExtraSelection selection{QTextCursor(MText->document()), format};
    selection.cursor.setPosition(place->first);
    selection.cursor.setPosition(place->second, QTextCursor::KeepAnchor);
    selections.append(selection);
  }
  MText->setExtraSelections(selections);
}

bool TFCitemesh::LocateFinding(int resultsBlock) {
  MText->FinishFilling();
  auto finding = std::partition_point(Findings_.begin(), Findings_.end(),
                                      [resultsBlock](const TLocatedFinding& f) { return f.Block < resultsBlock; });
  if (finding == Findings_.end() || finding->Block != resultsBlock) return false;
  const citemesh::TPlace place = finding->Places[finding->Next];
  finding->Next = (finding->Next + 1) % finding->Places.size();

  QTextCursor cursor(MText->document());
  cursor.setPosition(static_cast<int>(place.Offset));
  cursor.setPosition(static_cast<int>(place.Offset + place.Length), QTextCursor::KeepAnchor);
  // The focus stays where it is, so the next Enter steps on instead of typing
  // over the selected place; Esc takes the user there.
  MText->setTextCursor(cursor);
  MText->ensureCursorVisible();
  // Selecting makes the primary selection on X11; a selection made by the
  // program is no different for the user.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) clipboard->setText(cursor.selection().toPlainText(), QClipboard::Selection);
  return true;
}

bool TFCitemesh::MResultsKeyDown(const QKeyEvent& key) {
  if (key.modifiers() & ~Qt::KeypadModifier) return false;
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return LocateFinding(MResults->textCursor().blockNumber());
    case Qt::Key_Escape:
      MText->setFocus(Qt::OtherFocusReason);
      return true;
    default:
      return false;
  }
}

bool TFCitemesh::MResultsDblClick(const QMouseEvent& mouse) {
  if (mouse.button() != Qt::LeftButton || (mouse.modifiers() & ~Qt::KeypadModifier)) return false;
  return LocateFinding(MResults->cursorForPosition(mouse.position().toPoint()).blockNumber());
}

void TFCitemesh::MTextChange(int /*position*/, int charsRemoved, int charsAdded) {
  // The rest of a text already given to the pane changes nothing.
  if (MText->IsPuttingInSlice() || (charsRemoved == 0 && charsAdded == 0)) return;
  if (!Findings_.empty() || !Marked_.empty()) ClearFindingPlaces();
  if (ReportShown_) SetReportStale(true);
  if (!Opening_ && !OpenedFile_.isEmpty()) {
    OpenedFile_.clear();
    ShowCaption();
  }
}

void TFCitemesh::LWebClick() { qor::OpenURL(LWeb->text()); }

void TFCitemesh::SPPanesMoved(int resultsHeight) {
  ResultsHeight_ = resultsHeight;
  ApplyAnchors();
}

bool TFCitemesh::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      if (FormKeyDown(key)) return true;
      if (watched == BBCheck && BBCheckKeyDown(key)) return true;
      if (watched == BOptions && BOptionsKeyDown(key)) return true;
      if (watched == MText && MTextKeyDown(key)) return true;
      if (watched == MResults && MResultsKeyDown(key)) return true;
      break;
    }
    // Files dropped on the input pane are opened rather than their names typed.
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (watched == MText->viewport() && MTextDragOver(static_cast<QDropEvent&>(*event))) return true;
      break;
    case QEvent::Drop:
      if (watched == MText->viewport() && MTextDragDrop(static_cast<QDropEvent&>(*event))) return true;
      break;
    case QEvent::MouseButtonDblClick:
      if (watched == MResults->viewport() && MResultsDblClick(static_cast<const QMouseEvent&>(*event))) return true;
      break;
    // Whatever brings other lines on screen (scrolling, resizing, a new
    // layout) repaints them first.
    case QEvent::Paint:
      if (watched == MText->viewport()) HighlightVisiblePlaces();
      break;
    case QEvent::PaletteChange:
      if (watched == MText) HighlightVisiblePlaces(true);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TFCitemesh::LoadAnchors() {
  DesignClientSize_ = size();
  for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QVariant anchors = control->property("anchors");
    if (!anchors.isValid()) continue;
    const QStringList edges = anchors.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    Anchors_.push_back({control, control->geometry(), edges.contains(QLatin1String("left")),
                        edges.contains(QLatin1String("top")), edges.contains(QLatin1String("right")),
                        edges.contains(QLatin1String("bottom"))});
  }
  DesignInputHeight_ = MText->height();
  DesignResultsHeight_ = MResults->height();
  ResultsHeight_ = DesignResultsHeight_;
}

void TFCitemesh::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyAnchors();
}

void TFCitemesh::ApplyAnchors() {
  const int dx = width() - DesignClientSize_.width();
  const int dy = height() - DesignClientSize_.height();
  // The results pane takes the height the user gave it, as far as both panes
  // keep their least height; the boundary, with the button row and the
  // results label, moves up by what it gained.
  const int mostResults = std::max(kMinPaneHeight, DesignResultsHeight_ + DesignInputHeight_ + dy - kMinPaneHeight);
  const int results = std::clamp(ResultsHeight_, kMinPaneHeight, mostResults);
  const int raised = results - DesignResultsHeight_;
  for (const TAnchoring& a : Anchors_) {
    QRect r = a.Design;
    // Along each axis: anchored to both edges stretches, to the far edge only
    // moves, to the near edge (or none) stays.
    if (a.Left && a.Right)
      r.setWidth(r.width() + dx);
    else if (a.Right)
      r.translate(dx, 0);
    if (a.Top && a.Bottom)
      r.setHeight(r.height() + dy);
    else if (a.Bottom)
      r.translate(0, dy);
    if (a.Control == MText)
      r.setBottom(r.bottom() - raised);
    else if (a.Control == MResults)
      r.setTop(r.top() - raised);
    else if (a.Control == BBCheck || a.Control == BOptions || a.Control == LResults)
      r.translate(0, -raised);
    // Nor does a button's caption, in a larger desktop font.
    if (a.Control == BOptions && BOptions->sizeHint().width() > r.width())
      r.setLeft(r.right() + 1 - BOptions->sizeHint().width());

    // A caption never gets clipped: a label too small for its text in this
    // font grows away from the edges it is anchored to.
    if (auto* label = qobject_cast<QLabel*>(a.Control)) {
      const QSize needed = label->sizeHint();
      if (needed.width() > r.width()) {
        if (a.Right && !a.Left)
          r.setLeft(r.right() + 1 - needed.width());
        else
          r.setWidth(needed.width());
      }
      if (needed.height() > r.height()) {
        if (a.Bottom && !a.Top)
          r.setTop(r.bottom() + 1 - needed.height());
        else
          r.setHeight(needed.height());
      }
    }
    a.Control->setGeometry(r);
  }
  // The splitter fills the gap between the input pane and the button row.
  SPPanes->SetRange(kMinPaneHeight, mostResults);
  SPPanes->SetValue(results);
  const int gapTop = MText->geometry().bottom() + 1;
  SPPanes->setGeometry(MText->x(), gapTop, MText->width(), BBCheck->y() - gapTop);
  PlaceOptionsNote();
}

void TFCitemesh::PlaceOptionsNote() {
  const QRect caption = LResults->geometry();
  const int left = caption.right() + 1 + kRowGap;
  const int width = std::max(0, BOptions->x() - kRowGap - left);
  // Where the whole note does not fit, that options are on says more than
  // the start of which.
  const QFontMetrics metrics = LOptions->fontMetrics();
  const QString shown =
      OptionsNote_.isEmpty() || metrics.horizontalAdvance(OptionsNote_) <= width ? OptionsNote_ : kOptionsOn;
  LOptions->setText(metrics.elidedText(shown, Qt::ElideRight, width));
  // On the caption's line: the same bottom, whatever the two fonts' heights.
  const int height = std::max(caption.height(), LOptions->sizeHint().height());
  LOptions->setGeometry(left, caption.bottom() + 1 - height, width, height);
}
