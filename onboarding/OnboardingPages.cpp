/*
 * Builds the welcome, disclaimer and finish pages of the first-run window from small local
 * helpers: text makes sized labels, mainButton makes the default NiceButton, reveal staggers each
 * block's entrance on a spring, and centreColumn wraps a column between two stretches. Each page
 * takes a callback at construction and runs it only from its main button's click, skipping it when
 * empty. The finish page's glow paints through a separate GlowLayer sibling that reads glowScale
 * from its owner on each paint, so setCelebrate only has to schedule a repaint. Whether a tray
 * exists is asked through a replaceable function, and the finish page reads it once when built.
 */
#include "onboarding/OnboardingPages.h"

#include "core/DisplayStore.h"
#include "onboarding/OnboardingComponents.h"
#include "platform/TrayWatch.h"
#include "ui/Animation.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"
#include "ui/UrlOpener.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QCoreApplication>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace onboarding {

namespace {

// The string is shown as plain text, so markup in a translation is not parsed. With maxWidth 0 the
// label keeps one unwrapped line at its natural size.
QLabel* text(const QString& content, const QFont& f, int maxWidth = 0)
{
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(f);
    label->setAlignment(Qt::AlignHCenter);
    if (maxWidth > 0) {
        label->setWordWrap(true);
        // A fixed width: a wrapped label in a centred layout would otherwise be given one line's height.
        label->setFixedWidth(maxWidth);
        // The height the font needs to wrap the text into exactly maxWidth, locked so the layout
        // cannot squeeze the label.
        label->setFixedHeight(label->heightForWidth(maxWidth));
    }
    return label;
}

// With minimumWidth 0 the button is only as wide as its title needs.
QAbstractButton* mainButton(const QString& title, int minimumWidth = 0)
{
    auto* button = new NiceButton(title);
    if (minimumWidth > 0)
        button->setMinimumContentWidth(minimumWidth);
    // Enter anywhere on the page presses it.
    ui::setDefaultButton(button);
    return button;
}

QWidget* iconHero(int size)
{
    return new AppIconHero(size);
}

// The menu-bar picture of the finish page: rounded, outlined, on a soft shadow.
class RoundedPicture : public QWidget {
public:
    RoundedPicture(const QString& name, QSize size)
        : m_name(name)
    {
        // The widget is 32 wider and 40 taller than the picture: 16 on each side, 12 above and 28
        // below, room for the 16-point blur dropped 8 down. For 324 by 208 the widget is 356 by
        // 248.
        setFixedSize(size + QSize(32, 40));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Recomputed from the widget's size, so the frame is exactly the size given to the
        // constructor.
        const QRectF frame(16, 12, width() - 32, height() - 40);
        paintSoftShadow(p, frame, 16, QColor(0, 0, 0, 31), 16, QPointF(0, 8));
        QPainterPath clip;
        clip.addRoundedRect(frame, 16, 16);
        // Saved and restored so the clip applies only to the picture, and the outline drawn
        // afterwards is not cut along its outer half.
        p.save();
        p.setClipPath(clip);
        // Fetched at frame size and device pixel ratio on each paint; a name with no bundled
        // picture leaves only the shadow and outline.
        const QPixmap picture = bundledImage(m_name, frame.size().toSize(), devicePixelRatioF());
        p.drawPixmap(frame.toRect(), picture);
        p.restore();
        QColor outline = palette().color(QPalette::WindowText);
        // The palette's text colour at 10% alpha, so the outline follows light and dark palettes.
        outline.setAlphaF(0.1f);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }

private:
    QString m_name;
};

// A link in the text: one Tab stop that opens its page on a click, Space or Enter.
class LinkButton : public QAbstractButton {
public:
    explicit LinkButton(const QString& text)
    {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ui::makeKeyboardButton(this);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Text width and line height plus 3 on each side; text 80 wide and 16 high gives 86 by 22.
        return {metrics.horizontalAdvance(text()) + 2 * ringRoom, metrics.height() + 2 * ringRoom};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (ui::showsFocusRing(this))
            ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
        p.setFont(font());
        // Chosen from the current scheme on each paint, so a scheme change shows at the next
        // repaint.
        p.setPen(linkColor(ui::currentColorScheme()));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Room around the text for the focus ring.
    static constexpr int ringRoom = 3;
};

// The button breathes a little larger and back while it waits to be pressed.
void startPulse(QAbstractButton* button)
{
    // The group is parented to the button and dies with it; no handle is kept, so the pulse runs
    // for the button's whole life.
    auto* group = new QSequentialAnimationGroup(button);
    // One loop grows 1.0 to 1.03 over 1100 ms and shrinks back over 1100 ms, 2.2 seconds in all.
    for (const auto& [from, to] : {std::pair{1.0, 1.03}, std::pair{1.03, 1.0}}) {
        auto* step = new QPropertyAnimation(button, "extraScale", group);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(1100);
        step->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(step);
    }
    group->setLoopCount(-1);
    group->start();
}

// The spring reveal uses when the caller passes none.
constexpr ui::Spring revealSpring{0.6, 0.88};

// Fades `view` in on `spring` while it settles `rise` points up (and grows from `scale`), `delay` seconds from now.

void reveal(QWidget* view, double delay, double rise, double scale = 1.0, ui::Spring spring = revealSpring)
{
    ui::Transition transition;
    // Qt's y grows downward, so a positive `rise` starts the view that many points below its
    // place.
    transition.insertion.offset = QPointF(0, rise);
    transition.insertion.scale = scale;
    transition.insertion.delay = delay;
    transition.insertion.ownSpring = spring;
    ui::playInsertion(view, transition);
}

void centreColumn(QWidget* page, QVBoxLayout* column)
{
    // Two equal stretches split the spare height evenly above and below the column, centring it
    // vertically inside 24-point margins.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
}

} // namespace

// Returned by reference so tests can assign another function; the default asks platform::TrayWatch
// on every call.
std::function<bool()>& systemTrayAvailable()
{
    // Not Qt's own question: Qt asks once per process and keeps the answer, which would keep a tray that
    // comes after onboarding from ever getting the item.
    static std::function<bool()> available = [] { return platform::TrayWatch::trayPresent(); };
    return available;
}

QString openControlsText()
{
    // Decided at call time from the current tray answer.
    if (showsMenuBarPicture())
        return QCoreApplication::translate("Onboarding", "Use Lumivo by clicking the icon on the menu bar!");
    return QCoreApplication::translate("Onboarding",
                                       "Use Lumivo by starting it again, or from a launcher or keyboard shortcut that starts it!");
}

bool showsMenuBarPicture()
{
    const std::function<bool()>& available = systemTrayAvailable();
    // An empty function, such as a test assigning nullptr, counts as no tray instead of throwing
    // std::bad_function_call.
    return available && available();
}

QUrl disclaimerLink()
{
    return QUrl(QStringLiteral("https://orvel.com/lumivo/disclaimer"));
}

void completeOnboardingAndFinish(const std::function<void()>& onFinish)
{
    // Completion is stored before the callback runs, so onFinish already sees onboarding
    // completed; an empty onFinish is skipped.
    OnboardingStore::shared().completeOnboarding();
    if (onFinish)
        onFinish();
}

StartPage::StartPage(std::function<void()> begin, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    QWidget* hero = iconHero(104);
    column->addWidget(hero, 0, Qt::AlignHCenter);
    auto* copy = new QWidget;
    auto* copyColumn = new QVBoxLayout(copy);
    copyColumn->setContentsMargins(0, 0, 0, 0);
    copyColumn->setSpacing(8);
    copyColumn->addWidget(text(tr("Welcome to"), textStyleFont(TextStyle::title)), 0, Qt::AlignHCenter);
    // The name's colour is set through the palette's WindowText role, which the label draws its
    // text in.
    auto* name = text(tr("Lumivo"), textStyleFont(TextStyle::largeTitle, QFont::Bold));
    QPalette accent = name->palette();
    accent.setColor(QPalette::WindowText, QColor(0x2f, 0x7c, 0xf6));
    name->setPalette(accent);
    copyColumn->addWidget(name, 0, Qt::AlignHCenter);
    copyColumn->addSpacing(4);
    copyColumn->addWidget(
        text(tr("The easiest way to control your monitor from your Mac — no buttons, no fuss!"), textStyleFont(TextStyle::title3), 550), 0,
        Qt::AlignHCenter);
    column->addWidget(copy, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_begin = mainButton(tr("Begin Setup"), 280);
    // The lambda owns the moved callback; with the page as context, the connection ends when the
    // page is destroyed.
    connect(m_begin, &QAbstractButton::clicked, this, [begin = std::move(begin)] {
        if (begin)
            begin();
    });
    column->addWidget(m_begin, 0, Qt::AlignHCenter);
    centreColumn(this, column);
    // Icon, then the words, then the button.
    reveal(hero, 0, 0, 0.86, ui::Spring{0.6, 0.84});
    // Delays of 0, 0.12 and 0.28 seconds stagger the three: the hero grows from 0.86 scale without
    // rising, the copy and button rise 12 and 10 points.
    reveal(copy, 0.12, 12, 1.0, ui::Spring{0.65, 0.88});
    reveal(m_begin, 0.28, 10, 1.0, ui::Spring{0.65, 0.88});
    // With animations off the button never pulses; the timer is tied to m_begin, so it does not
    // fire once the button is gone.
    if (ui::animationsEnabled())
        QTimer::singleShot(1180, m_begin, [button = m_begin] { startPulse(button); });
}

DisclaimerPage::DisclaimerPage(std::function<void()> agree, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(iconHero(88), 0, Qt::AlignHCenter);
    column->addWidget(text(tr("Disclaimer"), textStyleFont(TextStyle::title2, QFont::Bold)), 0, Qt::AlignHCenter);
    column->addWidget(text(tr("Lumivo uses the DDC-CI protocol to communicate with your external monitors. "
                                          "Because of a wide variety of display manufacturers and Mac models, some "
                                          "features might not work for you."),
                           textStyleFont(TextStyle::title3), 500),
                      0, Qt::AlignHCenter);
    // Stretches on both ends centre the sentence and its link horizontally as one line.
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addStretch(1);
    // Centred on the link's line, which has room around it for its focus ring.
    row->addWidget(text(tr("By proceeding, you agree to the Lumivo"), textStyleFont(TextStyle::subheadline, QFont::DemiBold)), 0,
                   Qt::AlignVCenter);
    m_link = new LinkButton(tr("disclaimer."));
    m_link->setFont(textStyleFont(TextStyle::subheadline, QFont::DemiBold));
    // Nothing is captured; each click opens disclaimerLink afresh.
    connect(m_link, &QAbstractButton::clicked, this, [] { ui::openURL(disclaimerLink()); });
    row->addWidget(m_link);
    row->addStretch(1);
    column->addSpacing(8);
    column->addLayout(row);
    column->addSpacing(16);
    m_agree = mainButton(tr("I Agree"));
    connect(m_agree, &QAbstractButton::clicked, this, [agree = std::move(agree)] {
        if (agree)
            agree();
    });
    column->addWidget(m_agree, 0, Qt::AlignHCenter);
    // The column sits in one widget so reveal moves the whole block together, unlike the start
    // page's separate reveals.
    auto* content = new QWidget;
    content->setLayout(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addWidget(content);
    outer->addStretch(1);
    reveal(content, 0, 12);
}

namespace {

constexpr double glowRadius = 68, glowBlur = 20;

// A 136-point disc blurred by 20 points: full strength well inside, gone 20 points past its edge.
class GlowLayer : public QWidget {
public:
    explicit GlowLayer(const CelebrationGlow* owner, QWidget* parent)
        : QWidget(parent)
        , m_owner(owner)
    {
        // 2 × (68 + 20) = 176, times the widest glowScale 1.08 gives 190.08, ceiled to 191, so the
        // glow at full breath still fits.
        const int side = int(std::ceil(2 * (glowRadius + glowBlur) * 1.08));
        setFixedSize(side, side);
        // The layer overlaps neighbouring widgets, so it must never take their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(QRectF(rect()).center());
        painter.scale(m_owner->glowScale(), m_owner->glowScale());
        const QColor blue = withOpacity(namedColor(NamedColor::blue, ui::currentColorScheme()), 0.12);
        const double outer = glowRadius + glowBlur;
        QRadialGradient gradient(QPointF(0, 0), outer);
        gradient.setColorAt(0, blue);
        // Over radius 88: full colour out to 48/88 ≈ 0.55, a fainter stop at the disc's edge 68/88
        // ≈ 0.77, and transparent at 1, a disc faded over 20 points each way.
        gradient.setColorAt((glowRadius - glowBlur) / outer, blue);
        gradient.setColorAt(glowRadius / outer, withOpacity(blue, 0.06));
        gradient.setColorAt(1, withOpacity(blue, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QPointF(0, 0), outer, outer);
    }

private:
    const CelebrationGlow* m_owner;
};

} // namespace

CelebrationGlow::CelebrationGlow(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iconHero(84), 0, Qt::AlignCenter);
}

void CelebrationGlow::setCelebrate(qreal amount)
{
    m_celebrate = amount;
    // Before the first show or move there is no layer yet, and only the value is stored.
    if (m_layer)
        m_layer->update();
}

double CelebrationGlow::glowScale() const
{
    // Linear in celebrate: 0.5 gives 0.9 + 0.18 × 0.5 = 0.99.
    return 0.9 + (1.08 - 0.9) * m_celebrate;
}

void CelebrationGlow::placeLayer()
{
    // The layer is a sibling, so without a parent widget no glow is painted.
    if (!parentWidget())
        return;
    if (!m_layer) {
        // Made lazily under this widget's parent so it can spill past the hero's box, and deleted
        // when the hero is destroyed.
        m_layer = new GlowLayer(this, parentWidget());
        connect(this, &QObject::destroyed, m_layer, &QObject::deleteLater);
    }
    // The layer keeps its fixed size and is centred on the hero; both are children of the same
    // parent, so their geometries share coordinates.
    QRect box = m_layer->rect();
    box.moveCenter(geometry().center());
    m_layer->setGeometry(box);
    m_layer->show();
    // Lowered below every sibling, the hero and its icon included, so the glow stays behind.
    m_layer->lower();
}

void CelebrationGlow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeLayer();
}

void CelebrationGlow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeLayer();
    // The layer is re-placed on every show, but breathing starts only once.
    if (m_started)
        return;
    m_started = true;
    // Still pictures show it at its widest.
    if (!ui::animationsEnabled())
        setCelebrate(1.0);
    // 1.5 seconds each way; with animations off nothing moves and the glow stays at 1.0.
    startBreathing(this, "celebrate", 1.5);
}

FinishPage::FinishPage(std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent)
    , m_onFinish(std::move(onFinish))
{
    auto* page = new QVBoxLayout(this);
    // A smaller top margin and a single stretch below keep the block near the top rather than
    // centred.
    page->setContentsMargins(24, 18, 24, 24);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    m_glow = new CelebrationGlow;
    outer->addWidget(m_glow, 0, Qt::AlignHCenter);
    outer->addWidget(text(tr("You're done!"), textStyleFont(TextStyle::title2, QFont::Bold)), 0, Qt::AlignHCenter);
    // With a tray the icon sits there; without one Lumivo is started again to show its panel.
    outer->addWidget(text(openControlsText(), textStyleFont(TextStyle::title3), 500), 0, Qt::AlignHCenter);
    const QString picture = QStringLiteral("location_tutorial");
    // Without a tray or the bundled image the page goes straight from the text to the button.
    if (showsMenuBarPicture() && hasBundledImage(picture))
        outer->addWidget(new RoundedPicture(picture, QSize(324, 208)), 0, Qt::AlignHCenter);
    m_finish = mainButton(tr("Finish"));
    connect(m_finish, &QAbstractButton::clicked, this, &FinishPage::finish);
    outer->addWidget(m_finish, 0, Qt::AlignHCenter);
    page->addWidget(content);
    page->addStretch(1);
    reveal(content, 0, 12);
}

void FinishPage::finish()
{
    // A second press while the window closes must not run discovery again.
    if (m_finished)
        return;
    m_finished = true;
    // Disabling greys the button and stops its clicks; the flag also covers direct calls to
    // finish().
    m_finish->setEnabled(false);
    completeOnboardingAndFinish(m_onFinish);
}

} // namespace onboarding

#include "moc_OnboardingPages.cpp"
