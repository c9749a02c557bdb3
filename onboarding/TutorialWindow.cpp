/*
 * Builds the tutorial window: a fixed-size view that walks through a list of TutorialStep entries,
 * each shown by a fresh TutorialStepView above a single Next button. The button runs the current
 * step's optional operation, which reports success through a callback. Only success advances, and
 * moving past the last step calls the close function the window supplied. The window registers
 * itself in OnboardingWindows::tutorial, so showTutorialWindow() reuses a visible instance,
 * replaces a hidden one and does nothing when no OnboardingWindows exists. A scheme watcher keeps
 * the palette and the disclaimer's link colour in line with the current scheme.
 */
#include "platform/GuiApplication.h"

#include "onboarding/TutorialWindow.h"

#include "onboarding/OnboardingWindow.h"

#include "core/DisplayStore.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingPages.h"
#include "platform/Console.h"
#include "ui/KeyboardFocus.h"
#include "ui/Animation.h"
#include "ui/WindowEntrance.h"
#include "ui/EffectsView.h"
#include "ui/Scheme.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace onboarding {

namespace {

// A font with only pixel size and weight set; the family stays the default.
QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Left-aligned wrapped text whose lines are at least `lineHeight` apart.
class SpacedLabel : public QWidget {
public:
    SpacedLabel(const QString& text, const QFont& font, int lineHeight, QWidget* parent)
        : QWidget(parent), m_text(text), m_lineHeight(lineHeight)
    {
        setFont(font);
        // The whole text becomes the accessible name, because the widget paints its lines itself
        // instead of using a label.
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Height is the wrapped line count times lineStep; three lines at a 26 px step give 78.
    int heightForWidth(int width) const override { return int(layoutLines(width).size()) * lineStep(); }
    // Preferred width 436 matches the fixed column width the step view gives it.
    QSize sizeHint() const override { return {436, heightForWidth(436)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        int y = 0;
        for (const QString& line : layoutLines(width())) {
            // Centres each font line inside its step: with a step of 26 and a font height of 20,
            // the baseline sits 3 px plus the ascent below the line's top.
            const double baseline = y + (lineStep() - metrics.height()) / 2 + metrics.ascent();
            painter.drawText(QPointF(0, baseline), line);
            y += lineStep();
        }
    }

private:
    // Never less than the font's own height, so a small lineHeight cannot make lines overlap.
    int lineStep() const { return std::max(m_lineHeight, QFontMetrics(font()).height()); }
    QStringList layoutLines(int width) const
    {
        QStringList lines;
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Width is kept at least 1, also while the widget has no width yet.
            line.setLineWidth(std::max(1, width));
            // Each line is cut from m_text and trimmed, which drops the space where a wrap fell.
            lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    QString m_text;
    int m_lineHeight;
};

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain-text format, so step titles are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    return label;
}

// Fades `widgets` in over `msecs`; at once with animations off.
void fadeIn(const std::vector<QWidget*>& widgets, int msecs)
{
    for (QWidget* widget : widgets) {
        // With animations off, any leftover effect is removed and the widget shows fully at once.
        if (!ui::animationsEnabled()) {
            widget->setGraphicsEffect(nullptr);
            continue;
        }
        // The effect is parented to the widget and the animation to the effect, so removing the
        // effect also takes the animation with it.
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0);
        widget->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(msecs);
        // On finish the effect is removed, which leaves the widget with no effect once it is fully
        // opaque.
        QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
        animation->start();
    }
}

// The scheme's colours, with links in a blue that reads on either backdrop.
QPalette windowPalette(ui::ColorScheme scheme)
{
    QPalette palette = ui::qtPalette(scheme);
    palette.setColor(QPalette::Link, linkColor(scheme));
    return palette;
}

// The window is owned by the application's onboarding windows; none without them.
QPointer<QWidget>* remembered()
{
    // Returns the slot inside the live OnboardingWindows, so every reader and writer of the
    // tutorial pointer shares one QPointer.
    OnboardingWindows* windows = OnboardingWindows::current();
    return windows ? &windows->tutorial : nullptr;
}

} // namespace

// --- TutorialButton ---

TutorialButton::TutorialButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_background(backgroundColor(ui::currentColorScheme()))
{
    setText(title);
    setFixedHeight(30);
    setFont(pixelFont(13, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    ui::makeKeyboardButton(this);
    // The one button of the window: Enter presses it wherever the focus is.
    ui::setDefaultButton(this);
}

QColor TutorialButton::backgroundColor(ui::ColorScheme scheme)
{
    // Dark scheme gets one-third grey and light scheme two-thirds; paintEvent chooses white text
    // when the lightness is under 128, which holds for the darker grey only.
    return scheme == ui::ColorScheme::dark ? QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f)
                                           : QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f);
}

QColor TutorialButton::pressedBackgroundColor()
{
    // The program's one accent: white on the old light blue read at 3:1.
    return ui::filledAccent();
}

QSize TutorialButton::sizeHint() const
{
    // Matches the fixed width the view gives the button.
    return {250, 30};
}

void TutorialButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    const bool down = isDown();
    painter.fillPath(path, down ? pressedBackgroundColor() : m_background);
    // The focus ring is drawn 1 px inside the bounds, with the same 5 px corner radius as the
    // fill.
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 5);
    // Text stays readable on either grey and on the accent.
    painter.setPen(down ? ui::filledAccentText() : m_background.lightness() < 128 ? QColor(Qt::white) : QColor(0x1d, 0x1d, 0x1f));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- TutorialStepView ---

TutorialStepView::TutorialStepView(const TutorialStep& step, QWidget* parent) : QWidget(parent), m_step(step)
{
    auto* outer = new QVBoxLayout(this);
    // Content sits 32 px from the top and sides, with a trailing stretch, so extra height collects
    // under the step instead of between its parts.
    outer->setContentsMargins(32, 32, 32, 0);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(16);
    outer->addLayout(stack);
    outer->addStretch(1);

    auto* image = new QLabel(this);
    image->setFixedSize(100, 100);
    image->setPixmap(bundledImage(step.image, {100, 100}, devicePixelRatioF()));
    stack->addWidget(image, 0, Qt::AlignLeft);

    auto* title = plainLabel(step.title, pixelFont(26, QFont::Bold), this);
    title->setFixedWidth(436);
    stack->addWidget(title, 0, Qt::AlignLeft);

    auto* description = new SpacedLabel(step.description, pixelFont(17, QFont::Normal), 26, this);
    description->setFixedWidth(436);
    stack->addWidget(description, 0, Qt::AlignLeft);

    if (step.accessoryView) {
        // Adds 16, so with the stack's 16 px spacing the accessory sits 32 px below the
        // description.
        stack->addSpacing(32 - 16);
        // The accessory belongs to the TutorialView; this step view borrows it, and
        // showCurrentStep takes it back before deleting the view.
        step.accessoryView->setParent(this);
        step.accessoryView->show();
        stack->addWidget(step.accessoryView, 0, Qt::AlignLeft);
    }
}

// --- TutorialView ---

TutorialView::TutorialView(std::function<void()> closeWindow, QWidget* parent)
    : QWidget(parent), m_closeWindow(std::move(closeWindow))
{
    setFixedSize(width, height);

    auto* backdrop = new ui::EffectsView(ui::Material::hudWindow, this);
    backdrop->setGeometry(rect());
    // Lowered beneath every other child, so the material backdrop stays behind the content.
    backdrop->lower();

    m_disclaimerLabel = new QLabel(this);
    m_disclaimerLabel->setTextFormat(Qt::RichText);
    m_disclaimerLabel->setFont(pixelFont(10, QFont::Bold));
    // Called once the label exists, because applyScheme writes its text with the link colour.
    applyScheme(ui::currentColorScheme());
    m_disclaimerLabel->setAlignment(Qt::AlignCenter);
    m_disclaimerLabel->setFixedWidth(436);
    m_disclaimerLabel->setOpenExternalLinks(true);
    m_disclaimerLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Hidden until a step view takes it as its accessory.
    m_disclaimerLabel->hide();

    m_tutorialImage = new QLabel(this);
    m_tutorialImage->setFixedSize(436, 282);
    {
        // Draws the picture at the device pixel ratio into a transparent pixmap clipped to a 16 px
        // rounded rect, which gives it rounded corners inside a plain QLabel.
        const qreal dpr = devicePixelRatioF();
        QPixmap picture(QSize(436, 282) * dpr);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 436, 282), 16, 16);
        painter.setClipPath(clip);
        painter.drawPixmap(QPointF(0, 0), bundledImage(QStringLiteral("location_tutorial"), {436, 282}, dpr));
        painter.end();
        m_tutorialImage->setPixmap(picture);
    }
    m_tutorialImage->hide();

    m_components.nextButton = new TutorialButton(tr("Next"), this);
    m_components.nextButton->setFixedWidth(250);
    connect(m_components.nextButton, &QAbstractButton::clicked, this, &TutorialView::handleNext);

    const QString icon = QStringLiteral("smallAppIcon");
    // Three steps; only the last has an operation, so Next on the first two simply advances.
    m_steps = {
        {TutorialStepID::welcome, icon, tr("Lumivo"), tr("Begin Setup"), tr("First class support for third-party displays"),
         nullptr, {}},
        {TutorialStepID::disclaimer, icon, tr("Disclaimer"), tr("I Agree"),
         tr("Lumivo uses the DDC-CI protocol to communicate with your external monitors. Because of a wide variety of "
            "display manufacturers and Mac models, some or most features might not work for you."),
         m_disclaimerLabel, {}},
        {TutorialStepID::finish, icon, tr("You're done"), tr("Finish"), openControlsText(),
         showsMenuBarPicture() ? m_tutorialImage : nullptr,
         [](TutorialComponents&, QWidget*, std::function<void(bool)> done) {
             // Runs when Next is pressed on the last step: it marks onboarding complete, and
             // done(true) then leads goToNextStep to call the close function.
             OnboardingStore::shared().completeOnboarding();
             done(true);
         }},
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 32, 0, 0);
    root->setSpacing(0);
    // Kept so showCurrentStep can insert each step view above the button row.
    m_rootStack = root;

    // Runs before the button row is added, so the first view and every later one go in at index 0
    // above the row.
    showCurrentStep();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(m_components.nextButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* rowHolder = new QWidget(this);
    rowHolder->setFixedHeight(50);
    rowHolder->setLayout(row);
    root->addWidget(rowHolder);
}

// Every piece placed into the HTML is escaped first, and only the anchor markup itself stays raw;
// it is rebuilt on each scheme change.
void TutorialView::applyScheme(ui::ColorScheme scheme)
{
    // The link's colour goes into the text: rich text does not follow the palette's link colour everywhere.
    m_disclaimerLabel->setText(tr("By proceeding, you agree to the Lumivo %1.")
                                   .toHtmlEscaped()
                                   .arg(QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                                            .arg(disclaimerLink().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                 linkColor(scheme).name(),
                                                 tr("disclaimer").toHtmlEscaped())));
}

void TutorialView::setOperation(int index, TutorialStepOperation operation)
{
    // An index out of range is ignored; otherwise the operation replaces the existing one, and an
    // empty one makes Next just advance.
    if (index >= 0 && index < int(m_steps.size()))
        m_steps[size_t(index)].operation = std::move(operation);
}

void TutorialView::showCurrentStep()
{
    if (m_currentStepView) {
        // The accessory is made once and outlives the step view.
        if (QWidget* accessory = m_currentStepView->step().accessoryView) {
            accessory->hide();
            // Reparenting to the view before deleteLater keeps the accessory from being deleted
            // along with the old step view.
            accessory->setParent(this);
        }
        m_currentStepView->hide();
        m_rootStack->removeWidget(m_currentStepView);
        // Removed from the layout now but deleted on a later event-loop turn, not inside this
        // call.
        m_currentStepView->deleteLater();
    }
    const TutorialStep& step = m_steps[size_t(m_currentStepIndex)];
    m_currentStepView = new TutorialStepView(step, this);
    m_components.nextButton->setText(step.buttonTitle);
    // Inserted at index 0 with stretch 1, so it sits above the button row and takes the spare
    // height.
    m_rootStack->insertWidget(0, m_currentStepView, 1);
    m_currentStepView->show();
    // Both the new view and the button fade in over one second on every step change.
    fadeIn({m_currentStepView, m_components.nextButton}, 1000);
}

void TutorialView::handleNext()
{
    const TutorialStep& step = m_steps[size_t(m_currentStepIndex)];
    if (!step.operation) {
        goToNextStep();
        return;
    }
    // The operation may finish later; the QPointer drops the result once the view is gone, and a
    // failure only logs and stays on the current step.
    QPointer<TutorialView> self(this);
    step.operation(m_components, step.accessoryView, [self](bool succeeded) {
        if (!self)
            return;
        if (!succeeded) {
            platform::printLine(QStringLiteral("Failed to go to next step because the previous step failed to complete"));
            return;
        }
        self->goToNextStep();
    });
}

void TutorialView::goToNextStep()
{
    // Past the last step the close function runs instead of advancing; with none set nothing
    // happens and the index stays put.
    if (m_currentStepIndex + 1 >= int(m_steps.size())) {
        if (m_closeWindow)
            m_closeWindow();
        return;
    }
    ++m_currentStepIndex;
    showCurrentStep();
}

// --- TutorialWindow ---

TutorialWindow::TutorialWindow()
{
    // Deleted on close, after which the QPointer in OnboardingWindows clears itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Lumivo"));
    ui::installWindowKeys(this);
    setPalette(windowPalette(ui::currentColorScheme()));
    auto* watcher = new ui::SchemeWatcher(this);
    connect(watcher, &ui::SchemeWatcher::changed, this, [this](ui::ColorScheme scheme) {
        setPalette(windowPalette(scheme));
        m_view->applyScheme(scheme);
        update();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // close() defers the deletion, so `this` is still valid for the check after it; the slot is
    // cleared only if it still points at this window.
    m_view = new TutorialView([this] {
        close();
        if (QPointer<QWidget>* window = remembered(); window && *window == this)
            *window = nullptr;
    }, this);
    layout->addWidget(m_view);
    setFixedSize(TutorialView::width, TutorialView::height);
}

TutorialWindow* TutorialWindow::current()
{
    QPointer<QWidget>* window = remembered();
    // qobject_cast yields null when the slot is empty or holds some other widget type.
    return window ? qobject_cast<TutorialWindow*>(window->data()) : nullptr;
}

void TutorialWindow::showTutorialWindow()
{
    QPointer<QWidget>* remembering = remembered();
    if (!remembering)
        return;
    QPointer<QWidget>& window = *remembering;
    // A visible tutorial is left as it is; a hidden one is deleted later and replaced by a fresh
    // window starting at the first step.
    if (window) {
        if (window->isVisible())
            return;
        window->deleteLater();
        window = nullptr;
    }
    auto* created = new TutorialWindow;
    window = created;

    ui::presentWithEntrance(created);
}

} // namespace onboarding

#include "moc_TutorialWindow.cpp"
