#include "FindingPlaces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>

namespace {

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

}  // namespace

void TFindingPlaces::Set(const citemesh::TCheckResult& result, std::size_t textLength) {
  Clear();
  // A report line is one block of the results pane: keys hold no line
  // breaks, nor the frame marks U+FDD0 and U+FDD1, which the input pane
  // already turned into paragraph breaks when they were pasted.
  for (std::size_t f = 0; f < result.FindingCount(); ++f) {
    std::vector<citemesh::TPlace> places;
    // Places beyond the text would belong to another input than the pane's.
    for (const citemesh::TPlace& p : result.Places(f))
      if (p.Length != 0 && p.Offset + p.Length <= textLength) places.push_back(p);
    if (places.empty()) continue;
    Findings_.push_back({static_cast<int>(citemesh::ReportLineOfFinding(f)), std::move(places)});
  }
  for (const TFinding& finding : Findings_)
    for (const citemesh::TPlace& place : finding.Places)
      Marked_.emplace_back(static_cast<int>(place.Offset), static_cast<int>(place.Offset + place.Length));
  // A duplicated entry that is never cited is about the same lines twice.
  std::sort(Marked_.begin(), Marked_.end());
  Marked_.erase(std::unique(Marked_.begin(), Marked_.end()), Marked_.end());
  MarkVisible(true);
}

void TFindingPlaces::Clear() {
  Findings_.clear();
  Marked_.clear();
  MarkedRange_ = {-1, -1};
  QList<QTextEdit::ExtraSelection> marks = Input_.extraSelections();
  if (marks.isEmpty()) return;
  // This runs while the input changes, even from the middle of the
  // document's clear(), which sets its list of cursors aside and puts it
  // back afterwards: a mark's cursor let go now would stay in that list,
  // freed. The marks go from the screen at once, their cursors once the
  // change is over.
  Input_.setExtraSelections({});
  QTimer::singleShot(0, &Input_, [marks = std::move(marks)] {});
}

void TFindingPlaces::MarkVisible(bool force) {
  if (Marked_.empty()) return;
  // From the start of the top screen line to the end of the bottom one.
  const QRect area = Input_.viewport()->rect();
  QTextCursor top = Input_.cursorForPosition(area.topLeft());
  top.movePosition(QTextCursor::StartOfLine);
  QTextCursor bottom = Input_.cursorForPosition(area.bottomLeft());
  bottom.movePosition(QTextCursor::EndOfLine);
  const std::pair<int, int> range(top.position(), bottom.position());
  if (!force && range == MarkedRange_) return;
  MarkedRange_ = range;

  // Places never overlap, so their ends are in text order too.
  auto place = std::partition_point(Marked_.begin(), Marked_.end(),
                                    [&range](const std::pair<int, int>& m) { return m.second <= range.first; });
  QTextCharFormat format;
  format.setBackground(PlaceBackground(Input_.palette()));
  QList<QTextEdit::ExtraSelection> selections;
  for (; place != Marked_.end() && place->first <= range.second; ++place) {
    QTextEdit::ExtraSelection selection{QTextCursor(Input_.document()), format};
    selection.cursor.setPosition(place->first);
    selection.cursor.setPosition(place->second, QTextCursor::KeepAnchor);
    selections.append(selection);
  }
  Input_.setExtraSelections(selections);
}

bool TFindingPlaces::SelectNext(int reportLine) {
  auto finding = std::partition_point(Findings_.begin(), Findings_.end(),
                                      [reportLine](const TFinding& f) { return f.ReportLine < reportLine; });
  if (finding == Findings_.end() || finding->ReportLine != reportLine) return false;
  const citemesh::TPlace place = finding->Places[finding->Next];
  finding->Next = (finding->Next + 1) % finding->Places.size();

  QTextCursor cursor(Input_.document());
  cursor.setPosition(static_cast<int>(place.Offset));
  cursor.setPosition(static_cast<int>(place.Offset + place.Length), QTextCursor::KeepAnchor);
  // The focus stays where it is, so the next Enter steps on instead of typing
  // over the selected place; Esc takes the user there.
  Input_.setTextCursor(cursor);
  Input_.ensureCursorVisible();
  // Selecting makes the primary selection on X11; a selection made by the
  // program is no different for the user.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection()) clipboard->setText(cursor.selection().toPlainText(), QClipboard::Selection);
  return true;
}
