/*
 * Builds plain settings nodes and derives their identifiers. Two factories fill only the fields of
 * their kind and leave the rest at their defaults. An identifier comes from a byte message of the
 * declaring title, the optional icon and a tail that depends on the kind. That message is hashed
 * with keyed SipHash-1-3 and the 64-bit result is placed in a UUID. The key is shared by the whole
 * process and is drawn on first use under a mutex.
 */
#include "settings/SettingsNode.h"

#include <QRandomGenerator>

#include <mutex>

namespace settings {

SettingsNode SettingsNode::group(const QUuid& id, const QString& title, const std::optional<QString>& icon,
                                 const QStringList& tags, SettingsGroupPresentation presentation,
                                 const QList<SettingsNode>& children)
{
    SettingsNode node;
    node.m_id = id;
    node.m_title = title;
    node.m_icon = icon;
    node.m_tags = tags;
    // m_searchable stays false for groups; isSearchable derives theirs from the presentation
    // instead.
    node.m_isGroup = true;
    node.m_presentation = presentation;
    node.m_children = children;
    return node;
}

SettingsNode SettingsNode::item(const QUuid& id, const QString& title, const std::optional<QString>& icon,
                                const QStringList& tags, bool searchable)
{
    SettingsNode node;
    node.m_id = id;
    node.m_title = title;
    node.m_icon = icon;
    node.m_tags = tags;
    node.m_searchable = searchable;
    return node;
}

std::optional<SettingsGroupPresentation> SettingsNode::presentation() const
{
    if (!m_isGroup)
        return std::nullopt;
    return m_presentation;
}

bool SettingsNode::isSearchable() const
{
    // An inline group is never searchable, for example, while an item answers with the flag given
    // to item().
    return m_isGroup ? m_presentation == SettingsGroupPresentation::navigation : m_searchable;
}

size_t qHash(const SettingsNode& node, size_t seed)
{
    // Hashing only the identifier keeps qHash consistent with operator==, which also compares
    // identifiers alone.
    return qHash(node.id(), seed);
}

namespace identifiers {
namespace {

std::mutex keyMutex;
std::optional<Key> currentKey;

uint64_t rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// SipHash-1-3 of the whole message.
uint64_t sipHash13(const Key& k, const QByteArray& message)
{
    SipState s{k[0] ^ 0x736f6d6570736575ULL, k[1] ^ 0x646f72616e646f6dULL, k[0] ^ 0x6c7967656e657261ULL,
               k[1] ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.constData());
    const qsizetype length = message.size();
    // For a 13-byte message, whole is 8: one full block, then 5 tail bytes.
    const qsizetype whole = length - length % 8;
    // Assembles count bytes starting at at into a little-endian word; a count of 0 yields 0.
    const auto word = [&](qsizetype at, int count) {
        uint64_t m = 0;
        for (int i = 0; i < count; ++i)
            m |= uint64_t(bytes[at + i]) << (8 * i);
        return m;
    };
    for (qsizetype at = 0; at < whole; at += 8) {
        const uint64_t m = word(at, 8);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The last block holds the tail bytes in its low end and the length's low byte on top; 13
    // bytes give 13 << 56 with five data bytes below it, and a multiple of eight gives the length
    // byte alone.
    const uint64_t last = (uint64_t(length) << 56) | word(whole, int(length - whole));
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    // One round per block and three rounds here, after v2 is changed, make up the 1-3 variant.
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// A text goes in as its UTF-8 bytes and an end mark that UTF-8 never holds, so that the boundary
// between two texts takes part.
void feed(QByteArray& message, const QString& text)
{
    message += text.toUtf8();
    message += char(0xff);
}

void feedOptional(QByteArray& message, const std::optional<QString>& text)
{
    // The flag byte keeps an absent icon (a single zero byte) apart from an empty one (a one byte,
    // then the end mark).
    message += char(text ? 1 : 0);
    if (text)
        feed(message, *text);
}

QUuid finish(const QByteArray& message)
{
    const uint64_t h = sipHash13(key(), message);
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(uint8_t(h >> (56 - 8 * i)));
    return QUuid::fromRfc4122(bytes);
}

} // namespace

Key key()
{
    std::lock_guard lock(keyMutex);
    if (!currentKey) {
        currentKey = Key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    }
    return *currentKey;
}

void setKeyForTesting(const std::optional<Key>& key)
{
    std::lock_guard lock(keyMutex);
    // Clearing the key makes the next key() call draw a fresh random one, which changes every
    // identifier made afterwards.
    currentKey = key;
}

QUuid groupID(const QString& title, const std::optional<QString>& icon, SettingsGroupPresentation presentation)
{
    QByteArray message;
    feed(message, title);
    feedOptional(message, icon);
    // The presentation as a machine word, little-endian.
    const uint64_t word = uint64_t(presentation);
    // navigation adds eight zero bytes and inline_ adds a one byte then seven zeros, so a group's
    // message always differs from an item's with the same title and icon.
    for (int i = 0; i < 8; ++i)
        message += char(uint8_t(word >> (8 * i)));
    return finish(message);
}

QUuid itemID(const QString& title, const std::optional<QString>& icon)
{
    QByteArray message;
    feed(message, title);
    feedOptional(message, icon);
    return finish(message);
}

QUuid customGroupID(const QString& title, const std::optional<QString>& icon)
{
    QByteArray message;
    feed(message, title);
    feedOptional(message, icon);
    // The extra text keeps a custom group's message apart from an item's with the same title and
    // icon.
    feed(message, QStringLiteral("custom"));
    return finish(message);
}

} // namespace identifiers

} // namespace settings
