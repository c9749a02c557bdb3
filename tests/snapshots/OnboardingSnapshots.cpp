/*
 * Builds the onboarding window at each step, the discovery page with a free answer typed, and the
 * menu bar hint. onboardingAt swaps the systemTrayAvailable hook for one returning `tray` while
 * the window and its step are built, then restores the old hook before showing, so other code sees
 * the real answer again.
 */
#include "Snapshots.h"

#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingWindow.h"

namespace {

// Pages are drawn as on a desktop with a tray unless `tray` says otherwise.
snapshots::Snapshot onboardingAt(onboarding::OnboardingStep step, bool tray = true)
{
    const std::function<bool()> available = onboarding::systemTrayAvailable();
    onboarding::systemTrayAvailable() = [tray] { return tray; };
    auto window = std::make_unique<onboarding::OnboardingWindow>([] {});
    window->content()->showStep(step);
    // Put back before show, once the step has been built over the swapped hook.
    onboarding::systemTrayAvailable() = available;
    window->show();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

// The discovery page with "Other" chosen: its free answer opens below the tiles.
snapshots::Snapshot discoveryOther()
{
    snapshots::Snapshot snapshot = onboardingAt(onboarding::OnboardingStep::discovery);
    // The view is the OnboardingWindow that onboardingAt made.
    auto* window = static_cast<onboarding::OnboardingWindow*>(snapshot.view);
    // Only a discovery page gets the selection and answer; any other page is captured untouched.
    if (auto* page = qobject_cast<onboarding::DiscoveryPage*>(window->content()->page())) {
        page->select(onboarding::DiscoverySource::other);
        page->setFreeAnswer(QStringLiteral("A podcast about desks"));
    }
    return snapshot;
}

snapshots::Snapshot menuBarHint()
{
    auto hint = std::make_unique<onboarding::MenuBarHint>();
    // Closing must not delete the hint, which the unique_ptr and then the holder own.
    hint->setAttribute(Qt::WA_DeleteOnClose, false);
    hint->show();
    QWidget* view = hint.get();
    return {view, snapshots::keep(std::move(hint))};
}

} // namespace

LUMIVO_SNAPSHOT("onboarding-welcome", [] { return onboardingAt(onboarding::OnboardingStep::start); });
LUMIVO_SNAPSHOT("onboarding-disclaimer", [] { return onboardingAt(onboarding::OnboardingStep::disclaimer); });
LUMIVO_SNAPSHOT("onboarding-discovery", [] { return onboardingAt(onboarding::OnboardingStep::discovery); });
LUMIVO_SNAPSHOT("onboarding-discovery-other", discoveryOther);
LUMIVO_SNAPSHOT("onboarding-finish", [] { return onboardingAt(onboarding::OnboardingStep::finish); });
LUMIVO_SNAPSHOT("onboarding-finish-no-tray", [] { return onboardingAt(onboarding::OnboardingStep::finish, false); });
LUMIVO_SNAPSHOT("onboarding-menu-bar-hint", menuBarHint);
