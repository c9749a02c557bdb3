/*
 * Builds the first-run onboarding window and manages what it leaves on screen. A single
 * OnboardingWindows instance is registered in a file-level pointer. It owns the
 * OnboardingWindowController, the menu-bar hint and the tutorial window. The static controller
 * functions all reach it through OnboardingWindows::current() and do nothing when none is
 * registered. The window holds OnboardingContent, which shows one page widget per step above a
 * StepBar; a page's callback calls advance(), which updates the bar at once and defers the page
 * swap to the event loop. Finishing closes the window through finishOnboarding(), and
 * handleWindowClosing() drops the controller on a later turn and may start polling for the status
 * item so it can place a MenuBarHint.
 */
#include "platform/GuiApplication.h"

#include "onboarding/OnboardingWindow.h"

#include "onboarding/DiscoveryPage.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingPages.h"
#include "ui/Animation.h"
#include "ui/WindowEntrance.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "platform/Clock.h"
#include "platform/DisplayFacts.h"
#include "ui/Transitions.h"


#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontMetricsF>

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace onboarding {

namespace {

// Takes the colour by value and returns a copy with only its alpha replaced by `opacity`, so the
// caller's palette colour is untouched.
QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(opacity);
    return c;
}

// Not an owner: main (or a test) owns the one alive.
OnboardingWindows* currentWindows = nullptr;

// The hint goes from macOS 14 on.
bool showsMenuBarHint()
{
    return platform::process::osMajorVersion() >= 14;
}

} // namespace

OnboardingWindows::OnboardingWindows()
{
    // Registers this instance as the one current() returns; the assertion turns a second live
    // instance into a debug-time failure instead of silently replacing the first.
    Q_ASSERT(!currentWindows);
    currentWindows = this;
}

OnboardingWindows::~OnboardingWindows()
{
    // Unregistered first, so anything that runs during the teardown below sees current() as null;
    // the static helpers such as showMenuBarHint and the tutorial's lookup then return early.
    currentWindows = nullptr;
    // The window's animations and the hint's delayed attempts stop with them.
    controller.reset();
    // hint and tutorial are QPointers, so data() is null once the widget has already gone, and
    // deleting null does nothing; widgets still open are deleted here.
    delete hint.data();
    delete tutorial.data();
}

OnboardingWindows* OnboardingWindows::current()
{
    return currentWindows;
}

// ---- Step bar ------------------------------------------------------------------------------------

namespace {

constexpr ui::Spring pillSpring{0.32, 0.82};
constexpr ui::Spring connectorSpring{0.32, 0.84};
// Pixel metrics of the bar: a pill is symbolSize plus pillPadding on each side (20 + 16 = 36
// high), and each connector slot takes connectorSize plus pillGap on each side (18 + 16 = 34 wide)
// between two pills.
constexpr int symbolSize = 20, pillPadding = 8, pillSpacing = 12, pillGap = 8, connectorSize = 18;

// Shared by layout() and paintEvent, so the measured title width matches the width of the drawn
// title.
QFont pillTitleFont()
{
    return textStyleFont(TextStyle::title3, QFont::DemiBold);
}

} // namespace

StepBar::StepBar(QWidget* parent)
    : QWidget(parent), m_steps(visibleSteps())
{
    // Fixed to the content width and stepBarHeight (900 × 56), so layout() centres the pills
    // against a known size.
    setFixedSize(OnboardingContent::width, OnboardingContent::stepBarHeight);
}

void StepBar::setCurrentStep(OnboardingStep step)
{
    // A repeated call with the same step returns here, so a running spring is not restarted from
    // zero.
    if (step == m_current)
        return;
    // Springs start from wherever the bar is now, even in the middle of the last change.
    m_pillsFrom = pillLooks();
    m_connectorsFrom = connectorLooks();
    // m_previous is the state paintEvent swaps each symbol away from.
    m_previous = m_current;
    m_current = step;
    // Both blends restart at 0, so pillLooks() and connectorLooks() return exactly the snapshot
    // until the animations move the blends toward 1.
    m_pillBlend = 0;
    m_connectorBlend = 0;
    ui::animate(this, "pillBlend", 1.0, pillSpring);
    ui::animate(this, "connectorBlend", 1.0, connectorSpring);
    playSymbolEffects(this);
    update();
}

// Each property setter only stores its value and schedules a repaint; looks and geometry are
// recomputed from these fields at paint time.
void StepBar::setPillBlend(qreal value)
{
    m_pillBlend = value;
    update();
}

void StepBar::setConnectorBlend(qreal value)
{
    m_connectorBlend = value;
    update();
}

void StepBar::setSymbolBounce(qreal value)
{
    m_bounce = value;
    update();
}

void StepBar::setSymbolSwap(qreal value)
{
    m_swap = value;
    update();
}

bool StepBar::symbolEffectRunning() const
{
    // Both effects count as finished at 1, their initial values, so a bar that has never changed
    // step reports false.
    return m_bounce < 1 || m_swap < 1;
}

std::vector<StepBar::Look> StepBar::pillLooks() const
{
    const std::vector<OnboardingStep>& steps = m_steps;
    std::vector<Look> looks;
    for (int i = 0; i < int(steps.size()); ++i) {
        // The target is 1 in exactly one of completed/current, or 0 in both for an upcoming step,
        // and it is interpolated linearly from the snapshot by m_pillBlend. Example: a pill going
        // from current to completed at blend 0.25 gives {0.25, 0.75}.
        const StepState state = stepState(steps, i, m_current);
        Look target{state == StepState::completed ? 1.0 : 0.0, state == StepState::current ? 1.0 : 0.0};
        // Before the first change there is nothing to spring from.
        if (m_pillsFrom.size() == steps.size()) {
            // The size check also guards this indexing, because m_pillsFrom stays empty until the
            // first setCurrentStep; readers clamp the blended values afterwards.
            const Look& from = m_pillsFrom[i];
            target = {from.completed + (target.completed - from.completed) * m_pillBlend,
                      from.current + (target.current - from.current) * m_pillBlend};
        }
        looks.push_back(target);
    }
    return looks;
}

std::vector<double> StepBar::connectorLooks() const
{
    const std::vector<OnboardingStep>& steps = m_steps;
    std::vector<double> looks;
    // One connector per adjacent pair, so n steps give n − 1 values; connector i reads as done
    // when step i is completed.
    for (int i = 0; i + 1 < int(steps.size()); ++i) {
        double done = stepState(steps, i, m_current) == StepState::completed ? 1.0 : 0.0;
        // Same rule as for pills: it interpolates only when the snapshot holds n − 1 entries,
        // which is the case after a first change.
        if (m_connectorsFrom.size() + 1 == steps.size())
            done = m_connectorsFrom[i] + (done - m_connectorsFrom[i]) * m_connectorBlend;
        looks.push_back(done);
    }
    return looks;
}

StepBar::Layout StepBar::layout() const
{
    const std::vector<OnboardingStep>& steps = m_steps;
    // Geometry follows the current looks, so it is recomputed on every call instead of being
    // cached.
    const std::vector<Look> looks = pillLooks();
    const std::vector<double> connectors = connectorLooks();
    const QFontMetricsF metrics(pillTitleFont());
    std::vector<double> widths;
    double total = 0;
    for (int i = 0; i < int(steps.size()); ++i) {
        // The title takes its room as the pill leaves the upcoming state.
        const double shown = std::clamp(looks[i].completed + looks[i].current, 0.0, 1.0);
        // Example: an upcoming pill is 8·2 + 20 = 36 wide; a fully shown one adds 12 plus the
        // advance of its title.
        const double w = pillPadding * 2 + symbolSize + shown * (pillSpacing + metrics.horizontalAdvance(stepTitle(steps[i])));
        widths.push_back(w);
        total += w;
        // The total includes the gap-connector-gap run between pills, which is needed to centre
        // the row.
        if (i + 1 < int(steps.size()))
            total += pillGap * 2 + connectorSize;
    }
    Layout result;
    // Negative when the row is wider than the bar; the first pill then starts left of 0.
    double x = (width() - total) / 2.0;
    const double pillHeight = symbolSize + pillPadding * 2;
    const double y = (height() - pillHeight) / 2.0;
    for (int i = 0; i < int(steps.size()); ++i) {
        result.pills.emplace_back(x, y, widths[i], pillHeight);
        x += widths[i];
        if (i + 1 < int(steps.size())) {
            // Stretched from its leading end once the step before it is done.
            const double length = connectorSize * (1.0 + 0.12 * connectors[i]);
            // The connector keeps its left edge at x + pillGap and grows rightwards by up to 12%
            // (18 → 21.6 px), 3 px tall and vertically centred. x still advances by the
            // unstretched size, so the pills do not move.
            result.connectors.emplace_back(x + pillGap, height() / 2.0 - 1.5, length, 3);
            x += pillGap * 2 + connectorSize;
        }
    }
    return result;
}

QRectF StepBar::pillRect(int index) const
{
    // Both accessors rebuild the whole layout on every call; an index out of range gives an empty
    // rect or 0 instead of failing.
    const Layout l = layout();
    return index >= 0 && index < int(l.pills.size()) ? l.pills[index] : QRectF();
}

double StepBar::connectorLength(int index) const
{
    const Layout l = layout();
    return index >= 0 && index < int(l.connectors.size()) ? l.connectors[index].width() : 0;
}

void StepBar::paintEvent(QPaintEvent*)
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const ui::Palette colours = ui::palette(scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A translucent card fill and a 1 px outline along the top edge are drawn under every pill.
    p.fillRect(rect(), withAlpha(colours.cardBackground, 0.7));
    p.fillRect(QRect(0, 0, width(), 1), colours.outline);

    const std::vector<OnboardingStep>& steps = m_steps;
    const std::vector<Look> looks = pillLooks();
    const std::vector<double> connectors = connectorLooks();
    const Layout l = layout();
    const QFont titleFont = pillTitleFont();
    // Colour of the check or number drawn on a filled circle, chosen by scheme.
    const QColor cutOut = scheme == ui::ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);

    // Filled circle with the number or a check mark cut out of it; an upcoming step is a ring around its
    // number, both in the secondary colour, which reads on either scheme.
    auto symbol = [&](int i, StepState state) {
        // The returned painter captures i and state by value, but the palette, fonts and cutOut by
        // reference, so it has to be used before paintEvent returns.
        return [&, i, state](QPainter& painter, const QRectF& box) {
            if (state == StepState::upcoming) {
                painter.setPen(QPen(colours.secondaryText, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
                QFont numberFont = titleFont;
                numberFont.setPixelSize(11);
                numberFont.setWeight(QFont::Bold);
                painter.setFont(numberFont);
                painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
                return;
            }
            const QColor colour = state == StepState::completed ? colours.accent : colours.text;
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(box);
            if (state == StepState::completed) {
                painter.setPen(QPen(cutOut, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF o = box.topLeft();
                // The check-mark points are offsets inside the 20 px symbol box.
                painter.drawPolyline(QPolygonF{o + QPointF(5.5, 10.5), o + QPointF(8.5, 13.5), o + QPointF(14.5, 7)});
            } else {
                QFont numberFont = titleFont;
                numberFont.setPixelSize(11);
                numberFont.setWeight(QFont::Bold);
                painter.setFont(numberFont);
                painter.setPen(cutOut);
                painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
            }
        };
    };

    // Derived once per frame from m_bounce and applied to every symbol.
    const double bounceScale = symbolBounceScale(m_bounce);
    for (int i = 0; i < int(steps.size()); ++i) {
        const Look& look = looks[i];
        const QRectF box = l.pills[i];
        const double shown = std::clamp(look.completed + look.current, 0.0, 1.0);
        const double current = std::clamp(look.current, 0.0, 1.0);
        const StepState state = stepState(steps, i, m_current);
        // The state under m_previous is where the swap animates from; before any change both are
        // start, so no symbol counts as changed.
        const StepState before = stepState(steps, i, m_previous);

        p.save();
        // The current pill grows by up to 3% about its centre; pillRect reports the unscaled box.
        const double scale = 1.0 + 0.03 * look.current;
        p.translate(box.center());
        p.scale(scale, scale);
        p.translate(-box.center());
        p.setPen(Qt::NoPen);
        // Completed pills get a faint text-coloured fill; the second rounded rect on top adds the
        // accent tint and border only in proportion to `current`.
        p.setBrush(withAlpha(colours.text, 0.05 * std::clamp(look.completed, 0.0, 1.0)));
        p.drawRoundedRect(box, 12, 12);
        // The current step wears the program's one accent.
        p.setBrush(withAlpha(colours.accent, 0.1 * current));
        p.setPen(current > 0 ? QPen(withAlpha(colours.accent, 0.22 * current), 1) : QPen(Qt::NoPen));
        p.drawRoundedRect(box, 12, 12);

        // Upcoming pills draw their symbols at 80% opacity, reaching full opacity as the pill is
        // shown.
        p.setOpacity(0.8 + 0.2 * shown);
        const QRectF symbolRect(box.x() + pillPadding, box.y() + pillPadding, symbolSize, symbolSize);
        // Only a symbol that changes swaps; every one bounces.
        const bool changed = (before == StepState::completed) != (state == StepState::completed);
        paintSymbolSwap(p, symbolRect, changed ? m_swap : 1.0, bounceScale, symbol(i, before), symbol(i, state));
        if (shown > 0) {
            // Opacity grows faster than linearly with shown (shown 0.5 gives 0.65 × 0.5 = 0.325),
            // so the title fades in behind the widening pill; the clip cuts text that overflows
            // the pill.
            p.setOpacity((0.3 + 0.7 * shown) * shown);
            p.setClipRect(box);
            p.setFont(titleFont);
            p.setPen(colours.text);
            p.drawText(QRectF(symbolRect.right() + pillSpacing, box.y(), box.width(), box.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, stepTitle(steps[i]));
        }
        p.restore();

        // The last pill has no connector, hence the check against the connector count.
        if (i < int(l.connectors.size())) {
            const double done = std::clamp(connectors[i], 0.0, 1.0);
            p.setPen(Qt::NoPen);
            // Connector alpha runs from 0.12 while pending to 0.30 when done.
            p.setBrush(withAlpha(colours.text, 0.12 + 0.18 * done));
            p.drawRoundedRect(l.connectors[i], 1.5, 1.5);
        }
    }
}

// ---- Content -------------------------------------------------------------------------------------

DiscoveryPageFactory& discoveryPageFactory()
{
    // A function-local static, built on first use and replaceable through the returned reference;
    // by default it forwards to makeDiscoveryPage.
    static DiscoveryPageFactory factory = [](QWidget* parent, std::function<void()> continued) {
        return makeDiscoveryPage(parent, std::move(continued));
    };
    return factory;
}

OnboardingContent::OnboardingContent(std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent)
    , m_onFinish(std::move(onFinish))
{
    setFixedSize(width, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageArea = new QWidget;
    // The page area gets height − stepBarHeight (600 − 56 = 544 px) and the bar the rest, stacked
    // with no margins or spacing so together they fill 900 × 600.
    m_pageArea->setFixedSize(width, height - stepBarHeight);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageArea);
    m_bar = new StepBar;
    column->addWidget(m_bar);
    // No page exists yet, so showStep skips the slide transitions; only later page swaps slide.
    showStep(OnboardingStep::start);
    // The card and the bar come in together a moment after the window.
    ui::Transition card;
    card.insertion.offset = QPointF(0, 16);
    card.insertion.scale = 0.97;
    card.insertion.delay = 0.18;
    card.insertion.ownSpring = ui::Spring{0.75, 0.88};
    ui::playInsertion(m_pageArea, card);
    ui::Transition bar;
    bar.insertion.delay = 0.18;
    bar.insertion.ownSpring = ui::Spring{0.75, 0.88};
    ui::playInsertion(m_bar, bar);
}

QWidget* OnboardingContent::makePage(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::start:
        return new StartPage([this] { advance(); });
    case OnboardingStep::disclaimer:
        return new DisclaimerPage([this] { advance(); });
    case OnboardingStep::discovery: {
        // The discovery page comes from the replaceable factory with no parent, so its callback
        // holds a QPointer and does nothing once the content is gone.
        QPointer<OnboardingContent> self(this);
        return discoveryPageFactory()(nullptr, [self] {
            if (self)
                self->advance();
        });
    }
    case OnboardingStep::finish:
        // The finish page gets the window's onFinish callback instead of advance(), as it is the
        // last step.
        return new FinishPage(m_onFinish);
    }
    // Reached only for a step value outside the listed cases; it yields an empty page.
    return new QWidget;
}

void OnboardingContent::advance()
{
    const auto next = nextStep(m_step);
    // nextStep gives no value past the last step, which makes advance a no-op there.
    if (!next)
        return;
    // The page that asked may still be on the stack: replace it once control has returned.
    const OnboardingStep step = *next;
    // m_step and the bar change at once, but the page swap waits for a zero-delay timer. The timer
    // acts only if no other step was chosen in between, so two quick advances show only the latest
    // page.
    m_step = step;
    m_bar->setCurrentStep(step);
    QTimer::singleShot(0, this, [this, step] {
        if (m_step == step)
            showStep(step);
    });
}

void OnboardingContent::showStep(OnboardingStep step)
{
    // Setting m_step and the bar again after advance is harmless, because setCurrentStep ignores
    // an unchanged step.
    m_step = step;
    m_bar->setCurrentStep(step);
    QWidget* old = m_page;
    // Working from the keyboard, the user lands on the new page's main button.
    const bool hadFocus = old && old->isAncestorOf(QApplication::focusWidget());
    m_page = makePage(step);
    if (old) {
        // The old page leaves the layout first, so the new page takes its slot while the old one
        // slides out to the left by the full width.
        m_pageArea->layout()->removeWidget(old);
        ui::Transition leave;
        leave.removal.offset = QPointF(-width, 0);
        ui::removeWithTransition(old, leave);
    }
    m_pageArea->layout()->addWidget(m_page);
    m_page->show();
    if (hadFocus) {
        for (QAbstractButton* button : m_page->findChildren<QAbstractButton*>())
            if (ui::isDefaultButton(button)) {
                button->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    // The new page slides in from the right only when it replaces another page.
    if (old) {
        ui::Transition enter;
        enter.insertion.offset = QPointF(width, 0);
        ui::playInsertion(m_page, enter);
    }
}

// ---- Window --------------------------------------------------------------------------------------

OnboardingWindow::OnboardingWindow(std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("Lumivo Setup"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // Escape closes it early, as its close button does: onboarding is left unfinished.
    ui::installWindowKeys(this, {.escapeCloses = true});
    // The height 630 is the 600 of content plus a 30 px strip at the top, which is given as the
    // layout's top margin below.
    setFixedSize(OnboardingContent::width, 630);
    ui::followScheme(this);
    setAutoFillBackground(true);
    // The backdrop runs under the title strip too.
    auto* backdrop = new AmbientBackground(this);
    backdrop->setGeometry(0, 0, OnboardingContent::width, 630);
    auto* column = new QVBoxLayout(this);
    // The top strip stands where the title bar would be drawn over the content.
    column->setContentsMargins(0, 630 - OnboardingContent::height, 0, 0);
    m_content = new OnboardingContent(std::move(onFinish));
    column->addWidget(m_content);
}

void OnboardingWindow::closeEvent(QCloseEvent* event)
{
    // Accepting lets every close path (the button, Escape, finishOnboarding) reach the controller
    // through closing().
    event->accept();
    Q_EMIT closing();
}

bool OnboardingWindow::focusNextPrevChild(bool next)
{
    // Falls back to Qt's own focus chain when the layout-order helper makes no move.
    return ui::focusNextInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

MenuBarHint::MenuBarHint(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // A frameless popup that deletes itself when closed; the QPointer in OnboardingWindows then
    // clears itself.
    setAttribute(Qt::WA_DeleteOnClose);
    ui::followScheme(this);
    setAutoFillBackground(true);
    // Fixed at 220 × 92, so showMenuBarHint can centre and clamp it before it is shown.
    setFixedSize(220, 92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* title = new QLabel(tr("Lumivo is here"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignHCenter);
    auto* caption = new QLabel(tr("Click the menu bar icon to open controls."));
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(caption);
}

// ---- Controller ----------------------------------------------------------------------------------

OnboardingWindowController::OnboardingWindowController()
    : m_window(std::make_unique<OnboardingWindow>([] { finishOnboarding(); }))
{
    // The window is the connection's context object, so the handler goes with it;
    // finishOnboarding, in the window's callback, finds this controller again through shared().
    QObject::connect(m_window.get(), &OnboardingWindow::closing, m_window.get(), [this] { handleWindowClosing(); });
}

// Defined here, where OnboardingWindow is a complete type, so the unique_ptr can destroy it.
OnboardingWindowController::~OnboardingWindowController() = default;

OnboardingWindowController* OnboardingWindowController::shared()
{
    OnboardingWindows* windows = OnboardingWindows::current();
    return windows ? windows->controller.get() : nullptr;
}

std::function<std::optional<QRect>()>& OnboardingWindowController::statusItemGeometry()
{
    // Empty until the application installs a provider; callers check it before calling it.
    static std::function<std::optional<QRect>()> provider;
    return provider;
}

MenuBarHint* OnboardingWindowController::currentHint()
{
    OnboardingWindows* windows = OnboardingWindows::current();
    return windows ? windows->hint.data() : nullptr;
}

void OnboardingWindowController::showShared()
{
    OnboardingWindows* windows = OnboardingWindows::current();
    if (!windows)
        return;
    auto& controller = windows->controller;
    // A controller whose window is no longer visible, but whose deferred reset has not yet run, is
    // replaced, giving a fresh window at the start step; a visible one is only presented again.
    if (controller && controller->window() && !controller->window()->isVisible())
        controller.reset();
    if (!controller)
        controller = std::make_unique<OnboardingWindowController>();
    controller->present();
}

void OnboardingWindowController::present()
{
    if (!m_window)
        return;
    // Passes the frame size, grown to at least the widget's own size.
    ui::presentWithEntrance(m_window.get(), m_window->frameGeometry().size().expandedTo(m_window->size()));
}

void OnboardingWindowController::finishOnboarding()
{
    OnboardingWindowController* controller = shared();
    if (!controller)
        return;
    // The flag is set before close(), because close() runs closeEvent, and through the closing()
    // signal handleWindowClosing, before it returns.
    controller->m_showHintAfterClose = showsMenuBarHint();
    controller->m_window->close();
}

void OnboardingWindowController::handleWindowClosing()
{
    const bool showHint = showsMenuBarHint() && m_showHintAfterClose;
    // Cleared here, so each close decides on its own whether a hint follows.
    m_showHintAfterClose = false;
    // Released after the close event has returned: the window is still on the stack.
    QTimer::singleShot(0, [closed = QPointer<OnboardingWindow>(m_window.get())] {
        OnboardingWindows* windows = OnboardingWindows::current();
        // The reset happens only if the same window still belongs to the current controller; a
        // controller made in the meantime is left alone.
        if (closed && windows && windows->controller && windows->controller->window() == closed)
            windows->controller.reset();
    });
    // Any hint from an earlier finish is closed before a new one can be scheduled.
    if (MenuBarHint* hint = currentHint())
        hint->close();
    if (!showHint)
        return;
    // The first attempt waits 50 ms; later attempts are spaced 100 ms apart by showMenuBarHint
    // itself.
    platform::Clock::shared().after(std::chrono::milliseconds(50), [] { showMenuBarHint(0); });
}

void OnboardingWindowController::showMenuBarHint(int attempt)
{
    // The status item may come up after the window has gone; it is looked for every 0.1 s for about 8 s.
    constexpr int lastAttempt = 80;
    // Onboarding's windows have been torn down: the application is quitting.
    OnboardingWindows* windows = OnboardingWindows::current();
    if (!windows)
        return;
    // An unset provider counts the same as an unknown place.
    const std::optional<QRect> item = statusItemGeometry() ? statusItemGeometry()() : std::nullopt;
    const bool placed = item && !item->isEmpty();
    // Only an unknown place is retried: attempts 0 to 79 reschedule, and attempt 80 falls through
    // with whatever it has.
    if (!placed && attempt < lastAttempt) {
        platform::Clock::shared().after(std::chrono::milliseconds(100), [attempt] { showMenuBarHint(attempt + 1); });
        return;
    }
    // Without any status item there is nothing to point at.
    if (!item)
        return;
    // Created without a parent; it is tracked through windows->hint and deletes itself when
    // closed.
    auto* hint = new MenuBarHint;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Fallback area used when no primary screen is reported.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 900, 630);
    QPoint topLeft;
    if (placed)
        topLeft = QPoint(item->center().x() - hint->width() / 2, item->y() + item->height() + 6);
    else // the desktop never told where the item is: the top right, where the panel goes
        topLeft = QPoint(area.right() - hint->width() - 12, area.top() + 12);
    // The clamps keep the hint inside the available area; max() keeps the bounds ordered, as
    // std::clamp requires, when the area is narrower or shorter than the hint.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - hint->width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - hint->height())));
    hint->move(topLeft);
    hint->show();
    // Stored only once shown; currentHint() and the teardown find it here until it closes and the
    // QPointer clears.
    windows->hint = hint;
}

} // namespace onboarding

#include "moc_OnboardingWindow.cpp"
