/*
 * Keeps the check's options between runs, tests whether they can be used, sums them up in one line
 * and lets the user edit them in a dialog. OptionsProblem judges patterns from the store and from
 * the dialog alike: a bad stored one is dropped silently, a bad edited one is reported and keeps
 * the dialog open. The dialog's constructor turns options into controls and EditedOptions turns
 * the controls back into options. The page footer pattern is an ordinary member of the pattern
 * list that the dialog shows as a check box. The dialog itself writes nothing to the store; that
 * takes a call of SaveCheckOptions.
 */
#include "F_Options.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CitemeshApplication.h"
#include "KeyFilter.h"
#include "QorForms.h"

namespace {

// Load and save find the values by these names, so after a change of one, values already stored
// under the old name are no longer read.
const QString kGroup = QStringLiteral("Options");
const QString kSplitGroups = QStringLiteral("SplitGroups");
const QString kIgnorePatterns = QStringLiteral("IgnorePatterns");

// Built once, on the first call. The dialog's constructor compares patterns with this text and
// EditedOptions adds the same text, which is what lets the check box survive closing and reopening
// the dialog.
const std::u16string& PageFooter() {
  static const std::u16string pattern(citemesh::PageFooterPattern);
  return pattern;
}

// A pattern as a message quotes it: the start of one pasted by mistake
// tells which it is.
QString Shown(const QString& pattern) {
  constexpr qsizetype kShown = 60;
  if (pattern.size() <= kShown) return pattern;
  qsizetype end = kShown;
  // Lengths count UTF-16 units. If the 60th unit is the first half of a surrogate pair, the cut
  // moves back to 59, so that no half character stands before the ellipsis.
  if (pattern.at(end - 1).isHighSurrogate()) --end;
  return pattern.left(end) + QChar(0x2026);
}

// A stored boolean as the store itself writes it; anything else is none.
std::optional<bool> StoredBoolean(const QVariant& value) {
  // QVariant's own conversion would take nearly any non-empty text, such as "yes", for true; here
  // only the words true and false count, in any letter case, and "1" gives no value.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

// A stored list of texts: the store reads a list of one back as a text.
std::optional<QStringList> StoredTexts(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return QStringList{value.toString()};
  if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList) return std::nullopt;
  const QVariantList items = value.toList();
  QStringList texts;
  for (const QVariant& item : items) {
    // One item that is no text discards the whole list, not just that item.
    if (item.typeId() != QMetaType::QString) return std::nullopt;
    texts.append(item.toString());
  }
  return texts;
}

}  // namespace

std::optional<TOptionsProblem> OptionsProblem(const citemesh::TCheckOptions& options) {
  const auto& patterns = options.IgnorePatterns;
  // The cheap tests of count and length come first, so the number and size of the patterns are
  // bounded before any is compiled. Only the first problem met is returned. This one concerns no
  // single pattern, so Pattern stays empty and ShowProblem selects no line.
  if (patterns.size() > static_cast<std::size_t>(MaxIgnorePatterns))
    return TOptionsProblem{QStringLiteral("There are %1 patterns; the check takes at most %2.")
                               .arg(patterns.size())
                               .arg(MaxIgnorePatterns),
                           QString()};
  for (const std::u16string& pattern : patterns) {
    if (pattern.size() > static_cast<std::size_t>(MaxPatternLength))
      return TOptionsProblem{QStringLiteral("The pattern \"%1\" is %2 characters long; a pattern may have at most %3.")
                                 .arg(Shown(QString::fromStdU16String(pattern)))
                                 .arg(pattern.size())
                                 .arg(MaxPatternLength),
                             QString::fromStdU16String(pattern)};
  }
  try {
    // Built only to see whether the patterns compile, and dropped at once.
    citemesh::TKeyFilter filter(patterns);
  } catch (const citemesh::EPatternError& e) {
    return TOptionsProblem{QString::fromUtf8(e.what()), QString::fromStdU16String(e.Pattern())};
  }
  return std::nullopt;
}

// Fills the result step by step, so each early return, and the catch as well, hands back what has
// been accepted up to then.
citemesh::TCheckOptions LoadCheckOptions(const QString& basePath) noexcept {
  citemesh::TCheckOptions options;
  try {
    const std::unique_ptr<QSettings> store = qor::OpenStore(basePath, kGroup);
    if (!store) return options;
    // A missing value and one that is no boolean both come out as nothing, and so as off.
    options.SplitGroups = StoredBoolean(store->value(kSplitGroups)).value_or(false);
    const std::optional<QStringList> stored = StoredTexts(store->value(kIgnorePatterns));
    // More than the program ever writes is none of its writing.
    if (!stored || stored->size() > MaxIgnorePatterns) return options;
    for (const QString& text : *stored) {
      const std::u16string pattern = text.trimmed().toStdU16String();
      // Compared after trimming, so "a" and " a " count as one pattern and the first keeps its
      // place. A linear search is enough here, as the list has at most MaxIgnorePatterns items.
      if (pattern.empty() || std::find(options.IgnorePatterns.begin(), options.IgnorePatterns.end(), pattern) !=
                                 options.IgnorePatterns.end())
        continue;
      citemesh::TCheckOptions one;
      one.IgnorePatterns = {pattern};
      // Each pattern is tried in options of its own: tested together, one that does not compile
      // would condemn the good ones too.
      if (!OptionsProblem(one)) options.IgnorePatterns.push_back(pattern);
    }
  } catch (...) {
    // What was read so far stands; the rest is off.
  }
  return options;
}

void SaveCheckOptions(const QString& basePath, const citemesh::TCheckOptions& options) noexcept {
  try {
    const std::unique_ptr<QSettings> store = qor::OpenStore(basePath, kGroup);
    if (!store) return;
    // Written when off as well, so that an earlier true is replaced.
    store->setValue(kSplitGroups, options.SplitGroups);
    QStringList patterns;
    for (const std::u16string& pattern : options.IgnorePatterns) patterns.append(QString::fromStdU16String(pattern));
    // The store writes an empty list as no value it could read back.
    if (patterns.isEmpty())
      store->remove(kIgnorePatterns);
    else
      store->setValue(kIgnorePatterns, patterns);
    qor::CommitStore(*store);
  } catch (...) {
    // Not saved, as with the placement.
  }
}

QString OptionsSummary(const citemesh::TCheckOptions& options) {
  QStringList parts;
  if (options.SplitGroups) parts.append(QStringLiteral("groups split"));
  // The page footer pattern counts like any other: with the footer box ticked and one line typed,
  // the note says 2 patterns ignored.
  const auto patterns = options.IgnorePatterns.size();
  if (patterns == 1) parts.append(QStringLiteral("1 pattern ignored"));
  if (patterns > 1) parts.append(QStringLiteral("%1 patterns ignored").arg(patterns));
  if (parts.isEmpty()) return {};
  return QStringLiteral("Options: ") + parts.join(QStringLiteral(", "));
}

TFOptions::TFOptions(QWidget* owner, const citemesh::TCheckOptions& options) : QDialog(owner), Options_(options) {
  setObjectName(QStringLiteral("FOptions"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Options"));
  setAccessibleName(windowTitle());
  if (owner != nullptr) setFont(owner->font());

  CBSplitGroups = new QCheckBox(QStringLiteral("&Split grouped citations ([1, 3-5] cites [1], [3], [4], [5])"), this);
  CBSplitGroups->setObjectName(QStringLiteral("CBSplitGroups"));
  CBPageFooters = new QCheckBox(QStringLiteral("Ignore &page footers ([Page 12])"), this);
  CBPageFooters->setObjectName(QStringLiteral("CBPageFooters"));
  LPatterns = new QLabel(QStringLiteral("Ignore &keys that match these patterns, one per line:"), this);
  LPatterns->setObjectName(QStringLiteral("LPatterns"));
  MPatterns = new QPlainTextEdit(this);
  MPatterns->setObjectName(QStringLiteral("MPatterns"));
  // The label's access key, Alt+K, moves the focus to its buddy; without one it would have no
  // control to go to.
  LPatterns->setBuddy(MPatterns);
  LPatternsHint =
      new QLabel(QStringLiteral("ICU regular expressions, each matched against a whole key, brackets included:\n"
                                "\\[Fig\\. [0-9]+\\] leaves out [Fig. 3], on either side of the check."),
                 this);
  LPatternsHint->setObjectName(QStringLiteral("LPatternsHint"));
  LPatternsHint->setTextFormat(Qt::PlainText);
  LPatternsHint->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // Patterns are code: one per line, unwrapped, in the fixed-pitch face.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A font set in pixels reports a point size of -1; the fixed face then keeps its own size.
  // Otherwise it is one point larger than the dialog's: 9 gives 10.
  fixed.setPointSize(font().pointSize() > 0 ? font().pointSize() + 1 : fixed.pointSize());
  MPatterns->setFont(fixed);
  MPatterns->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the field instead of typing a tab, so the buttons can be reached by keyboard.
  MPatterns->setTabChangesFocus(true);
  MPatterns->setMinimumHeight(MPatterns->fontMetrics().lineSpacing() * 6);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  BOK = buttons->button(QDialogButtonBox::Ok);
  BOK->setObjectName(QStringLiteral("BOK"));
  BCancel = buttons->button(QDialogButtonBox::Cancel);
  BCancel->setObjectName(QStringLiteral("BCancel"));
  // OK goes to BOKClick, not straight to accept, because the options may still be refused and the
  // dialog must then stay open. Cancel closes it with Options_ untouched.
  connect(BOK, &QPushButton::clicked, this, &TFOptions::BOKClick);
  connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CBSplitGroups);
  layout->addWidget(CBPageFooters);
  layout->addSpacing(6);
  layout->addWidget(LPatterns);
  layout->addWidget(MPatterns, 1);
  layout->addWidget(LPatternsHint);
  layout->addSpacing(6);
  layout->addWidget(buttons);

  // Voice control and screen readers name each control as it is shown.
  for (QWidget* w : std::initializer_list<QWidget*>{CBSplitGroups, CBPageFooters, BOK, BCancel})
    w->setAccessibleName(static_cast<QAbstractButton*>(w)->text().remove(QLatin1Char('&')));
  LPatterns->setAccessibleName(LPatterns->text().remove(QLatin1Char('&')));
  MPatterns->setAccessibleName(LPatterns->accessibleName());
  LPatternsHint->setAccessibleName(LPatternsHint->text());
  MPatterns->setAccessibleDescription(LPatternsHint->text());

  CBSplitGroups->setChecked(options.SplitGroups);
  QStringList lines;
  for (const std::u16string& pattern : options.IgnorePatterns) {
    // Only the exact footer text becomes the tick; a variant of it stays a line. Kept as a line
    // too, the footer would still be ignored after the user cleared the box.
    if (pattern == PageFooter())
      CBPageFooters->setChecked(true);
    else
      lines.append(QString::fromStdU16String(pattern));
  }
  MPatterns->setPlainText(lines.join(QLatin1Char('\n')));

  resize(sizeHint().expandedTo(QSize(440, 0)));
  CBSplitGroups->setFocus();
}

citemesh::TCheckOptions TFOptions::EditedOptions() const {
  citemesh::TCheckOptions edited;
  edited.SplitGroups = CBSplitGroups->isChecked();
  // A set, not a search of the list: a paste of a million lines is refused
  // by count, and must not take minutes to be counted.
  std::set<std::u16string> seen;
  auto add = [&edited, &seen](std::u16string pattern) {
    // The set takes its own copy first, so the pattern can then be moved into the list, which
    // keeps the order of first appearance. The lines "a", "", " a " and "b" give a and b.
    if (!pattern.empty() && seen.insert(pattern).second) edited.IgnorePatterns.push_back(std::move(pattern));
  };
  // Added before the lines, so a line that repeats the footer pattern is the one dropped as a
  // duplicate.
  if (CBPageFooters->isChecked()) add(PageFooter());
  // Line by line as the user sees them; a stray space at either end is no
  // part of a key's pattern.
  for (QTextBlock line = MPatterns->document()->begin(); line.isValid(); line = line.next())
    add(line.text().trimmed().toStdU16String());
  return edited;
}

void TFOptions::BOKClick() {
  const citemesh::TCheckOptions edited = EditedOptions();
  // Unchanged options skip both the test and OnApply, so OK then just closes the dialog.
  if (edited != Options_) {
    if (const auto problem = OptionsProblem(edited)) {
      ShowProblem(*problem);
      return;
    }
    // OnApply may be left unset, and calling an empty std::function throws. When it returns false,
    // Options_ still holds the options in force and the controls keep the user's edits.
    if (OnApply && !OnApply(edited)) return;
    // Set before accept, so that whoever reacts to the dialog closing reads the new options from
    // Options().
    Options_ = edited;
  }
  accept();
}

void TFOptions::ShowProblem(const TOptionsProblem& problem) {
  QMessageBox box(QMessageBox::Warning, TCitemeshApplication::Title(), problem.Message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("PatternBox"));
  box.setAccessibleName(QStringLiteral("Pattern not accepted"));
  box.exec();
  // Back where the fault is: the pattern's line selected.
  for (QTextBlock line = MPatterns->document()->begin(); line.isValid(); line = line.next()) {
    // Lines are trimmed here because EditedOptions trimmed the pattern. Without the test for an
    // empty Pattern, a problem of count would select the first blank line. A pattern that came
    // from the footer box and stands in no line selects nothing.
    if (problem.Pattern.isEmpty() || line.text().trimmed() != problem.Pattern) continue;
    // The cursor starts at the beginning of the line and carries its anchor to the end, so the
    // whole line is selected, outer spaces included, and typing replaces it.
    QTextCursor cursor(line);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    MPatterns->setTextCursor(cursor);
    MPatterns->setFocus(Qt::OtherFocusReason);
    return;
  }
}
