/*
 * Builds onboarding parts outside the onboarding window: the buttons and app icon in each state,
 * the discovery page alone, and the tutorial window stepped forward. card() makes a fixed-size
 * window in the scheme's palette with an AmbientBackground child sized to it; components() shrinks
 * that window and sizes the background again. The tutorial builder swaps the tray hook only while
 * the window is constructed.
 */
#include "platform/GuiApplication.h"

#include "Snapshots.h"

#include "onboarding/DiscoveryPage.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/TutorialWindow.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A page as the onboarding card holds it: 900 × 544 on the drifting backdrop.
std::unique_ptr<QWidget> card()
{
    auto window = std::make_unique<QWidget>();
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setFixedSize(900, 544);
    auto* background = new onboarding::AmbientBackground(window.get());
    // The background gets this geometry once and does not follow later resizes of the window.
    background->setGeometry(window->rect());
    return window;
}

snapshots::Snapshot components()
{
    auto window = card();
    window->setFixedSize(520, 300);
    // Resized by hand because the background kept the 900 × 544 geometry set in card().
    window->findChild<onboarding::AmbientBackground*>()->setGeometry(window->rect());
    auto* row = new QHBoxLayout(window.get());
    row->setSpacing(16);
    row->addWidget(new onboarding::AppIconHero(88), 0, Qt::AlignVCenter);
    auto* buttons = new QVBoxLayout;
    auto* plain = new onboarding::NiceButton(QStringLiteral("Begin Setup"));
    plain->setMinimumContentWidth(280);
    auto* hovered = new onboarding::NiceButton(QStringLiteral("I Agree"));
    // Amounts of 1 draw the full hover and press looks without a pointer.
    hovered->setHoverAmount(1);
    auto* pressed = new onboarding::NiceButton(QStringLiteral("Finish"));
    pressed->setPressAmount(1);
    auto* disabled = new onboarding::NiceButton(QStringLiteral("Continue"));
    disabled->setEnabled(false);
    for (QWidget* button : {static_cast<QWidget*>(plain), static_cast<QWidget*>(hovered), static_cast<QWidget*>(pressed),
                            static_cast<QWidget*>(disabled)})
        buttons->addWidget(button, 0, Qt::AlignHCenter);
    row->addLayout(buttons);
    QWidget* view = window.get();
    view->show();
    return {view, snapshots::keep(std::move(window))};
}

snapshots::Snapshot discovery(bool other)
{
    auto window = card();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The page made by makeDiscoveryPage is taken as a DiscoveryPage.
    auto* page = static_cast<onboarding::DiscoveryPage*>(onboarding::makeDiscoveryPage(window.get()));
    layout->addWidget(page);
    if (other) {
        page->select(onboarding::DiscoverySource::other);
        page->setFreeAnswer(QStringLiteral("A podcast about desks"));
    } else {
        page->select(onboarding::DiscoverySource::reddit);
    }
    QWidget* view = window.get();
    view->show();
    return {view, snapshots::keep(std::move(window))};
}

snapshots::Snapshot tutorial(int step, bool tray = true)
{
    const std::function<bool()> available = onboarding::systemTrayAvailable();
    onboarding::systemTrayAvailable() = [tray] { return tray; };
    auto window = std::make_unique<onboarding::TutorialWindow>();
    // Restored straight after construction, before any step is advanced or shown.
    onboarding::systemTrayAvailable() = available;
    // Each handleNext moves one step on: 0 stays on welcome, 1 reaches the disclaimer, 2 the
    // finish page.
    for (int i = 0; i < step; ++i)
        window->view()->handleNext();
    QWidget* view = window.get();
    view->show();
    return {view, snapshots::keep(std::move(window))};
}

} // namespace

LUMIVO_SNAPSHOT("onboarding-components", components);
LUMIVO_SNAPSHOT("discovery-page", [] { return discovery(false); });
LUMIVO_SNAPSHOT("discovery-page-other", [] { return discovery(true); });
LUMIVO_SNAPSHOT("tutorial-welcome", [] { return tutorial(0); });
LUMIVO_SNAPSHOT("tutorial-disclaimer", [] { return tutorial(1); });
LUMIVO_SNAPSHOT("tutorial-finish", [] { return tutorial(2); });
LUMIVO_SNAPSHOT("tutorial-finish-no-tray", [] { return tutorial(2, false); });
