#include "smarttv/SmartControllerSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace smarttv {

void keepForClosingHandshake(std::shared_ptr<void> client)
{
    auto* app = QCoreApplication::instance();
    if (!app || !client)
        return;
    auto* keeper = new QObject(app);
    QObject::connect(keeper, &QObject::destroyed, [client] {});
    QTimer::singleShot(2000, keeper, &QObject::deleteLater);
}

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

QString consoleSafe(const QString& text)
{
    // Only the head is looked at: a message of megabytes costs no more than a short one.
    const QList<uint> codePoints = text.left(maxConsoleLength * 2 + 2).toUcs4();
    QList<uint> out;
    const qsizetype count = std::min<qsizetype>(codePoints.size(), maxConsoleLength);
    out.reserve(count + 1);
    for (qsizetype i = 0; i < count; ++i)
        out.append(isUnsafeSetCharacter(codePoints[i]) ? uint('?') : codePoints[i]);
    if (codePoints.size() > maxConsoleLength || text.size() > maxConsoleLength * 2 + 2)
        out.append(0x2026);
    return fromCodePoints(out, out.size());
}

} // namespace smarttv
