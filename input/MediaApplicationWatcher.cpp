/*
 * Tracks the media applications the user launches, activates and quits, and the other programs
 * that run a media-key tap of their own, and turns this into two actions on the delegate tap: a
 * restart when a listed player launches, and whether to intercept playback keys. start subscribes
 * to workspace events and to two session-bus notifications. Workspace events keep m_mediaApps in
 * most-recently-activated order, and interception is on only while this application is at the
 * front. Bus notifications feed the learned whitelist and, for start announcements, a rate-limited
 * reply. stop undoes both subscriptions, and start may be called again afterwards.
 */
#include "input/MediaApplicationWatcher.h"

#include "input/MediaKeyTap.h"
#include "platform/MainThread.h"
#include "platform/Notifications.h"

#include <algorithm>

using platform::workspace::ApplicationEvent;
using platform::workspace::RunningApplication;

MediaApplicationWatcher::MediaApplicationWatcher(QObject* parent) : QObject(parent) {}

MediaApplicationWatcher::~MediaApplicationWatcher()
{
    // Removes the workspace observer; the bus observers go with m_busContext, which is a child of
    // this object.
    stop();
}

// Built again on each call from the fixed identifiers, plus this application's own when the
// platform reports one.
std::set<QString> MediaApplicationWatcher::whitelist()
{
    static const char* const builtIn[] = {
        "at.justp.Theremin",          "co.rackit.mate",
        "com.Timenut.SongKey",        "com.apple.Aperture",
        "com.apple.QuickTimePlayerX", "com.apple.iPhoto",
        "com.apple.iTunes",           "com.apple.iWork.Keynote",
        "com.apple.quicktimeplayer",  "com.beardedspice.BeardedSpice",
        "com.beatport.BeatportPro",   "com.bitcartel.pandorajam",
        "com.ilabs.PandorasHelper",   "com.jriver.MediaCenter18",
        "com.jriver.MediaCenter19",   "com.jriver.MediaCenter20",
        "com.macromedia.fireworks",   "com.mahasoftware.pandabar",
        "com.netease.163music",       "com.plexsquared.Plex",
        "com.plug.Plug",              "com.plug.Plug2",
        "com.soundcloud.desktop",     "com.spotify.client",
        "com.ttitt.b-music",          "fm.last.Last.fm",
        "fm.last.Scrobbler",          "org.clementine-player.clementine",
        "org.niltsh.MPlayerX",        "org.quodlibet.quodlibet",
        "org.videolan.vlc",           "ru.ya.themblsha.YandexMusic",
    };
    std::set<QString> result;
    for (const char* id : builtIn)
        result.insert(QString::fromLatin1(id));
    if (const auto own = platform::workspace::mainBundleIdentifier())
        result.insert(*own);
    return result;
}

bool MediaApplicationWatcher::isBundleIdentifierShaped(const QString& text)
{
    // Size counts UTF-16 units: a 255-unit string can pass, a 256-unit one cannot.
    if (text.isEmpty() || text.size() > 255)
        return false;
    // Only ASCII letters, digits, '.' and '-' pass: "com.example.app" is accepted, while "a b"
    // fails on the space and any accented letter fails as well.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
    });
}

bool MediaApplicationWatcher::isSelf(const RunningApplication& application) const
{
    return application == platform::workspace::currentApplication();
}

void MediaApplicationWatcher::start()
{
    // Only the first start subscribes; a second start keeps the token and only announces again, so
    // workspace events are not delivered twice.
    if (!m_workspaceToken) {
        // The callback can outlive the watcher; the QPointer turns an event that arrives after
        // deletion into a no-op.
        QPointer<MediaApplicationWatcher> self(this);
        m_workspaceToken = platform::workspace::observeApplications(
            [self](ApplicationEvent event, const std::optional<RunningApplication>& application) {
                if (!self)
                    return;
                switch (event) {
                case ApplicationEvent::didLaunch:
                    self->applicationLaunched(application);
                    break;
                case ApplicationEvent::didActivate:
                    self->applicationActivated(application);
                    break;
                case ApplicationEvent::didTerminate:
                    self->applicationTerminated(application);
                    break;
                }
            });
    }
    announceStart();
}

void MediaApplicationWatcher::announceStart()
{
    const std::optional<QString> own = platform::workspace::mainBundleIdentifier();
    auto& bus = platform::DistributedNotificationCenter::shared();
    // Posted on every start, even when already listening, so the other taps hear each start.
    bus.post(QString::fromLatin1(mediaKeyTapDidStartNotification), own);
    if (m_busContext)
        return; // already listening
    // m_busContext also serves as the listening flag, and tying both observers to it lets stop
    // remove them with a single delete.
    m_busContext = new QObject(this);
    bus.observe(QString::fromLatin1(mediaKeyTapDidStartNotification), m_busContext,
                [this](const std::optional<QString>& object) { heardFrom(object, true); });
    bus.observe(QString::fromLatin1(mediaKeyTapReplyNotification), m_busContext,
                [this](const std::optional<QString>& object) { heardFrom(object, false); });
}

void MediaApplicationWatcher::stop()
{
    if (m_workspaceToken) {
        platform::workspace::removeApplicationObserver(m_workspaceToken);
        m_workspaceToken = 0;
    }
    delete m_busContext; // its observers leave the bus with it
    m_busContext = nullptr;
}

void MediaApplicationWatcher::heardFrom(const std::optional<QString>& object, bool reply)
{
    const std::optional<QString> own = platform::workspace::mainBundleIdentifier();
    // Anyone on the bus can post these: only an identifier-shaped object of another program counts.
    if (!object || (own && *object == *own) || !isBundleIdentifierShaped(*object))
        return;
    // Once 64 identifiers are learned, new ones are dropped; a name that is already known needs no
    // insert.
    if (m_dynamicWhitelist.size() < learnedLimit)
        m_dynamicWhitelist.insert(*object);
    if (!reply)
        return;

    const platform::Duration now = platform::Clock::shared().now();
    const auto last = m_lastReply.find(*object);
    // Example: answered at 10 s and heard again at 13 s, 3 s is under the 5 s interval, so there
    // is no answer; at 15 s it is answered again.
    if (last != m_lastReply.end() && now - last->second < replyInterval)
        return;
    // Only a new name prunes the map, dropping entries 5 s old or older, so it holds just the
    // names still held back; if 64 remain, the newcomer gets neither an answer nor an entry.
    if (last == m_lastReply.end()) {
        std::erase_if(m_lastReply, [&](const auto& entry) { return now - entry.second >= replyInterval; });
        if (m_lastReply.size() >= learnedLimit)
            return; // a flood of names: answer again once it has passed
    }
    m_lastReply[*object] = now;
    // The reply carries this application's identifier, so the announcing program can learn it.
    platform::DistributedNotificationCenter::shared().post(QString::fromLatin1(mediaKeyTapReplyNotification), own);
}

void MediaApplicationWatcher::requestRestart()
{
    // Coalesces launches: while a restart is queued, further calls add nothing; the flag clears
    // when the task runs, so a later launch can restart again.
    if (m_restartPending)
        return;
    m_restartPending = true;
    QPointer<MediaApplicationWatcher> self(this);
    platform::runOnMain([self] {
        if (!self)
            return;
        self->m_restartPending = false;
        // Skipped once stop has dropped the workspace token, so a restart queued before stop does
        // not rebuild the tap.
        if (self->m_delegate && self->isObservingWorkspace())
            self->m_delegate->restart();
    });
}

void MediaApplicationWatcher::applicationLaunched(const std::optional<RunningApplication>& application)
{
    if (!application || !application->bundleIdentifier)
        return;
    // Only the fixed list triggers a restart, not learned names, and a launch of this application
    // itself never does.
    if (whitelist().count(*application->bundleIdentifier) && !isSelf(*application))
        requestRestart();
}

void MediaApplicationWatcher::applicationActivated(const std::optional<RunningApplication>& application)
{
    if (!application || !application->bundleIdentifier)
        return;
    // Activation also counts the learned names, so a program heard on the bus moves to the front
    // like a listed player.
    if (whitelist().count(*application->bundleIdentifier) || m_dynamicWhitelist.count(*application->bundleIdentifier))
        handleActivation(*application);
}

void MediaApplicationWatcher::applicationTerminated(const std::optional<RunningApplication>& application)
{
    if (!application)
        return;
    // Removes every equal entry and does nothing if there is none; the front is then checked
    // again.
    std::erase(m_mediaApps, *application);
    updateIsActiveMediaApp();
}

void MediaApplicationWatcher::handleActivation(const RunningApplication& application)
{
    std::erase(m_mediaApps, application);
    // The front is the most recent: with [A, B], activating B gives [B, A].
    m_mediaApps.insert(m_mediaApps.begin(), application);
    updateIsActiveMediaApp();
}

void MediaApplicationWatcher::updateIsActiveMediaApp()
{
    // With no media application known, the setting stays as it was, including after the last one
    // quits.
    if (m_mediaApps.empty() || !m_delegate)
        return;
    const auto& keys = m_delegate->keysToWatch();
    // Only taps that watch a playback key are switched; interception is on exactly when this
    // application is at the front.
    if (std::any_of(keys.begin(), keys.end(), MediaKeys::isPlaybackKey))
        m_delegate->setInterceptMediaKeys(isSelf(m_mediaApps.front()));
}

#include "moc_MediaApplicationWatcher.cpp"
