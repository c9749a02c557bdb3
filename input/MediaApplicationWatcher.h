#pragma once

#include "platform/Clock.h"
#include "platform/RunningApplications.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

class MediaKeyTap;

// Follows the media applications the user launches and activates, and the other programs that run a
// media-key tap of their own; tells its tap when to put itself first again and whether playback keys
// are this application's to take. Main thread only.
class MediaApplicationWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* mediaKeyTapDidStartNotification = "MediaKeyTapDidStart";
    static constexpr const char* mediaKeyTapReplyNotification = "MediaKeyTapReply";
    // At most this many other programs are remembered.
    static constexpr size_t learnedLimit = 64;
    // A program that announces itself again within this time gets no second answer.
    static constexpr platform::Duration replyInterval = std::chrono::seconds(5);

    explicit MediaApplicationWatcher(QObject* parent = nullptr);
    ~MediaApplicationWatcher() override;

    MediaKeyTap* delegate() const { return m_delegate; }
    void setDelegate(MediaKeyTap* delegate) { m_delegate = delegate; }

    // Observes the workspace, then announces this tap to the other programs and listens to them.
    void start();
    void announceStart();
    // Stops observing the workspace and the other programs.
    void stop();
    bool isObservingWorkspace() const { return m_workspaceToken != 0; }
    bool isObservingOtherTaps() const { return m_busContext != nullptr; }

    void applicationLaunched(const std::optional<platform::workspace::RunningApplication>& application);
    void applicationActivated(const std::optional<platform::workspace::RunningApplication>& application);
    void applicationTerminated(const std::optional<platform::workspace::RunningApplication>& application);
    // Moves the application to the front of the media applications.
    void handleActivation(const platform::workspace::RunningApplication& application);
    void updateIsActiveMediaApp();

    // The known media applications, with this application's own identifier.
    static std::set<QString> whitelist();
    // Letters, digits, '.' and '-', 1 to 255 of them.
    static bool isBundleIdentifierShaped(const QString& text);

    const std::vector<platform::workspace::RunningApplication>& mediaApps() const { return m_mediaApps; }
    const std::set<QString>& dynamicWhitelist() const { return m_dynamicWhitelist; }
    // When each program was last answered (on the shared clock), while that still holds it back.
    const std::map<QString, platform::Duration>& lastReplies() const { return m_lastReply; }

private:
    // Remembers another program's identifier; answers it when `reply` is set and it was not answered lately.
    void heardFrom(const std::optional<QString>& object, bool reply);
    // Several launches in a row restart the tap once.
    void requestRestart();
    bool isSelf(const platform::workspace::RunningApplication& application) const;

    QPointer<MediaKeyTap> m_delegate;
    std::vector<platform::workspace::RunningApplication> m_mediaApps;
    std::set<QString> m_dynamicWhitelist;
    std::map<QString, platform::Duration> m_lastReply;
    int m_workspaceToken = 0;
    QObject* m_busContext = nullptr; // owns the session-bus observers while they listen
    bool m_restartPending = false;
};
