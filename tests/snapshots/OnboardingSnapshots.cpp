#include "Snapshots.h"

#include "onboarding/OnboardingWindow.h"

namespace {

snapshots::Snapshot onboardingAt(onboarding::OnboardingStep step)
{
    auto window = std::make_unique<onboarding::OnboardingWindow>([] {});
    window->content()->showStep(step);
    window->show();
    QWidget* view = window.get();
    return {view, snapshots::keep(std::move(window))};
}

snapshots::Snapshot menuBarHint()
{
    auto hint = std::make_unique<onboarding::MenuBarHint>();
    hint->setAttribute(Qt::WA_DeleteOnClose, false);
    hint->show();
    QWidget* view = hint.get();
    return {view, snapshots::keep(std::move(hint))};
}

} // namespace

LUMIVO_SNAPSHOT("onboarding-welcome", [] { return onboardingAt(onboarding::OnboardingStep::start); });
LUMIVO_SNAPSHOT("onboarding-disclaimer", [] { return onboardingAt(onboarding::OnboardingStep::disclaimer); });
LUMIVO_SNAPSHOT("onboarding-discovery", [] { return onboardingAt(onboarding::OnboardingStep::discovery); });
LUMIVO_SNAPSHOT("onboarding-finish", [] { return onboardingAt(onboarding::OnboardingStep::finish); });
LUMIVO_SNAPSHOT("onboarding-menu-bar-hint", menuBarHint);
