/*
 * Keeps one replaceable opener, by default the desktop's handler, and passes it each valid,
 * non-empty address.
 */
#include "ui/UrlOpener.h"

#include <QDesktopServices>

namespace ui {

UrlOpener& urlOpener()
{
    static UrlOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

void openURL(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    if (const UrlOpener& opener = urlOpener())
        opener(url);
}

} // namespace ui
