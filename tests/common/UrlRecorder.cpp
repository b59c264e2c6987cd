/*
 * Registers the recorder as Qt's URL handler for three schemes while it lives.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace {
const char* const kSchemes[] = {"http", "https", "mailto"};
}

// Qt finds the slot by the name in the string, so renaming Open means changing it here too.
TUrlRecorder::TUrlRecorder() {
  for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

TUrlRecorder::~TUrlRecorder() {
  for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TUrlRecorder::Open(const QUrl& url) { Urls.append(url); }
