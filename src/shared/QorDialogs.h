#pragma once

// The About dialog, its eight-language text table and the choice of language.

#include <QDialog>
#include <QString>

#include <array>
#include <string_view>

class QPushButton;

namespace qor {

class TLinkLabel;

// One row of the About dialog's texts, UTF-8.
struct TAboutTexts {
  const char* Language;
  const char* Title;
  const char* VersionWord;
  const char* Freeware;
  const char* CopyrightPrefix;
  const char* WebWord;
  const char* EmailWord;
  const char* Button;
};

inline constexpr int UILanguageCount = 8;

// Indexed by UILanguage: English, Czech, German, Spanish, Portuguese, French,
// Italian, Russian.
extern const std::array<TAboutTexts, UILanguageCount> AboutTexts;

// Row of AboutTexts the dialog speaks; 0 (English) unless start-up chooses another.
extern int UILanguage;

// Page name appended to the home-page address in the dialog's web link.
extern QString AboutWebPage;

// The Windows primary language number (LANG_GERMAN = 7, ...) of the language
// part of a POSIX locale name such as "de_AT.UTF-8@euro"; 0 for "C", "POSIX",
// an empty name or a language without a number here.
int PrimaryLanguageOfLocale(std::string_view localeName);

// The AboutTexts row for a primary language number, or -1 when none fits.
int UILanguageOfPrimaryLanguage(int primaryLanguage);

// The locale the session's messages are in: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, or "" when all are unset.
std::string_view SessionMessagesLocale();

// Sets UILanguage from the session's locale; a language without a row leaves
// it as it is.
void DetectUILanguage();

// Builds the About dialog centred over owner (the active window when null),
// shows it modally and frees it.
void ShowAboutBox(QWidget* owner = nullptr);

class TFAbout : public QDialog {
  Q_OBJECT

 public:
  // exePath is the executable whose version and modification year are shown.
  TFAbout(QWidget* owner, const QString& exePath);

  void WebClick();
  void EmailClick();

  // Every way of closing the dialog counts as OK.
  void reject() override;

 private:
  TLinkLabel* LWeb = nullptr;
  TLinkLabel* LEmail = nullptr;
};

// "Version 1.0.1.2" in the current language, or "" when the file at exePath
// carries no readable version.
QString AboutVersionLine(const QString& exePath);

// Local-time year of exePath's last modification, or the current year when
// that cannot be read.
int AboutCopyrightYear(const QString& exePath);

}  // namespace qor
