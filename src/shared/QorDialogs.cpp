/*
 * Shows a modal About dialog in one of eight languages and works out which language that is.
 * DetectUILanguage takes the session's locale name through a language number to a row of the text
 * table and stores the row in UILanguage. The dialog's constructor reads that row, AboutWebPage
 * and the executable's version and year once, so both globals must be set before ShowAboutBox;
 * later changes do not reach an open dialog.
 */
#include "QorDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "QorDesktop.h"
#include "QorLinkLabel.h"
#include "QorUtils.h"

namespace qor {

// The row order is tied to the numbers UILanguageOfPrimaryLanguage returns: moving or inserting a
// row means changing them too. Each row is filled by position, in the field order of TAboutTexts.
const std::array<TAboutTexts, UILanguageCount> AboutTexts = {{
    {"English", "About", "Version", "This program is released as freeware", "Copyright ©", "Web", "E-mail", "OK"},
    {"Czech", "O programu", "Verze", "Tento program je freeware", "Copyright ©", "Web", "E-mail", "OK"},
    {"German", "Über das Programm", "Version", "Dieses Programm ist Freeware", "Copyright ©", "Web", "E-mail", "OK"},
    {"Spanish", "Sobre programa", "Versión", "This program is released as freeware", "Copyright ©", "Web", "E-mail",
     "OK"},
    {"Portuguese", "Sobre programa", "Versão", "This program is released as freeware", "Copyright ©", "Web", "E-mail",
     "OK"},
    {"French", "Sur le programme", "Version", "Ce programme est freeware", "Copyright ©", "Web", "E-mail", "OK"},
    {"Italian", "Sul programma", "Versione", "Il programma è freeware", "Copyright ©", "Web", "E-mail", "OK"},
    {"Russian", "О программе", "Версия", "Эта программа freeware", "Copyright ©", "Web", "E-mail", "OK"},
}};

int UILanguage = 0;
QString AboutWebPage;

namespace {

// Windows primary language numbers, as the text table was first keyed.
constexpr int LangCzech = 0x05;
constexpr int LangGerman = 0x07;
constexpr int LangSpanish = 0x0A;
constexpr int LangFrench = 0x0C;
constexpr int LangItalian = 0x10;
constexpr int LangPortuguese = 0x16;
constexpr int LangRussian = 0x19;

// UILanguage is a plain global that other code can set, so a value outside 0 to 7 falls back to
// the English row instead of indexing past the table.
const TAboutTexts& Texts() {
  const int index = (UILanguage >= 0 && UILanguage < UILanguageCount) ? UILanguage : 0;
  return AboutTexts[static_cast<std::size_t>(index)];
}

QString U8(const char* text) { return QString::fromUtf8(text); }

// Changes only A to Z, so the result does not depend on the process's locale as std::tolower
// would.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A link of the dialog: underlined, opening with the given action.
template <typename Action>
TLinkLabel* Link(const QString& text, QWidget* parent, Action&& onClick) {
  auto* link = new TLinkLabel(text, parent);
  QFont f = link->font();
  f.setUnderline(true);
  link->setFont(f);
  // The parent is also the connection's context object, so the action, which captures the dialog,
  // is disconnected when the dialog is destroyed.
  QObject::connect(link, &TLinkLabel::Clicked, parent, std::forward<Action>(onClick));
  return link;
}

// Places a label at its designed spot, sized to its text like an auto-sized label.
template <typename Label>
Label* Place(Label* label, const char* name, int left, int top) {
  label->setObjectName(QString::fromLatin1(name));
  label->setAccessibleName(label->text().isEmpty() ? QString::fromLatin1(name) : label->text());
  label->move(left, top);
  // The size comes from the label's current text and font, so both must be set before Place is
  // called.
  label->adjustSize();
  return label;
}

// Works on a copy, so the caller's base font is unchanged; setting a point size replaces the pixel
// size the base carries.
QFont Sized(QFont f, int pointSize, bool bold) {
  f.setPointSize(pointSize);
  f.setBold(bold);
  return f;
}

}  // namespace

int PrimaryLanguageOfLocale(std::string_view localeName) {
  // The language code runs up to the territory, codeset or modifier.
  const auto end = localeName.find_first_of("_.@");
  // For "de_AT.UTF-8@euro" the code is "de", giving 7; "C" has no separator, is taken whole as "c"
  // and gives 0.
  std::string code;
  for (char c : localeName.substr(0, end)) code += AsciiLower(c);
  if (code == "cs") return LangCzech;
  if (code == "de") return LangGerman;
  if (code == "es") return LangSpanish;
  if (code == "fr") return LangFrench;
  if (code == "it") return LangItalian;
  if (code == "pt") return LangPortuguese;
  if (code == "ru") return LangRussian;
  return 0;
}

int UILanguageOfPrimaryLanguage(int primaryLanguage) {
  // The mask drops the sublanguage bits of a full Windows language number: 0x0407 becomes 0x07 and
  // gives row 2.
  switch (primaryLanguage & 0xFF) {
    case LangCzech: return 1;
    case LangGerman: return 2;
    case LangSpanish: return 3;
    case LangPortuguese: return 4;
    case LangFrench: return 5;
    case LangItalian: return 6;
    case LangRussian: return 7;
    default: return -1;
  }
}

std::string_view SessionMessagesLocale() {
  // POSIX precedence for the messages category; an empty variable counts as unset.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The view points into the environment's own storage, so it must be used before that variable
    // is changed.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

void DetectUILanguage() {
  const int index = UILanguageOfPrimaryLanguage(PrimaryLanguageOfLocale(SessionMessagesLocale()));
  if (index >= 0) UILanguage = index;
}

QString AboutVersionLine(const QString& exePath) {
  std::string version;
  try {
    version = GetFileVersion(QFile::encodeName(exePath).toStdString());
  } catch (...) {
    version.clear();
  }
  if (version.empty()) return {};
  return U8(Texts().VersionWord) + QLatin1Char(' ') + QString::fromStdString(version);
}

int AboutCopyrightYear(const QString& exePath) {
  try {
    // A missing file gives an invalid time, not an exception, so it is the isValid test that leads
    // to the current year.
    const QDateTime modified = QFileInfo(exePath).fileTime(QFileDevice::FileModificationTime).toLocalTime();
    if (modified.isValid()) return modified.date().year();
  } catch (...) {
  }
  return QDate::currentDate().year();
}

TFAbout::TFAbout(QWidget* owner, const QString& exePath) : QDialog(owner) {
  const TAboutTexts& t = Texts();
  setObjectName(QStringLiteral("FAbout"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(U8(t.Title) + QStringLiteral("..."));
  setAccessibleName(windowTitle());
  setWindowIcon(QApplication::windowIcon());
  // The layout is in pixels for an 8-point face at 96 dots per inch.
  QFont base = (owner != nullptr) ? owner->font() : QApplication::font();
  // 8 points at 96 dots per inch is 8 * 96 / 72, about 10.7 pixels, rounded to 11.
  base.setPixelSize(11);
  setFont(base);

  auto* title = new QLabel(QApplication::applicationName(), this);
  title->setFont(Sized(base, 14, true));
  Place(title, "LTitle", 64, 16);

  auto* version = new QLabel(AboutVersionLine(exePath), this);
  version->setFont(Sized(base, 10, true));
  Place(version, "LVersion", 64, 45);

  // Between the version line and the links, where the layout has room for two lines.
  Place(new QLabel(U8(t.Freeware), this), "LFreeware", 64, 70);
  const QString copyright = U8(t.CopyrightPrefix) + QLatin1Char(' ') +
                            QString::number(AboutCopyrightYear(exePath)) + QLatin1Char(' ') + MakerName();
  Place(new QLabel(copyright, this), "LCopyright", 64, 88);

  Place(new QLabel(U8(t.WebWord) + QLatin1Char(':'), this), "LWebWord", 64, 116);
  // The label's text is also the address WebClick opens, so altering what is displayed alters
  // where the link goes.
  LWeb = Place(Link(HomePageAddress() + QLatin1Char('/') + AboutWebPage, this, [this] { WebClick(); }), "LWeb", 104,
               116);

  Place(new QLabel(U8(t.EmailWord) + QLatin1Char(':'), this), "LEmailWord", 64, 136);
  LEmail = Place(Link(ContactEmail(), this, [this] { EmailClick(); }), "LEmail", 104, 136);

  auto* ok = new QPushButton(U8(t.Button), this);
  ok->setObjectName(QStringLiteral("BOK"));
  ok->setAccessibleName(ok->text());
  ok->setGeometry(96, 168, 88, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("IIcon"));
  icon->setAccessibleName(QApplication::applicationName());
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  icon->setGeometry(16, 16, 32, 32);

  // 280 x 208, but never so narrow that an address is cut off: the home-page
  // address is a setting and may be longer than the layout foresaw.
  int right = 0;
  // right() is the last pixel inside the child, hence the 1. If the widest child ends at 300, the
  // dialog becomes 316 wide with its 16-pixel margin and the button moves to 114.
  for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    right = std::max(right, child->geometry().right() + 1);
  setFixedSize(std::max(280, right + 16), 208);
  // Centred, which is where 96 puts it in the designed width.
  ok->move((width() - ok->width()) / 2, ok->y());

  ok->setFocus();
}

void TFAbout::WebClick() { OpenURL(LWeb->text()); }

void TFAbout::EmailClick() { OpenURL(QStringLiteral("mailto:") + LEmail->text()); }

// QDialog sends Escape and the window's close button here, so exec returns Accepted for them as
// well.
void TFAbout::reject() { accept(); }

void ShowAboutBox(QWidget* owner) {
  if (owner == nullptr) owner = QApplication::activeWindow();
  // Parented to the owner, so it goes if the owner is torn down while it is open.
  QPointer<TFAbout> about = new TFAbout(owner, QCoreApplication::applicationFilePath());
  // If the owner deletes the dialog during exec, the QPointer turns null and this delete does
  // nothing; otherwise it frees the dialog, even when exec throws.
  const auto release = qScopeGuard([&about] { delete about.data(); });
  about->exec();
}

}  // namespace qor
