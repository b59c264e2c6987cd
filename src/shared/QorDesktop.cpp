#include "QorDesktop.h"

#include <QDesktopServices>
#include <QUrl>

#include <string_view>

#include "QorUtils.h"

namespace qor {

namespace {
// The maker's real site is not known; these sit under a reserved example domain.
constexpr char16_t kMakerName[] = u"Halvrik";
constexpr char16_t kHomePageAddress[] = u"https://www.halvrik.example";
constexpr char16_t kContactEmail[] = u"citemesh@halvrik.example";
}  // namespace

QString MakerName() { return QString::fromUtf16(kMakerName); }
QString HomePageAddress() { return QString::fromUtf16(kHomePageAddress); }
QString ContactEmail() { return QString::fromUtf16(kContactEmail); }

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
