#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The colour-management database: installed ICC profiles and the profiles each display uses.
namespace platform::colorsync {

// The class signature of display profiles, and the device class of displays.
inline const QString displayProfileClass = QStringLiteral("mntr");
inline const QString displayDeviceClass = QStringLiteral("mntr");

// One installed profile as the enumeration describes it; a field is none when the entry lacks it.
struct ProfileInfo {
    std::optional<QString> profileClass;
    std::optional<QUrl> url;
    std::optional<QString> description;
};

struct InstalledProfiles {
    std::vector<ProfileInfo> profiles;
    std::optional<QString> error; // the enumeration reported this after giving `profiles`
};

// Every installed profile; waits for the database's cache.
InstalledProfiles installedProfiles();

// One profile registered for a device.
struct DeviceProfile {
    std::optional<QString> deviceClass;
    std::optional<QUuid> deviceID;
    bool isCurrent = false;
    std::optional<QUrl> url;
};

std::vector<DeviceProfile> deviceProfiles();

// Opening a profile file: on success its description (none when it has none); on failure `error` may say why.
struct OpenedProfile {
    bool opened = false;
    std::optional<QString> description;
    std::optional<QString> error;
};
OpenedProfile openProfile(const QUrl& url);

// When the file's content was last changed; none when that cannot be read.
std::optional<QDateTime> contentModificationDate(const QUrl& url);

// Makes `profile` the device's custom default profile. False when the database refuses it.
bool setCustomDefaultProfile(const QString& deviceClass, const QUuid& deviceID, const QUrl& profile);

// Calls `fn` on the main loop for every change of the displays' profiles, until `context` is destroyed.
void observeDisplayProfilesChanged(QObject* context, std::function<void()> fn);

} // namespace platform::colorsync
