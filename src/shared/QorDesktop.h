#pragma once

// Handing addresses to the desktop, and the maker's addresses in one place.

#include <QString>

namespace qor {

// Asks the desktop to open a web or mail address in the user's browser or
// mail program. Nothing happens for an address that is empty after trimming.
// Never blocks and never goes through a shell. Returns true when the desktop
// took the request; callers may ignore it.
bool OpenURL(const QString& address);

// The maker's settings, as the build sets them.
QString MakerName();        // "Halvrik"
QString HomePageAddress();  // the home page the main window links to
QString ContactEmail();     // the maker's contact mailbox

}  // namespace qor
