#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class SerialQueue;
}

// The lumivo: links the widget and its controls hand to the application, and their opening.
namespace widget {

// lumivo://activate-preset?name=NAME, the name percent-encoded as a query value (a space is %20, "+",
// "&", "=" and "#" are escaped too); none when the name cannot be put in a link (broken UTF-16).
std::optional<QUrl> activatePresetLink(const QString& presetName);
// The widget's capsule link: the same, or "lumi-vo://none", which nothing handles, when there is none.
QUrl presetURL(const QString& presetName);
// lumivo://schedule-set-enabled?id=ID&enabled=true|false; none when the id cannot be put in a link.
std::optional<QUrl> scheduleSetEnabledLink(const QString& scheduleID, bool enabled);

// Opens links the way the desktop opens a lumivo: link: handed to the running Lumivo over the session
// bus as an opened link; when none runs, the Lumivo program beside this one is started with the link,
// as the scheme handler would. The bus call and the start happen on a worker of the opener's own, so a
// busy Lumivo never holds up the widget.
class LinkOpener {
public:
    // How Lumivo is started when it is not running; by default the program "Lumivo" beside this one.
    using Starter = std::function<bool(const QString& program, const QString& link)>;

    explicit LinkOpener(Starter starter = {});
    ~LinkOpener(); // finishes the links already asked for
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

    void open(const QUrl& link);
    // Waits until every link asked for so far has been handed over. For tests.
    void drain();

    static QString lumivoProgram();

private:
    Starter m_starter;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

// How the views open links: the program's one opener.
using OpenLink = std::function<void(const QUrl& link)>;

} // namespace widget
