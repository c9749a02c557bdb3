#include "widget/WidgetLinks.h"

#include "platform/ApplicationBusClient.h"
#include "platform/ConsoleLine.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>

#include <cstdio>

namespace widget {
namespace {

// A query value that comes back unchanged through a percent-decoder: everything but the unreserved
// characters is escaped. Text that is not valid UTF-16 has no such form.
std::optional<QByteArray> queryValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (QString::fromUtf8(utf8) != text)
        return std::nullopt;
    return QUrl::toPercentEncoding(text);
}

std::optional<QUrl> lumivoLink(const QByteArray& hostAndQuery)
{
    const QUrl url(QString::fromLatin1("lumivo://" + hostAndQuery), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QUrl> activatePresetLink(const QString& presetName)
{
    const std::optional<QByteArray> name = queryValue(presetName);
    if (!name)
        return std::nullopt;
    return lumivoLink("activate-preset?name=" + *name);
}

QUrl presetURL(const QString& presetName)
{
    return activatePresetLink(presetName).value_or(QUrl(QStringLiteral("lumi-vo://none")));
}

std::optional<QUrl> scheduleSetEnabledLink(const QString& scheduleID, bool enabled)
{
    const std::optional<QByteArray> id = queryValue(scheduleID);
    if (!id)
        return std::nullopt;
    return lumivoLink("schedule-set-enabled?id=" + *id + "&enabled=" + (enabled ? "true" : "false"));
}

LinkOpener::LinkOpener(Starter starter)
    : m_starter(std::move(starter)), m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.orvel.Lumivo.widget.links")))
{
    if (!m_starter)
        m_starter = [](const QString& program, const QString& link) { return QProcess::startDetached(program, {link}); };
}

LinkOpener::~LinkOpener() = default;

QString LinkOpener::lumivoProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Lumivo"));
}

void LinkOpener::open(const QUrl& link)
{
    // Only our own scheme goes out: the fallback "lumi-vo://none" is meant to do nothing.
    if (link.scheme() != QLatin1String("lumivo"))
        return;
    const QString text = link.toString(QUrl::FullyEncoded);
    const QString program = lumivoProgram();
    m_queue->async([this, text, program] {
        using Outcome = ApplicationBusClient::HandOver::Outcome;
        const ApplicationBusClient::HandOver handOver = ApplicationBusClient::handOver({text});
        const auto say = [&handOver] {
            std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"lumivo-widget: %1", ApplicationBusClient::notTaken(handOver))));
        };
        switch (handOver.outcome) {
        case Outcome::taken:
            return;
        case Outcome::nobodyThere:
            break;
        case Outcome::notLumivo:
            say();
            return;
        case Outcome::refused:
        case Outcome::noAnswer:
        case Outcome::left:
        case Outcome::failed: {
            // Lumivo is there but refused or did not answer: starting another would change nothing. One
            // that has gone meanwhile is started again, as when none ran.
            const QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected() && bus.interface()->isServiceRegistered(QString::fromLatin1(ApplicationBusClient::serviceName)).value()) {
                say();
                return;
            }
            break;
        }
        }
        if (!m_starter(program, text))
            std::fprintf(stderr, "%s\n", qPrintable(platform::consoleLine(u"lumivo-widget: cannot start %1", program)));
    });
}

void LinkOpener::drain()
{
    m_queue->sync([] {});
}

} // namespace widget
