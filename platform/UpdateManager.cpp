/*
 * Updates are never fetched here: a check only shows an informational alert pointing to the
 * system's package manager, and UpdateManager passes its checks to an Updater that it creates on
 * first use.
 */
#include "platform/UpdateManager.h"

#include "platform/Screens.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>

void UpdateManager::Updater::checkForUpdates()
{
    // Title, text and the single OK button are all translated in the "UpdateManager" context.
    platform::alerts::runModal({platform::alerts::Style::informational,
                                QCoreApplication::translate("UpdateManager", "Updates come with your system's packages"),
                                QCoreApplication::translate("UpdateManager",
                                                            "Lumivo is installed and updated by your system's package manager. "
                                                            "Use your system's software updates to get newer versions."),
                                {QCoreApplication::translate("UpdateManager", "OK")}});
}

UpdateManager& UpdateManager::shared()
{
    return platform::SharedInstance<UpdateManager>::get();
}

UpdateManager::Updater& UpdateManager::updater()
{
    // The Updater is created on the first call; later calls return that same object, owned by
    // m_updater.
    if (!m_updater)
        m_updater = std::make_unique<Updater>();
    return *m_updater;
}

void UpdateManager::checkForUpdates()
{
    updater().checkForUpdates();
}
