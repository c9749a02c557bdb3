/*
 * Helpers the list stores share for stored data they cannot parse: warnOnce keeps a set of
 * messages already printed that lasts for the whole process, and keepAside copies the unreadable
 * value to a fresh key built from unreadableKeyPrefix and the current time.
 */
#include "core/StoredLists.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

namespace StoredLists {

void warnOnce(const QString& component, const QString& message)
{
    static QSet<QString> said;
    const QString line = component + QLatin1Char(' ') + message;
    if (said.contains(line))
        return;
    said.insert(line);
    qWarning().noquote() << line;
}

QString unreadableKeyPrefix(const QString& key)
{
    return key + QStringLiteral("_unreadable_");
}

QString keepAside(QVariantMap& values, const QString& key, const QString& component, const QString& what)
{
    const QString stem = unreadableKeyPrefix(key) + QString::number(QDateTime::currentSecsSinceEpoch());
    QString aside = stem;
    // A second call in the same second finds the stem taken and gets "-1", then "-2", and so on,
    // so an earlier copy is never overwritten.
    for (int n = 1; values.contains(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    values.insert(aside, values.value(key));
    qWarning().noquote() << component << QStringLiteral("The unreadable stored %1 were kept under").arg(what) << aside;
    return aside;
}

} // namespace StoredLists
