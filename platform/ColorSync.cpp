/*
 * Answers colour-management queries from the simulated machine's profile database and display
 * list, fetched anew on each call. Displays are matched by their UUID text, parsed into a QUuid,
 * and only online displays with a UUID take part. Change notices go through one never-deleted
 * Announcer object: postDisplayProfilesChanged emits its signal on the main thread, and each
 * observer's connection is tied to its context object, which decides the thread the function runs
 * on and ends the connection when destroyed.
 */
#include "platform/ColorSync.h"

#include "platform/MainThread.h"
#include "platform/sim/SimColorProfiles.h"
#include "platform/sim/SimMachine.h"

namespace platform::colorsync {

namespace {

// Carries the displays' profile-change notices to the observers' threads.
class Announcer : public QObject {
    Q_OBJECT
public:
    static Announcer& shared()
    {
        // Made on first use and never deleted, so it outlives any static observer.
        static Announcer* instance = new Announcer();
        return *instance;
    }
Q_SIGNALS:
    void displayProfilesChanged();
};

} // namespace

InstalledProfiles installedProfiles()
{
    const auto machine = sim::SimMachine::currentShared();
    const sim::SimColorProfiles& db = machine->colorProfiles();
    InstalledProfiles result;
    // Files not installed are skipped; the list error is passed on even when profiles were listed.
    for (const sim::SimProfileFile& f : db.files()) {
        if (!f.installed)
            continue;
        result.profiles.push_back(ProfileInfo{f.profileClass, QUrl::fromLocalFile(f.path), f.description});
    }
    result.error = db.listError();
    return result;
}

std::vector<DeviceProfile> deviceProfiles()
{
    const auto machine = sim::SimMachine::currentShared();
    const sim::SimColorProfiles& db = machine->colorProfiles();
    std::vector<DeviceProfile> result;
    for (const sim::SimDisplay& d : machine->displays()) {
        // The device ID comes from the UUID, so a display without one, or an offline one, gives no
        // entries.
        if (!d.online || !d.uuid)
            continue;
        const auto profiles = db.display(d.id);
        if (!profiles)
            continue;
        const QUuid id = QUuid::fromString(*d.uuid);
        // The factory profile stays registered beside a custom one, which is then the current one.
        if (profiles->factory)
            result.push_back(DeviceProfile{displayDeviceClass, id, !profiles->custom, QUrl::fromLocalFile(*profiles->factory)});
        if (profiles->custom)
            result.push_back(DeviceProfile{displayDeviceClass, id, true, *profiles->custom});
    }
    return result;
}

OpenedProfile openProfile(const QUrl& url)
{
    const auto machine = sim::SimMachine::currentShared();
    // A URL that is not a local file counts as a missing file.
    const auto file = url.isLocalFile() ? machine->colorProfiles().file(url.toLocalFile()) : std::nullopt;
    if (!file)
        return OpenedProfile{false, std::nullopt, QStringLiteral("The file doesn\u2019t exist.")};
    switch (file->read) {
    case sim::SimProfileFile::Read::ok:
        return OpenedProfile{true, file->description, std::nullopt};
    case sim::SimProfileFile::Read::error:
        return OpenedProfile{false, std::nullopt, QStringLiteral("The file isn\u2019t in the correct format.")};
    // Falls through to a default result: not opened, with neither a description nor an error.
    case sim::SimProfileFile::Read::silent:
        break;
    }
    return OpenedProfile{};
}

std::optional<QDateTime> contentModificationDate(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const auto file = sim::SimMachine::currentShared()->colorProfiles().file(url.toLocalFile());
    // A missing file and a file without a date both give none.
    return file ? file->modified : std::nullopt;
}

bool setCustomDefaultProfile(const QString& deviceClass, const QUuid& deviceID, const QUrl& profile)
{
    // Only displays take custom profiles; any other device class is refused.
    if (deviceClass != displayDeviceClass)
        return false;
    const auto machine = sim::SimMachine::currentShared();
    // An offline display whose UUID matches is skipped, so the call then returns false.
    for (const sim::SimDisplay& d : machine->displays())
        if (d.online && d.uuid && QUuid::fromString(*d.uuid) == deviceID)
            return machine->colorProfiles().setCustomProfile(d.id, profile);
    return false;
}

void observeDisplayProfilesChanged(QObject* context, std::function<void()> fn)
{
    QObject::connect(&Announcer::shared(), &Announcer::displayProfilesChanged, context, std::move(fn));
}

} // namespace platform::colorsync

namespace platform::sim {

void postDisplayProfilesChanged()
{
    // Emitted on the main thread; observers whose context lives on another thread receive it
    // queued.
    runOnMain([] { Q_EMIT colorsync::Announcer::shared().displayProfilesChanged(); });
}

} // namespace platform::sim

#include "ColorSync.moc"
