#pragma once

#include "core/DisplayPreferences.h"
#include "platform/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Display;

namespace smarttv {

// Keeps a forgotten client alive for a moment so that its closing handshake can go out.
void keepForClosingHandshake(std::shared_ptr<void> client);

// Forgets the controller's client: it reports to no one from now on and closes its connection.
template <typename Client>
void retireClient(std::shared_ptr<Client>& slot)
{
    auto old = std::move(slot);
    slot.reset();
    if (!old)
        return;
    old->setDelegate(nullptr);
    old->disconnect();
    keepForClosingHandshake(std::move(old));
}

// Runs an announcement at most once a frame: at once when the last one is a frame old, else the latest
// one when that frame ends. A set that flips its state in a flood costs one refresh of its display a frame.
class OncePerFrame {
public:
    explicit OncePerFrame(platform::Duration frame);
    ~OncePerFrame();
    OncePerFrame(const OncePerFrame&) = delete;
    OncePerFrame& operator=(const OncePerFrame&) = delete;
    void run(std::function<void()> announce);

private:
    struct Frame;
    static void deferToFrameEnd(const std::shared_ptr<Frame>& frame);
    std::shared_ptr<Frame> m_frame;
};

// The certificate a set must show before it hears the stored pairing secret: none when pairing afresh (the
// set's certificate is trusted and recorded then), else the one seen this session when the secret was
// granted, else the one saved with the display's pairing.
QString pinnedSetCertificate(bool hasStoredSecret, const QString& sessionCertificate, const Display* display,
                             const std::function<std::optional<QString>(const Display&)>& savedCertificate);

// The display's stored record as the preference store files it, read without storing anything.
std::optional<DisplayPreference> storedPreference(const Display& display);

// Characters that could break a line, reorder the text around them or hide in it when a text from a
// set is shown: controls, line and paragraph separators, and invisible format characters (direction
// marks and overrides, U+061C, U+200B, U+2060, U+00AD...).
bool isUnsafeSetCharacter(char32_t c);
// A name or label from a set as it may be shown: unsafe characters dropped, trimmed, at most
// `maxLength` code points.
QString cleanedSetText(const QString& text, int maxLength);
constexpr int maxSetNameLength = 128;

} // namespace smarttv
