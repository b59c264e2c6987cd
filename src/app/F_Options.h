#pragma once

// The options dialog: how the check reads citations beyond the plain rule
// (grouped citations split, keys that are no citations ignored), and where
// the window keeps those options between runs.

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "CheckOptions.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// How many ignore patterns the options hold, and how long one may be: far
// more than anyone writes by hand, few enough that every key of a large
// document is matched in good time.
inline constexpr int MaxIgnorePatterns = 100;
inline constexpr int MaxPatternLength = 1000;

// Why the options cannot be used: too many patterns, a pattern too long, or
// one that does not compile (naming it and ICU's reason). Nothing when they
// can. Pattern is the pattern at fault, if one is.
struct TOptionsProblem {
  QString Message;
  QString Pattern;
};
std::optional<TOptionsProblem> OptionsProblem(const citemesh::TCheckOptions& options);

// The options kept in the group "Options" of the settings store the window's
// placement lives in (basePath as for qor::LoadFormPlacement). Whatever is
// missing, of the wrong type or unusable is left out and the rest kept: a
// value that is no boolean leaves splitting off, a pattern that is empty,
// too long or does not compile is dropped, and a list longer than any the
// program writes is dropped whole. Never throws.
citemesh::TCheckOptions LoadCheckOptions(const QString& basePath) noexcept;
// A store that cannot be written is skipped.
void SaveCheckOptions(const QString& basePath, const citemesh::TCheckOptions& options) noexcept;

// "Options: groups split, 2 patterns ignored"; empty when every option is off.
QString OptionsSummary(const citemesh::TCheckOptions& options);

class TFOptions : public QDialog {
  Q_OBJECT

 public:
  TFOptions(QWidget* owner, const citemesh::TCheckOptions& options);

  // The controls of the dialog, owned by it.
  QCheckBox* CBSplitGroups;
  QCheckBox* CBPageFooters;
  QLabel* LPatterns;
  QPlainTextEdit* MPatterns;
  QLabel* LPatternsHint;
  QPushButton* BOK;
  QPushButton* BCancel;

  // The options the controls stand for now: the page footer pattern first
  // when chosen, then each non-empty line, trimmed, once.
  citemesh::TCheckOptions EditedOptions() const;
  // The options in force: those given, until OK accepts the edited ones.
  const citemesh::TCheckOptions& Options() const noexcept { return Options_; }

  // Asked on OK with edited options that differ from those in force and are
  // usable; returns false to keep the dialog open (it has told the user why).
  // The window uses it to check its text again with them.
  std::function<bool(const citemesh::TCheckOptions&)> OnApply;

  void BOKClick();

 private:
  // Tells the user what is wrong and selects the line of the pattern at fault.
  void ShowProblem(const TOptionsProblem& problem);

  citemesh::TCheckOptions Options_;
};
