#pragma once

#include <QUrl>

#include <functional>

namespace ui {

// Every link the application follows (web pages, mail) goes through here; tests install a recorder.
using UrlOpener = std::function<void(const QUrl& url)>;
// By default the desktop's handler for the address.
UrlOpener& urlOpener();

// Hands a valid address to the opener; anything else is dropped.
void openURL(const QUrl& url);

} // namespace ui
