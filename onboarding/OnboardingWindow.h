#pragma once

#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>
#include <memory>
#include <optional>

// The first-run window: a card showing the page of the current step over a bar of all steps.
namespace onboarding {

// The bar under the card: a pill per visible step, joined by short bars. A step change springs the pills and
// stretches the bars; on newer systems the symbols also swap and bounce. The steps are the ones visible
// when the bar is made: answering the discovery question does not take its pill away within the run.
class StepBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal pillBlend READ pillBlend WRITE setPillBlend)
    Q_PROPERTY(qreal connectorBlend READ connectorBlend WRITE setConnectorBlend)
    Q_PROPERTY(qreal symbolBounce READ symbolBounce WRITE setSymbolBounce)
    Q_PROPERTY(qreal symbolSwap READ symbolSwap WRITE setSymbolSwap)
public:
    explicit StepBar(QWidget* parent = nullptr);
    void setCurrentStep(OnboardingStep step);
    OnboardingStep currentStep() const { return m_current; }
    const std::vector<OnboardingStep>& steps() const { return m_steps; }
    // Where pill `index` is drawn now, before its scale; empty when there is no such pill.
    QRectF pillRect(int index) const;
    // How far connector `index` reaches now; 0 when there is no such connector.
    double connectorLength(int index) const;
    // Whether the symbols are swapping or bouncing after the last change.
    bool symbolEffectRunning() const;

    qreal pillBlend() const { return m_pillBlend; }
    void setPillBlend(qreal value);
    qreal connectorBlend() const { return m_connectorBlend; }
    void setConnectorBlend(qreal value);
    qreal symbolBounce() const { return m_bounce; }
    void setSymbolBounce(qreal value);
    qreal symbolSwap() const { return m_swap; }
    void setSymbolSwap(qreal value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How much of each state a pill (or, with `current` unused, a connector) shows; the two add up to at most 1.
    struct Look {
        double completed = 0;
        double current = 0;
    };
    struct Layout {
        std::vector<QRectF> pills;
        std::vector<QRectF> connectors;
    };
    std::vector<Look> pillLooks() const;
    std::vector<double> connectorLooks() const;
    Layout layout() const;

    std::vector<OnboardingStep> m_steps;
    OnboardingStep m_current = OnboardingStep::start;
    OnboardingStep m_previous = OnboardingStep::start;
    std::vector<Look> m_pillsFrom;
    std::vector<double> m_connectorsFrom;
    qreal m_pillBlend = 1;
    qreal m_connectorBlend = 1;
    qreal m_bounce = 1;
    qreal m_swap = 1;
};

// Makes the page of the discovery step; the page calls `continued` once the question was answered.
using DiscoveryPageFactory = std::function<QWidget*(QWidget* parent, std::function<void()> continued)>;
DiscoveryPageFactory& discoveryPageFactory();

// The card and the step bar, 900 × 600. Starts at the welcome page; steps only move forward.
class OnboardingContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 900;
    static constexpr int height = 600;
    static constexpr int stepBarHeight = 56;

    explicit OnboardingContent(std::function<void()> onFinish, QWidget* parent = nullptr);

    OnboardingStep currentStep() const { return m_step; }
    QWidget* page() const { return m_page; }
    StepBar* stepBar() const { return m_bar; }
    // Moves to the next step and shows its page; nothing after the last one.
    void advance();
    // Shows `step` straight away (the snapshot program opens each page this way).
    void showStep(OnboardingStep step);

private:
    QWidget* makePage(OnboardingStep step);

    std::function<void()> m_onFinish;
    OnboardingStep m_step = OnboardingStep::start;
    QWidget* m_pageArea;
    QWidget* m_page = nullptr;
    StepBar* m_bar;
};

// The window "Lumivo Setup", 900 × 630 and not resizable.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(std::function<void()> onFinish, QWidget* parent = nullptr);
    OnboardingContent* content() const { return m_content; }

Q_SIGNALS:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Tab goes as the page reads, whatever order its parts were made in.
    bool focusNextPrevChild(bool next) override;

private:
    OnboardingContent* m_content;
};

// The small note under the status item after onboarding: where the controls live.
class MenuBarHint : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarHint(QWidget* parent = nullptr);
};

class OnboardingWindowController;

// Owns what onboarding puts on screen: the onboarding window's controller, the menu-bar hint and the
// tutorial window. The application keeps one for its whole life and ends it in its quit teardown, while
// the application object still exists; without one, nothing is shown.
class OnboardingWindows {
public:
    OnboardingWindows();
    ~OnboardingWindows(); // closes and deletes whatever is still shown
    OnboardingWindows(const OnboardingWindows&) = delete;
    OnboardingWindows& operator=(const OnboardingWindows&) = delete;

    // The one alive, if any.
    static OnboardingWindows* current();

    std::unique_ptr<OnboardingWindowController> controller;
    QPointer<MenuBarHint> hint;
    QPointer<QWidget> tutorial;
};

// Owns the one onboarding window; made on demand and dropped when the window closes.
class OnboardingWindowController {
public:
    // Shows the window, reusing it while it is on screen. Nothing without an `OnboardingWindows`.
    static void showShared();
    static OnboardingWindowController* shared();
    // The finish page's action: closes the window and then points at the status item.
    static void finishOnboarding();
    // Where the status item is on screen; none when unknown (the hint then goes where the panel would).
    static std::function<std::optional<QRect>()>& statusItemGeometry();
    // The hint shown after the last finish, if still open.
    static MenuBarHint* currentHint();

    OnboardingWindowController();
    ~OnboardingWindowController();

    OnboardingWindow* window() const { return m_window.get(); }
    void present();

private:
    void handleWindowClosing();
    // Attempt `attempt` at showing the hint under the status item; tries again while its place is unknown.
    static void showMenuBarHint(int attempt);

    std::unique_ptr<OnboardingWindow> m_window;
    bool m_showHintAfterClose = false;
};

} // namespace onboarding
