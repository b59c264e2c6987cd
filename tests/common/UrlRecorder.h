#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop: while it lives, web and mail addresses handed to
// QDesktopServices are recorded here instead of opening a browser or a mail
// program.
class TUrlRecorder : public QObject {
  Q_OBJECT

 public:
  TUrlRecorder();
  ~TUrlRecorder() override;
  TUrlRecorder(const TUrlRecorder&) = delete;
  TUrlRecorder& operator=(const TUrlRecorder&) = delete;

  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& url);
};
