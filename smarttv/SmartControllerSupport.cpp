#include "smarttv/SmartControllerSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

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

} // namespace smarttv
