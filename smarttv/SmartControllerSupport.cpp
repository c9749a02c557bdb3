/*
 * Helpers the smart-set controllers share: keeping a client alive for a short while after its
 * owner lets go, letting announcements out at most once per time frame with the latest held back
 * until the frame ends, choosing which set certificate to pin, reading a stored display
 * preference, and cleaning text by dropping control, format and line-separator characters,
 * trimming it and capping it in code points.
 */
#include "smarttv/SmartControllerSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace smarttv {

// The lambda on the keeper's destroyed signal holds a copy of the pointer, so the client stays
// alive until the keeper is deleted about 2000 ms later. With no application or a null client,
// nothing is kept.
void keepForClosingHandshake(std::shared_ptr<void> client)
{
    auto* app = QCoreApplication::instance();
    if (!app || !client)
        return;
    auto* keeper = new QObject(app);
    QObject::connect(keeper, &QObject::destroyed, [client] {});
    QTimer::singleShot(2000, keeper, &QObject::deleteLater);
}

// Held through a shared pointer so the deferred timer callback can watch it weakly and do nothing
// once the OncePerFrame is gone.
struct OncePerFrame::Frame {
    platform::Duration length;
    std::optional<platform::Duration> last; // of the last announcement
    std::function<void()> owed;
    platform::TimerHandle end;
};

OncePerFrame::OncePerFrame(platform::Duration frame) : m_frame(std::make_shared<Frame>())
{
    m_frame->length = frame;
}

OncePerFrame::~OncePerFrame()
{
    m_frame->end.cancel();
}

// Example with a 100 ms frame and the last announcement at 0: a call at 30 stores its announcement
// and sets a timer for 100. A call at 60 replaces it without a second timer. At 100 only the call
// from 60 runs, and last becomes 100.
void OncePerFrame::run(std::function<void()> announce)
{
    const platform::Duration now = platform::Clock::shared().now();
    if (m_frame->owed || (m_frame->last && now - *m_frame->last < m_frame->length)) {
        // Within the frame of the last one: the latest goes out when that frame ends.
        const bool waiting = bool(m_frame->owed);
        m_frame->owed = std::move(announce);
        if (!waiting)
            deferToFrameEnd(m_frame);
        return;
    }
    m_frame->last = now;
    announce();
}

// Only reached with last set. The remaining time is clamped to zero so a frame that has already
// passed fires at once.
void OncePerFrame::deferToFrameEnd(const std::shared_ptr<Frame>& frame)
{
    std::weak_ptr<Frame> weak = frame;
    const platform::Duration left = frame->length - (platform::Clock::shared().now() - *frame->last);
    frame->end = platform::Clock::shared().after(std::max(left, platform::Duration(0)), [weak] {
        const auto ended = weak.lock();
        if (!ended)
            return;
        ended->last = platform::Clock::shared().now();
        if (auto owed = std::exchange(ended->owed, {}))
            owed();
    });
}

// Nothing is pinned without a stored secret. Otherwise the session's certificate wins, then the
// display's saved one, else empty.
QString pinnedSetCertificate(bool hasStoredSecret, const QString& sessionCertificate, const Display* display,
                             const std::function<std::optional<QString>(const Display&)>& savedCertificate)
{
    if (!hasStoredSecret)
        return {};
    if (!sessionCertificate.isEmpty())
        return sessionCertificate;
    if (!display)
        return {};
    return savedCertificate(*display).value_or(QString());
}

std::optional<DisplayPreference> storedPreference(const Display& display)
{
    const DisplayPreferencesStore::ReadOnlyScope readOnly;
    return DisplayPreferencesStore::shared().preference(display);
}

} // namespace smarttv

namespace smarttv {

bool isUnsafeSetCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

namespace {

QString fromCodePoints(const QList<uint>& codePoints, qsizetype count)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), count);
}

} // namespace

// The cap counts code points, not UTF-16 units: maxLength 3 turns "a😀bc" into "a😀b". Trimming
// happens before the cut, so spaces that the cut leaves at the end stay.
QString cleanedSetText(const QString& text, int maxLength)
{
    QList<uint> kept;
    kept.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!isUnsafeSetCharacter(c))
            kept.append(c);
    }
    const QString trimmed = fromCodePoints(kept, kept.size()).trimmed();
    const QList<uint> codePoints = trimmed.toUcs4();
    if (codePoints.size() <= maxLength)
        return trimmed;
    return fromCodePoints(codePoints, maxLength);
}

} // namespace smarttv
