#include "F_Citemesh.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocument>
#include <algorithm>
#include <optional>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "F_Options.h"
#include "QorAnchors.h"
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

const QString kOptionsOn = QStringLiteral("Options on");
const QString kResultsName = QStringLiteral("Results");
const QString kStaleResultsName = QStringLiteral("Results (out of date)");
const QString kStaleNote =
    QStringLiteral("Out of date: this report is of an earlier text. Check again for the text as it is now.");

}  // namespace

void ShowReport(QPlainTextEdit& pane, const citemesh::TReport& report) {
  qsizetype length = 0;
  for (const auto& line : report) length += static_cast<qsizetype>(line.size()) + 1;
  QString text;
  text.reserve(length);
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += QStringView(report[i]);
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
  Places_ = std::make_unique<TFindingPlaces>(*MText);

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
        std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())),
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
  Places_->Set(*result, static_cast<std::size_t>(text.size()));
  return true;
}

void TFCitemesh::BOptionsClick() {
  // Parented to the window, so it goes if the window is torn down while it is open.
  QPointer<TFOptions> dialog = new TFOptions(this, Options_);
  const auto release = qScopeGuard([&dialog] { delete dialog.data(); });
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
      lines.append(QStringLiteral("Keys matching %1 are ignored.").arg(QStringView(pattern)));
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
  if (!OptionsNote_.isEmpty()) notes.append(OptionsNote_ + QLatin1Char('.'));
  MResults->setAccessibleDescription(notes.join(QLatin1Char(' ')));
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
  Places_->Set(result, static_cast<std::size_t>(MText->document()->characterCount() - 1));
}

bool TFCitemesh::LocateFinding(int resultsBlock) {
  MText->FinishFilling();
  return Places_->SelectNext(resultsBlock);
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
  if (!Places_->IsEmpty()) Places_->Clear();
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
      if (watched == MText->viewport() && FormDragOver(static_cast<QDropEvent&>(*event))) return true;
      break;
    case QEvent::Drop:
      if (watched == MText->viewport() && FormDragDrop(static_cast<QDropEvent&>(*event))) return true;
      break;
    case QEvent::MouseButtonDblClick:
      if (watched == MResults->viewport() && MResultsDblClick(static_cast<const QMouseEvent&>(*event))) return true;
      break;
    // Whatever brings other lines on screen (scrolling, resizing, a new
    // layout) repaints them first.
    case QEvent::Paint:
      if (watched == MText->viewport()) Places_->MarkVisible();
      break;
    case QEvent::PaletteChange:
      if (watched == MText) Places_->MarkVisible(true);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TFCitemesh::LoadAnchors() {
  Anchors_ = std::make_unique<qor::TAnchors>(*this);
  DesignInputHeight_ = MText->height();
  DesignResultsHeight_ = MResults->height();
  ResultsHeight_ = DesignResultsHeight_;
}

void TFCitemesh::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ApplyAnchors();
}

void TFCitemesh::ApplyAnchors() {
  const int dy = height() - Anchors_->DesignSize().height();
  // The results pane takes the height the user gave it, as far as both panes
  // keep their least height; the boundary, with the button row and the
  // results label, moves up by what it gained.
  const int mostResults = std::max(kMinPaneHeight, DesignResultsHeight_ + DesignInputHeight_ + dy - kMinPaneHeight);
  const int results = std::clamp(ResultsHeight_, kMinPaneHeight, mostResults);
  const int raised = results - DesignResultsHeight_;
  Anchors_->Apply([&](QWidget& control, QRect& r) {
    if (&control == MText)
      r.setBottom(r.bottom() - raised);
    else if (&control == MResults)
      r.setTop(r.top() - raised);
    else if (&control == BBCheck || &control == BOptions || &control == LResults)
      r.translate(0, -raised);
    // Nor does a button's caption, in a larger desktop font.
    if (&control == BOptions && BOptions->sizeHint().width() > r.width())
      r.setLeft(r.right() + 1 - BOptions->sizeHint().width());
  });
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
