/*
 * Reads Dark Mode, Night Shift and True Tone from the system clients, picks which of them get a
 * button, and builds one GlobalToggleButton for each into the section's flow layout. `rebuild`
 * makes the buttons anew only when that set of items changes; otherwise it just sets each button
 * on or off from `m_states`. The states are read again when the application becomes active, on a
 * theme, screen or True Tone notification, and through the Night Shift status block while the
 * section is shown. A tap flips the local state and shows it at once, then asks the display store
 * to switch. A file-wide pointer records which section currently owns the single status block.
 */
#include "platform/GuiApplication.h"

#include "app/GlobalControlsView.h"

#include "core/AppearanceToggles.h"
#include "core/DisplayStore.h"
#include "core/SystemInfo.h"
#include "platform/Notifications.h"
#include "platform/Screens.h"
#include "ui/FlowLayout.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <optional>

using namespace globalcontrols;

namespace globalcontrols {

TrueToneState readTrueToneState()
{
    // Support is checked before availability, so a supported but unavailable True Tone gives
    // `unavailable` and no button.
    const auto& client = trueToneClient();
    if (!client.supported())
        return TrueToneState::unsupported;
    if (client.available())
        return client.enabled() ? TrueToneState::enabled : TrueToneState::disabled;
    return TrueToneState::unavailable;
}

States readStates()
{
    States s;
    s.isDarkModeEnabled = isSystemDarkModeEnabled();
    platform::corebrightness::BlueLightStatus status;
    // The status comes back through the out-pointer; only its `enabled` flag is used here.
    blueLightClient().getBlueLightStatus(&status);
    s.isNightShiftEnabled = status.enabled;
    s.trueToneState = readTrueToneState();
    return s;
}

QList<Item> visibleItems(bool nightShiftSupported, TrueToneState trueTone)
{
    // Order matters: `button` and `rebuild` match buttons to items by their index in this list.
    QList<Item> items{Item::darkMode};
    if (nightShiftSupported)
        items.append(Item::nightShift);
    if (trueTone == TrueToneState::enabled || trueTone == TrueToneState::disabled)
        items.append(Item::trueTone);
    return items;
}

ButtonSpec buttonSpec(Item item)
{
    switch (item) {
    case Item::darkMode:
        return {QStringLiteral("Dark Mode"), QStringLiteral("sun.max"), QStringLiteral("moon.fill")};
    case Item::nightShift:
        return {QStringLiteral("Night Shift"), QStringLiteral("moon.stars"), QStringLiteral("moon.stars.fill")};
    case Item::trueTone:
        return {QStringLiteral("True Tone"), QStringLiteral("sun.max"), QStringLiteral("sun.max.fill")};
    }
    // Reached only by an Item value outside the three enumerators, which gives an empty spec.
    return {};
}

bool isOn(Item item, const States& states)
{
    switch (item) {
    case Item::darkMode:
        return states.isDarkModeEnabled;
    case Item::nightShift:
        return states.isNightShiftEnabled;
    case Item::trueTone:
        return states.trueToneState == TrueToneState::enabled;
    }
    return false;
}

} // namespace globalcontrols

namespace {

constexpr int symbolSize = 14;
constexpr int rowSpacing = 6;
constexpr int hInset = 8;
constexpr int vInset = 4;
constexpr int badgeHInset = 6;
constexpr int badgeVInset = 2;

bool darkScheme()
{
    return ui::currentColorScheme() == ui::ColorScheme::dark;
}

// The section that owns the Night Shift status block: the one shown last.
QPointer<GlobalControlsView>& blockOwner()
{
    // A QPointer, so it reads as null once the owning section is destroyed, and a later stop then
    // clears the block.
    static QPointer<GlobalControlsView> owner;
    return owner;
}

} // namespace

GlobalToggleButton::GlobalToggleButton(const QString& title, const QString& inactiveImage, const QString& activeImage,
                                       bool isOn, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_inactiveImage(inactiveImage), m_activeImage(activeImage), m_on(isOn),
      m_action(std::move(action))
{
    setObjectName(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    ui::makeKeyboardButton(this);
    setAccessibleName(title);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void GlobalToggleButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

QString GlobalToggleButton::badgeText() const
{
    return m_on ? tr("On") : tr("Off");
}

QFont GlobalToggleButton::titleFont() const
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QFont GlobalToggleButton::badgeFont() const
{
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize GlobalToggleButton::badgeSize() const
{
    // Wide enough for either word, so the button keeps its size when it switches.
    const QFontMetrics metrics(badgeFont());
    const int text = std::max(metrics.horizontalAdvance(tr("On")), metrics.horizontalAdvance(tr("Off")));
    // The badge is the wider of the two words plus 6 px on each side, and the text height plus 2
    // px above and below.
    return {text + 2 * badgeHInset, metrics.height() + 2 * badgeVInset};
}

QSize GlobalToggleButton::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QSize badge = badgeSize();
    // Symbol, gap, title, gap, badge, with 8 px insets on each side: a 60 px title and a 30 px
    // badge give 14+6+60+6+30+16 = 132 px. The height is the tallest of the three plus 4 px above
    // and below.
    const int width = symbolSize + rowSpacing + title.horizontalAdvance(m_title) + rowSpacing + badge.width();
    const int height = std::max({symbolSize, title.height(), badge.height()});
    return {width + 2 * hInset, height + 2 * vInset};
}

void GlobalToggleButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlobalToggleButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GlobalToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = darkScheme();
    const ui::Palette colors = ui::palette(dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
    const QColor lit = popover::litFill(dark);
    const QColor onLit = popover::litText(dark);

    // The frame is inset 1 px so the outer glow ring, which grows 1 px, ends exactly at the
    // widget's edge.
    QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    if (m_on) {
        // A faint glow around the lit button.
        for (int i = 2; i >= 1; --i) {
            QColor glow = lit;
            glow.setAlphaF(0.12f * float(3 - i));
            QPainterPath halo;
            halo.addRoundedRect(frame.adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), 10 + i * 0.5, 10 + i * 0.5);
            painter.fillPath(halo, glow);
        }
        painter.fillPath(shape, m_hovered ? lit.lighter(106) : lit);
    } else if (m_hovered) {
        QColor hover = colors.text;
        hover.setAlphaF(0.05f);
        painter.fillPath(shape, hover);
    }
    QColor outline = m_on ? lit : colors.text;
    outline.setAlphaF(m_on ? 0.35f : 0.4f);
    painter.setPen(QPen(outline, 0.6));
    painter.drawPath(shape);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, frame, 10);

    const QColor foreground = m_on ? onLit : colors.text;
    const QColor symbolColor = m_on ? onLit : colors.secondaryText;
    const QRect content = rect().adjusted(hInset, vInset, -hInset, -vInset);
    int x = content.left();
    const QPixmap symbol = ui::symbolPixmap(currentImage(), symbolSize, symbolColor, devicePixelRatioF());
    // The symbol is centred vertically, then moved down by one pixel.
    painter.drawPixmap(QRect(x, content.center().y() - symbolSize / 2 + 1, symbolSize, symbolSize), symbol);
    x += symbolSize + rowSpacing;

    painter.setFont(titleFont());
    painter.setPen(foreground);
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_title);
    painter.drawText(QRect(x, content.top(), titleWidth, content.height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    x += titleWidth + rowSpacing;

    const QSize badge = badgeSize();
    const QRectF pill(x, content.center().y() - badge.height() / 2.0 + 0.5, badge.width(), badge.height());
    QColor pillFill = m_on ? onLit : colors.text;
    pillFill.setAlphaF(m_on ? 0.18f : 0.08f);
    QPainterPath capsule;
    // A corner radius of half the height gives the pill its round ends.
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(capsule, pillFill);
    QColor badgeColor = m_on ? onLit : colors.secondaryText;
    if (m_on)
        badgeColor.setAlphaF(0.95f);
    painter.setFont(badgeFont());
    painter.setPen(badgeColor);
    painter.drawText(pill, Qt::AlignCenter, badgeText());
}

GlobalControlsView::GlobalControlsView(QWidget* parent) : popover::PopoverSection(tr("All Displays"), parent)
{
    setObjectName(QStringLiteral("GlobalControlsView"));
    // Read before `rebuild`, so the first buttons are made already showing the system's state.
    m_states = readStates();
    rebuild();

    // While the application was inactive, the settings may have changed elsewhere.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshStates();
    });
    platform::DistributedNotificationCenter::shared().observe(QStringLiteral("AppleInterfaceThemeChangedNotification"), this,
                                                              [this](const auto&) { refreshStates(); });
    auto& center = platform::NotificationCenter::shared();
    center.observe(platform::screens::screenParametersDidChange, this, [this](const QVariant&) { refreshStates(); });
    center.observe(QString::fromLatin1(trueToneDidChange), this, [this](const QVariant&) { refreshStates(); });
}

GlobalControlsView::~GlobalControlsView()
{
    stopObservingNightShift();
}

QList<Item> GlobalControlsView::visibleItems() const
{
    return globalcontrols::visibleItems(platform::corebrightness::BlueLightClient::supportsBlueLightReduction(),
                                        m_states.trueToneState);
}

GlobalToggleButton* GlobalControlsView::button(Item item) const
{
    // `m_buttons` is built in the same order as `m_shownItems`, so one index serves both.
    const qsizetype index = m_shownItems.indexOf(item);
    return index < 0 ? nullptr : m_buttons.value(index);
}

void GlobalControlsView::rebuild()
{
    const QList<Item> items = visibleItems();
    // The buttons are only made anew when the set of items changes, for example when True Tone
    // becomes unavailable.
    if (items != m_shownItems) {
        // The focus stays on the toggle it was on, made anew.
        std::optional<Item> focused;
        // The focused item is recorded before its button goes.
        for (qsizetype i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i]->hasFocus())
                focused = m_shownItems.value(i);
        for (GlobalToggleButton* b : m_buttons) {
            flow()->removeWidget(b);
            // Hidden at once, because deletion waits for the event loop. Deferring it keeps a
            // button alive when its own click led here.
            b->hide();
            b->deleteLater();
        }
        m_buttons.clear();
        for (Item item : items) {
            const ButtonSpec look = buttonSpec(item);
            std::function<void()> action;
            switch (item) {
            case Item::darkMode:
                action = [this] { toggleDarkMode(); };
                break;
            case Item::nightShift:
                action = [this] { toggleNightShift(); };
                break;
            case Item::trueTone:
                action = [this] { toggleTrueTone(); };
                break;
            }
            // The English title from `buttonSpec` is translated at this point.
            auto* b = new GlobalToggleButton(tr(qPrintable(look.title)), look.inactiveImage, look.activeImage,
                                             isOn(item, m_states), std::move(action), flowArea());
            flow()->addWidget(b);
            m_buttons.append(b);
        }
        m_shownItems = items;
        // Focus comes back only if the focused item still has a button.
        if (focused && items.contains(*focused))
            m_buttons[items.indexOf(*focused)]->setFocus(Qt::OtherFocusReason);
        flowArea()->updateGeometry();
        updateGeometry();
    }
    // Runs on every call, so a rebuild triggered by a state change also updates buttons that were
    // kept.
    for (qsizetype i = 0; i < m_shownItems.size(); ++i)
        m_buttons[i]->setOn(isOn(m_shownItems[i], m_states));
}

void GlobalControlsView::refreshStates()
{
    m_states = readStates();
    rebuild();
}

void GlobalControlsView::toggleDarkMode()
{
    // The new state is shown before the store is asked. A later `refreshStates` replaces it with
    // whatever the system then reports.
    m_states.isDarkModeEnabled = !m_states.isDarkModeEnabled;
    rebuild();
    DisplayStore::shared().setDarkMode(m_states.isDarkModeEnabled, QStringLiteral("manual"));
}

void GlobalControlsView::toggleNightShift()
{
    m_states.isNightShiftEnabled = !m_states.isNightShiftEnabled;
    rebuild();
    DisplayStore::shared().setNightShift(m_states.isNightShiftEnabled, QStringLiteral("manual"));
}

void GlobalControlsView::toggleTrueTone()
{
    // Only `enabled` or `disabled` give a button, so a tap swaps the two: from disabled, the state
    // becomes enabled and the store is asked for `true`.
    const bool wasEnabled = m_states.trueToneState == TrueToneState::enabled;
    m_states.trueToneState = wasEnabled ? TrueToneState::disabled : TrueToneState::enabled;
    rebuild();
    DisplayStore::shared().setTrueTone(!wasEnabled, QStringLiteral("manual"));
}

void GlobalControlsView::showEvent(QShowEvent* event)
{
    popover::PopoverSection::showEvent(event);
    // Showing the section starts the Night Shift observation, which also reads all three states
    // again.
    startObservingNightShift();
}

void GlobalControlsView::hideEvent(QHideEvent* event)
{
    popover::PopoverSection::hideEvent(event);
    stopObservingNightShift();
}

void GlobalControlsView::startObservingNightShift()
{
    if (platform::corebrightness::BlueLightClient::supportsBlueLightReduction()) {
        QPointer<GlobalControlsView> self(this);
        // The block queues its work onto `qApp`'s thread. The QPointer drops the refresh if the
        // section has gone by the time it runs.
        blueLightClient().setStatusNotificationBlock([self] {
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        self->refreshStates();
                },
                Qt::QueuedConnection);
        });
        // The section shown last becomes the owner. An earlier section that stops afterwards then
        // leaves this block in place.
        blockOwner() = this;
        m_observing = true;
    }
    // Runs even without Night Shift support, so Dark Mode and True Tone are current whenever the
    // section is shown.
    refreshStates();
}

void GlobalControlsView::stopObservingNightShift()
{
    if (!m_observing)
        return;
    m_observing = false;
    // A section shown after this one owns the block now; it stays.
    if (blockOwner() != this && blockOwner())
        return;
    blockOwner() = nullptr;
    if (platform::corebrightness::BlueLightClient::supportsBlueLightReduction())
        blueLightClient().setStatusNotificationBlock({});
}

#include "moc_GlobalControlsView.cpp"
