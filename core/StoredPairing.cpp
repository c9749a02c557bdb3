/*
 * Connects a display's smart-TV controller from the pairing in its record. connectStoredPairing
 * picks the samsungSmart or lgSmart branch, and connectWith installs the new controller through
 * the given getter and setter member pointers before asking lookUpSecret for the secret. The
 * connect itself happens in a callback that may run later, so the callback holds only a QPointer
 * to the display and a weak_ptr to the controller.
 */
#include "core/StoredPairing.h"

#include "core/DisplayStore.h"
#include "platform/SecretStore.h"

#include <QPointer>

namespace {

// The stored secret: an older record's own text at once, else the secret store's answer when it comes.
void lookUpSecret(Display& display, const QString& ownText, const QString& account,
                  std::function<void(const QString&)> done)
{
    // A secret kept in the record wins: no secret-store lookup runs, and done is called before
    // this function returns.
    if (!ownText.isEmpty()) {
        done(ownText);
        return;
    }
    // An absent lookup result arrives as an empty secret, and the controller is still given it and
    // connected.
    platform::SecretStore::shared().lookupAsync(account, &display, [done = std::move(done)](std::optional<QString> secret) {
        done(secret.value_or(QString()));
    });
}

template <typename Controller>
bool connectWith(Display& display, const std::shared_ptr<Controller>& controller, const QString& ipAddress,
                 const QString& ownText, const QString& account,
                 std::shared_ptr<Controller> (Display::*current)() const,
                 void (Display::*replace)(std::shared_ptr<Controller>))
{
    if (!controller)
        return false;
    // The comparison keeps a maker that hands back the display's current controller from
    // disconnecting it.
    if (const auto old = (display.*current)(); old && old != controller)
        old->disconnect();
    (display.*replace)(controller);
    // The QPointer goes null if the display is destroyed, and the weak_ptr does not keep a
    // replaced controller alive for this callback.
    QPointer<Display> guard(&display);
    std::weak_ptr<Controller> weak = controller;
    lookUpSecret(display, ownText, account, [guard, weak, ipAddress, current](const QString& secret) {
        const auto made = weak.lock();
        // A controller replaced meanwhile stays unconnected.
        if (!guard || !made || ((*guard).*current)() != made)
            return;
        made->setConnectionInfo(ipAddress, secret);
        made->connect();
    });
    return true;
}

} // namespace

SmartControllerMakers SmartControllerMakers::fromStoreHooks()
{
    const auto& hooks = DisplayStore::hooks();
    return {hooks.makeSamsungController, hooks.makeLGController};
}

bool connectStoredPairing(Display& display, DisplayType mode, const DisplayPreference& record,
                          const SmartControllerMakers& makers)
{
    if (mode == DisplayType::samsungSmart && record.samsungSmartConnectionInfo && makers.samsung) {
        return connectWith<SamsungSmartController>(
            display, makers.samsung(display), record.samsungSmartConnectionInfo->ipAddress,
            record.samsungSmartConnectionInfo->token, samsungTokenAccount(record.cfuuid), &Display::samsungController,
            &Display::setSamsungController);
    }
    if (mode == DisplayType::lgSmart && record.lgSmartConnectionInfo && makers.lg) {
        return connectWith<LGSmartController>(display, makers.lg(display),
                                              record.lgSmartConnectionInfo->ipAddress.trimmed(),
                                              record.lgSmartConnectionInfo->clientKey, lgClientKeyAccount(record.cfuuid),
                                              &Display::lgController, &Display::setLgController);
    }
    // Also reached when the record has no pairing for the mode or the mode's maker is empty; a
    // maker returning null gives false from connectWith instead.
    return false;
}

bool hasPairedSamsungSet(const Display& display, const std::optional<DisplayPreference>& record)
{
    const auto controller = display.samsungController();
    // The samsung check needs isConnectedAndAuthorised, while hasPairedLGSet below only needs
    // isConnected.
    return controller && ((record && record->samsungSmartConnectionInfo) || controller->isConnectedAndAuthorised());
}

bool hasPairedLGSet(const Display& display, const std::optional<DisplayPreference>& record)
{
    const auto controller = display.lgController();
    return controller && ((record && record->lgSmartConnectionInfo) || controller->isConnected());
}
