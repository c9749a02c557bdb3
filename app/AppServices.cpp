/*
 * Provides one shared crash reporter whose start only records that it started.
 */
#include "app/AppServices.h"

#include "platform/SharedInstance.h"

CrashReporter& CrashReporter::shared()
{
    return platform::SharedInstance<CrashReporter>::get();
}

void CrashReporter::start(const Options& options)
{
    Q_UNUSED(options);
    m_started = true;
}
