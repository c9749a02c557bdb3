#include "platform/GuiApplication.h"

#include "onboarding/OnboardingWindow.h"

#include "onboarding/DiscoveryPage.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingPages.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"


#include <QCloseEvent>

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace onboarding {

namespace {

const QColor blue(0x0a, 0x84, 0xff);

QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(opacity);
    return c;
}

std::unique_ptr<OnboardingWindowController>& sharedController()
{
    static std::unique_ptr<OnboardingWindowController> controller;
    return controller;
}

QPointer<MenuBarHint>& hintWindow()
{
    static QPointer<MenuBarHint> hint;
    return hint;
}

} // namespace

// ---- Step bar ------------------------------------------------------------------------------------

StepBar::StepBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(OnboardingContent::width, OnboardingContent::stepBarHeight);
}

void StepBar::setCurrentStep(OnboardingStep step)
{
    m_current = step;
    update();
}

void StepBar::paintEvent(QPaintEvent*)
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const ui::Palette colours = ui::palette(scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withAlpha(colours.cardBackground, 0.7));
    p.fillRect(QRect(0, 0, width(), 1), colours.outline);

    const std::vector<OnboardingStep> steps = visibleSteps();
    const QFont titleFont = textStyleFont(TextStyle::title3, QFont::DemiBold);
    const QFontMetrics metrics(titleFont);
    constexpr int symbolSize = 20, padding = 8, spacing = 12, gap = 8, connector = 18;

    struct Pill {
        StepState state;
        int width;
    };
    std::vector<Pill> pills;
    int total = 0;
    for (int i = 0; i < int(steps.size()); ++i) {
        const StepState state = stepState(steps, i, m_current);
        int w = padding * 2 + symbolSize;
        if (state != StepState::upcoming)
            w += spacing + metrics.horizontalAdvance(stepTitle(steps[i]));
        pills.push_back({state, w});
        total += w;
        if (i + 1 < int(steps.size()))
            total += gap * 2 + connector;
    }

    double x = (width() - total) / 2.0;
    const double pillHeight = symbolSize + padding * 2;
    const double y = (height() - pillHeight) / 2.0;
    for (int i = 0; i < int(steps.size()); ++i) {
        const Pill& pill = pills[i];
        const QRectF box(x, y, pill.width, pillHeight);
        const double opacity = pill.state == StepState::upcoming ? 0.3 : 1.0;
        QColor fill = Qt::transparent, outline = Qt::transparent;
        if (pill.state == StepState::completed)
            fill = withAlpha(colours.text, 0.05);
        if (pill.state == StepState::current) {
            fill = withAlpha(blue, 0.1);
            outline = withAlpha(blue, 0.22);
        }
        p.setBrush(fill);
        p.setPen(outline.alpha() ? QPen(outline, 1) : Qt::NoPen);
        p.drawRoundedRect(box, 12, 12);

        p.setOpacity(opacity);
        QColor symbolColour = pill.state == StepState::completed ? colours.accent : colours.text;
        if (pill.state == StepState::upcoming)
            symbolColour = colours.secondaryText;
        // Filled circle with the number or a check mark cut out of it.
        const QRectF symbolRect(x + padding, y + padding, symbolSize, symbolSize);
        p.setPen(Qt::NoPen);
        p.setBrush(symbolColour);
        p.drawEllipse(symbolRect);
        const QColor cutOut = scheme == ui::ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);
        if (pill.state == StepState::completed) {
            p.setPen(QPen(cutOut, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF o = symbolRect.topLeft();
            p.drawPolyline(QPolygonF{o + QPointF(5.5, 10.5), o + QPointF(8.5, 13.5), o + QPointF(14.5, 7)});
        } else {
            QFont numberFont = titleFont;
            numberFont.setPixelSize(11);
            numberFont.setWeight(QFont::Bold);
            p.setFont(numberFont);
            p.setPen(cutOut);
            p.drawText(symbolRect, Qt::AlignCenter, QString::number(i + 1));
        }
        if (pill.state != StepState::upcoming) {
            p.setFont(titleFont);
            p.setPen(colours.text);
            p.drawText(QRectF(symbolRect.right() + spacing, y, pill.width, pillHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       stepTitle(steps[i]));
        }
        p.setOpacity(1.0);
        x += pill.width;

        if (i + 1 < int(steps.size())) {
            const bool done = pill.state == StepState::completed;
            const double length = connector * (done ? 1.12 : 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(colours.text, done ? 0.3 : 0.12));
            p.drawRoundedRect(QRectF(x + gap, height() / 2.0 - 1.5, length, 3), 1.5, 1.5);
            x += gap * 2 + connector;
        }
    }
}

// ---- Content -------------------------------------------------------------------------------------

DiscoveryPageFactory& discoveryPageFactory()
{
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
    m_pageArea->setFixedSize(width, height - stepBarHeight);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageArea);
    m_bar = new StepBar;
    column->addWidget(m_bar);
    showStep(OnboardingStep::start);
    // The card and the bar come in together a moment after the window.
    ui::Transition card;
    card.insertion.offset = QPointF(0, 16);
    card.insertion.scale = 0.97;
    card.insertion.delay = 0.18;
    card.insertion.durationMs = 750;
    ui::playInsertion(m_pageArea, card);
    ui::Transition bar;
    bar.insertion.delay = 0.18;
    bar.insertion.durationMs = 750;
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
        QPointer<OnboardingContent> self(this);
        return discoveryPageFactory()(nullptr, [self] {
            if (self)
                self->advance();
        });
    }
    case OnboardingStep::finish:
        return new FinishPage(m_onFinish);
    }
    return new QWidget;
}

void OnboardingContent::advance()
{
    const auto next = nextStep(m_step);
    if (!next)
        return;
    // The page that asked may still be on the stack: replace it once control has returned.
    const OnboardingStep step = *next;
    m_step = step;
    m_bar->setCurrentStep(step);
    QTimer::singleShot(0, this, [this, step] {
        if (m_step == step)
            showStep(step);
    });
}

void OnboardingContent::showStep(OnboardingStep step)
{
    m_step = step;
    m_bar->setCurrentStep(step);
    QWidget* old = m_page;
    m_page = makePage(step);
    if (old) {
        m_pageArea->layout()->removeWidget(old);
        ui::Transition leave;
        leave.removal.offset = QPointF(-width, 0);
        ui::removeWithTransition(old, leave);
    }
    m_pageArea->layout()->addWidget(m_page);
    m_page->show();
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
    setFixedSize(OnboardingContent::width, 630);
    setPalette(ui::qtPalette(ui::currentColorScheme()));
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
    event->accept();
    Q_EMIT closing();
}

MenuBarHint::MenuBarHint(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(ui::qtPalette(ui::currentColorScheme()));
    setAutoFillBackground(true);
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
    QObject::connect(m_window.get(), &OnboardingWindow::closing, m_window.get(), [this] { handleWindowClosing(); });
}

OnboardingWindowController* OnboardingWindowController::shared()
{
    return sharedController().get();
}

std::function<std::optional<QRect>()>& OnboardingWindowController::statusItemGeometry()
{
    static std::function<std::optional<QRect>()> provider;
    return provider;
}

MenuBarHint* OnboardingWindowController::currentHint()
{
    return hintWindow();
}

void OnboardingWindowController::showShared()
{
    auto& controller = sharedController();
    if (controller && controller->window() && !controller->window()->isVisible())
        controller.reset();
    if (!controller)
        controller.reset(new OnboardingWindowController);
    controller->present();
}

void OnboardingWindowController::present()
{
    if (!m_window)
        return;
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 900, 630);
    const QSize size = m_window->frameGeometry().size().expandedTo(m_window->size());
    const QPoint target(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    m_window->move(target + QPoint(0, 100));
    m_window->setWindowOpacity(0.0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (ui::animationsEnabled()) {
        ui::animate(m_window.get(), "windowOpacity", 1.0, 700, QEasingCurve::InOutQuad);
        ui::animate(m_window.get(), "pos", target, 700, QEasingCurve::InOutQuad);
    } else {
        m_window->setWindowOpacity(1.0);
        m_window->move(target);
    }
}

void OnboardingWindowController::finishOnboarding()
{
    OnboardingWindowController* controller = shared();
    if (!controller)
        return;
    controller->m_showHintAfterClose = true;
    controller->m_window->close();
}

void OnboardingWindowController::handleWindowClosing()
{
    const bool showHint = m_showHintAfterClose;
    m_showHintAfterClose = false;
    // Released after the close event has returned: the window is still on the stack.
    QTimer::singleShot(0, [] { sharedController().reset(); });
    if (hintWindow())
        hintWindow()->close();
    if (!showHint)
        return;
    QTimer::singleShot(50, [] {
        auto* hint = new MenuBarHint;
        const std::optional<QRect> item = statusItemGeometry() ? statusItemGeometry()() : std::nullopt;
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 900, 630);
        QPoint topLeft;
        if (item && !item->isEmpty())
            topLeft = QPoint(item->center().x() - hint->width() / 2, item->y() + item->height() + 6);
        else // where the panel goes without a known item: the top right of the screen
            topLeft = QPoint(area.right() - hint->width() - 12, area.top() + 12);
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - hint->width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - hint->height())));
        hint->move(topLeft);
        hint->show();
        hintWindow() = hint;
    });
}

} // namespace onboarding
