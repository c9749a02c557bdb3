#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::sim {

// One ICC profile file the machine holds.
struct SimProfileFile {
    enum class Read { ok, error, silent }; // opening it works, fails with an error, or fails without one
    QString path;
    std::optional<QString> description;
    QString profileClass = QStringLiteral("mntr");
    std::optional<QDateTime> modified;
    bool installed = true; // listed by the installed-profiles enumeration
    Read read = Read::ok;
};

// A display's profiles as the colour-management database keeps them.
struct SimDisplayProfiles {
    std::optional<QString> factory; // path of the profile in use while no custom one is set
    std::optional<QUrl> custom;     // the custom default profile, whatever it names
    bool setFails = false;
};

// The colour-management database of the simulated machine: profile files, what each display uses, and the
// custom profiles set on it. Thread-safe.
class SimColorProfiles {
public:
    // Reads `machine.colorProfiles`; an absent value gives an empty database. nullptr (with `error`) when it is unusable.
    static std::shared_ptr<SimColorProfiles> parse(const QJsonValue& value, const QSet<uint32_t>& displayIDs,
                                                   QString* error);

    std::vector<SimProfileFile> files() const;
    std::optional<SimProfileFile> file(const QString& path) const;
    // The error the installed-profiles enumeration reports after listing; none when it succeeds.
    std::optional<QString> listError() const;
    void setListError(std::optional<QString> error);

    std::optional<SimDisplayProfiles> display(uint32_t displayID) const;
    // The profile the display uses now: its custom one when set, else its factory one.
    std::optional<QUrl> currentProfile(uint32_t displayID) const;
    // Sets the custom default profile; records the call; false (and nothing changes) when the display's sets
    // fail. Announces the change on the main loop.
    bool setCustomProfile(uint32_t displayID, const QUrl& profile);
    void setSetFails(uint32_t displayID, bool fails);
    // Every custom profile set so far, in order: display and URL.
    std::vector<std::pair<uint32_t, QUrl>> customProfileCalls() const;
    // Another program (the system's own settings) changes a display's profile: announced on the main loop.
    void changeProfileExternally(uint32_t displayID, const QString& path);

private:
    mutable std::mutex m_mutex;
    std::vector<SimProfileFile> m_files;
    std::optional<QString> m_listError;
    std::map<uint32_t, SimDisplayProfiles> m_displays;
    std::vector<std::pair<uint32_t, QUrl>> m_calls;
};

// Queues the display-profiles-changed notice for every observer on the main loop.
void postDisplayProfilesChanged();

} // namespace platform::sim
