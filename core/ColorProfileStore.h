#pragma once

#include "core/ColorProfileTypes.h"
#include "core/Display.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

// Posted on the in-process notification centre with the display (a DisplayPtr) whose profile the store
// changed, or with no object when the system reported that display profiles changed.
inline const QString DisplayColorProfileDidChange = QStringLiteral("DisplayColorProfileDidChange");

// One installed (or current) ICC profile as menus show it; its identity is its URL.
struct DisplayColorProfile {
    QString name;
    QUrl url;
    QString displayName; // `name`, told apart from namesakes
    bool operator==(const DisplayColorProfile&) const = default;
};

// The profiles for one display: those that suit it (and its current one), then the rest, each in list order.
struct DisplayColorProfileSelection {
    std::vector<DisplayColorProfile> recommended;
    std::vector<DisplayColorProfile> other;
    bool operator==(const DisplayColorProfileSelection&) const = default;
    static const DisplayColorProfileSelection& empty();
};

// The one place that talks to the colour-management database about display profiles. Keeps no cache:
// every query lists the profiles again. Main thread only.
class ColorProfileStore : public QObject {
    Q_OBJECT
public:
    static ColorProfileStore& shared();
    // Installs another store as the shared one (nullptr restores the default). For tests.
    static void setSharedForTesting(ColorProfileStore* store);

    ColorProfileStore();

    // Installed display-class profiles: no duplicates, sorted, with menu names.
    std::vector<DisplayColorProfile> installedDisplayProfiles() const;
    std::optional<SavedColorProfile> currentProfile(const Display& display) const;
    // The installed profile a stored URL text names, else one made from the text; none for an empty text.
    std::optional<SavedColorProfile> savedColorProfile(const QString& urlString,
                                                       const std::optional<std::vector<DisplayColorProfile>>& installed = std::nullopt) const;
    // The installed list with the current profile in front when it is not installed.
    std::vector<DisplayColorProfile> profilesIncluding(const std::optional<SavedColorProfile>& current,
                                                       const std::optional<std::vector<DisplayColorProfile>>& installed = std::nullopt) const;
    static bool isRecommended(const DisplayColorProfile& profile, const QStringList& displayNames,
                              const std::optional<QString>& displayUUID, bool isBuiltin);
    DisplayColorProfileSelection profileSelection(const QStringList& displayNames, const std::optional<QString>& displayUUID,
                                                  bool isBuiltin, const std::optional<SavedColorProfile>& current,
                                                  const std::optional<std::vector<DisplayColorProfile>>& installed = std::nullopt) const;
    DisplayColorProfileSelection displayProfileSelection(const Display& display, const std::optional<SavedColorProfile>& current,
                                                         const std::optional<std::vector<DisplayColorProfile>>& installed = std::nullopt) const;
    // Whether the menu entry is the saved (or current) profile.
    static bool isCurrentProfile(const std::optional<SavedColorProfile>& saved, const DisplayColorProfile& profile);
    // Makes the profile the display's custom default. Only a file URL of an installed display profile is
    // taken: the text may come from a stored preset. True when the database accepted it.
    bool applyProfile(const QString& name, const QString& urlString, const DisplayPtr& display);

    // Gives namesakes their told-apart menu names, keeping the list's order.
    static void assignMenuNames(std::vector<DisplayColorProfile>& profiles);
};
