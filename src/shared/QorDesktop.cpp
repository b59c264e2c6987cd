#include "QorDesktop.h"

#include <QDesktopServices>
#include <QUrl>

#include <string_view>

#include "CitemeshProject.h"
#include "QorUtils.h"

namespace qor {

QString MakerName() { return QString::fromUtf16(CITEMESH_MAKER_NAME); }
QString HomePageAddress() { return QString::fromUtf16(CITEMESH_HOME_PAGE); }
QString ContactEmail() { return QString::fromUtf16(CITEMESH_CONTACT_EMAIL); }

bool OpenURL(const QString& address) {
  const std::u16string_view text(reinterpret_cast<const char16_t*>(address.utf16()),
                                 static_cast<std::size_t>(address.size()));
  if (Trim(text).empty()) return false;
  try {
    // The address goes as given, untrimmed. Qt starts the desktop's opener
    // (xdg-open or the portal) detached, with the address as one argument:
    // no shell sees it, and the user-interface thread does not wait.
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
  } catch (...) {
    // A failed open is silent, like the other shared utilities.
    return false;
  }
}

}  // namespace qor
