#pragma once

#include "core/SmartTVControllers.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// What goes over the wire to a Samsung set's remote-control channel and how its events are read.
namespace smarttv {

// The remote-control channel's address; none when the name is empty or the address is not a
// dotted-quad IPv4 address. The token (a secret: never log it) is added only when there is one.
std::optional<QUrl> samsungRemoteControlURL(const QString& applicationName, const QString& address,
                                            const std::optional<QString>& token);

// The 24 keys in catalogue order, and their names ("KEY_VOLUP").
const std::vector<SamsungRemoteKey>& allSamsungRemoteKeys();
QString samsungRemoteKeyName(SamsungRemoteKey key);
// Exactly a key's name; none for any other text.
std::optional<SamsungRemoteKey> samsungRemoteKeyFromName(const QString& name);
// The brightness and contrast keys, which walk the picture menu instead of reaching the set.
bool isSamsungPictureKey(SamsungRemoteKey key);

// A token we take from a set: 1 to 64 ASCII letters and digits. Anything else could smuggle
// characters into the URL it goes into, or be no token at all.
bool isAcceptableSamsungToken(const QString& token);

// One key press, as one compact JSON text.
QString samsungKeyMessage(const QString& key);

enum class SamsungAuthStatus { none, allowed, denied };

// What one channel event tells.
struct SamsungChannelEvent {
    // The channel is up and the pairing was allowed.
    bool connected = false;
    // The pairing state the event reports; none when it reports none.
    std::optional<SamsungAuthStatus> authStatus;
    // The token the set granted (a secret), when the event carries one.
    std::optional<QString> token;
};
// None for text that is not a channel event.
std::optional<SamsungChannelEvent> readSamsungChannelEvent(const QString& text);

} // namespace smarttv
