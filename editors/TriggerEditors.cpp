/*
 * Editors for a schedule's trigger settings: a time and weekday picker, a checklist of displays, a
 * sunrise or sunset picker that asks for the location, and a one-line hint for system events.
 * TriggerConfigurationView picks one editor by trigger and passes its refresh on to it. Each
 * editor reads and writes the settings only through its ConfigurationBinding. After each write it
 * redraws from what get() returns, not from what it meant to store.
 */
#include "editors/TriggerEditors.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "editors/ScheduleWidgets.h"
#include "ui/DisplayText.h"
#include "panel/MenuRows.h"
#include "platform/Clock.h"
#include "platform/DisplayFacts.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/TimeField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace ScheduleWidgets;
using Case = TriggerConfiguration::Case;

// --- DayButton -----------------------------------------------------------------------------------

DayButton::DayButton(int day, QWidget* parent) : QAbstractButton(parent), m_day(day)
{
    // The label comes from the day number, which the days row passes as 1 to 7. Seven 32-pixel
    // buttons with 6 pixels between them take 260 pixels before the row's stretch.
    setText(ScheduleEditing::weekdayLabel(day));
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    ui::makeKeyboardButton(this);
}

void DayButton::setSelected(bool selected)
{
    // refresh() calls this on every button each time, so an unchanged state skips the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void DayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    // The chosen days stand out a little.
    const qreal scale = m_selected ? 1.05 : 1.0;
    const QRectF full = QRectF(rect());
    // On a 32 × 32 button an unselected box is 30 / 1.05 ≈ 28.6 pixels and a selected one is 30,
    // so only a chosen day reaches the 1-pixel margin.
    QRectF box(0, 0, (full.width() - 2) / 1.05 * scale, (full.height() - 2) / 1.05 * scale);
    box.moveCenter(full.center());
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    QColor fill = m_selected ? ui::filledAccent() : colors.cardBackground;
    // An unchosen day's card colour is drawn at 60% opacity.
    if (!m_selected)
        fill.setAlphaF(0.6);
    painter.fillPath(path, fill);
    QColor outline = m_selected ? ui::filledAccent() : colors.text;
    outline.setAlphaF(m_selected ? 0.8 : 0.2);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    painter.setPen(m_selected ? ui::filledAccentText() : colors.text);
    painter.drawText(box, Qt::AlignCenter, text());
    // The ring uses the whole button less 1 pixel, so it lies just outside an unselected box.
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, full.adjusted(1, 1, -1, -1), 8);
}

// --- TimeConfigurationView -----------------------------------------------------------------------

TimeConfigurationView::TimeConfigurationView(ConfigurationBinding configuration, QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(8);
    QLabel* timeLabel = label(tr("Time:"), 13, QFont::Medium, Tone::secondary, this);
    timeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timeRow->addWidget(timeLabel);
    m_time = new ui::TimeField(this);
    QFont small = m_time->font();
    small.setPixelSize(12);
    m_time->setFont(small);
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timeRow->addWidget(m_time);
    timeRow->addStretch(1);
    layout->addLayout(timeRow);

    auto* daysBlock = new QVBoxLayout;
    daysBlock->setSpacing(8);
    auto* daysTitle = new QHBoxLayout;
    daysTitle->addWidget(label(tr("Days:"), 13, QFont::Medium, Tone::secondary, this));
    // Shown or hidden only by refresh(), from the stored configuration.
    m_noDayHint = label(tr("(Select at least one day)"), 12, QFont::Medium, Tone::orange, this);
    daysTitle->addWidget(m_noDayHint);
    daysTitle->addStretch(1);
    daysBlock->addLayout(daysTitle);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Each lambda captures its own day by value, so a click toggles only that button's day.
    for (int day = 1; day <= 7; ++day) {
        auto* button = new DayButton(day, this);
        connect(button, &QAbstractButton::clicked, this, [this, day] { toggleDay(day); });
        buttons->addWidget(button);
        m_days.push_back(button);
    }
    buttons->addStretch(1);
    daysBlock->addLayout(buttons);
    layout->addLayout(daysBlock);

    // The first fill of the field happens before pickTime is connected.
    refresh();
    connect(m_time, &ui::TimeField::timeCommitted, this, &TimeConfigurationView::pickTime);
}

void TimeConfigurationView::refresh()
{
    const TriggerConfiguration configuration = m_configuration.get();
    const TimeConfiguration time = ScheduleEditing::timeConfiguration(configuration);
    const QTime shown(time.hour, time.minute);
    // The field is set only when it differs. When the stored hour and minute make no valid QTime,
    // the field shows the current time, but nothing is written back to the configuration.
    if (m_time->time() != shown)
        m_time->setCommittedTime(shown.isValid() ? shown : QTime::currentTime());
    for (DayButton* button : m_days)
        button->setSelected(time.daysOfWeek.contains(button->day()));
    m_noDayHint->setVisible(ScheduleEditing::showsNoDayHint(configuration));
}

void TimeConfigurationView::pickTime(const QTime& time)
{
    // An invalid time from the field is dropped without touching the configuration.
    if (!time.isValid())
        return;
    // This reads, changes and writes back through the binding, then refresh() shows what was
    // actually stored.
    m_configuration.set(ScheduleEditing::withTime(m_configuration.get(), time.hour(), time.minute()));
    refresh();
}

void TimeConfigurationView::toggleDay(int day)
{
    // This toggles the day in the stored configuration, then redraws the buttons and the no-day
    // hint from what get() now returns.
    m_configuration.set(ScheduleEditing::toggleDay(m_configuration.get(), day));
    refresh();
}

// --- MonitorConfigurationView --------------------------------------------------------------------

MonitorConfigurationView::MonitorConfigurationView(ConfigurationBinding configuration, QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration)), m_selected(ScheduleEditing::selectionOf(m_configuration.get()))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label(tr("Displays:"), 13, QFont::Medium, Tone::secondary, this));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    layout->addLayout(m_rows);
    // The rows' tick symbols are drawn in the scheme's colours: made again when it changes.
    ui::followSchemeColors(this, [this] { rebuild(); });
    // A display being plugged in or removed changes the list and the "currently connected" labels,
    // so the rows are made again.
    connect(&DisplayStore::shared(), &DisplayStore::connectedDisplaysChanged, this, &MonitorConfigurationView::rebuild);
}

void MonitorConfigurationView::refresh()
{
    const std::set<QString> selection = ScheduleEditing::selectionOf(m_configuration.get());
    // Rows are rebuilt only when the stored selection differs from the one shown. After
    // toggleMonitor has already updated m_selected, a later refresh returns here.
    if (selection == m_selected)
        return;
    m_selected = selection;
    rebuild();
}

void MonitorConfigurationView::rebuild()
{
    std::vector<ScheduleEditing::StoredDisplay> stored;
    // When loadPreferences yields nothing, the stored list is empty and only connected displays
    // can appear.
    for (const DisplayPreference& p : DisplayPreferencesStore::shared().loadPreferences().value_or(std::vector<DisplayPreference>{}))
        stored.push_back({p.cfuuid, p.displayName});
    std::vector<ScheduleEditing::ConnectedDisplay> connected;
    for (const DisplayPtr& d : DisplayStore::shared().connectedDisplays())
        connected.push_back({d->displayUUID(), platform::displays::isBuiltIn(d->id())});
    // The rows, their ticks and the two notes all come from this checklist, built from stored and
    // connected displays and the current selection.
    m_checklist = ScheduleEditing::checklist(stored, connected, m_selected);

    // The keys stay on the row they were on, made anew below.
    QString focusedRow;
    // Rows are found by the object name "monitor:" plus their key, because the widgets themselves
    // are replaced below.
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = m_rows->itemAt(i)->widget(); w && w->hasFocus()) {
            focusedRow = w->objectName();
            w->clearFocus();
        }
    // takeAt(0) repeats until the layout is empty, removing the rows and any earlier note.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A row's own click may be what rebuilds the rows.
            w->hide();
            // The old row may live on until deleteLater runs. With its name cleared, it no longer
            // carries its key's name.
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    // With no displays, only the italic label is added and the rows' margins are left as they
    // were.
    if (m_checklist.showsNoDisplays) {
        QLabel* none = label(tr("No displays found"), 13, QFont::Normal, Tone::secondary, this);
        QFont italic = none->font();
        italic.setItalic(true);
        none->setFont(italic);
        m_rows->addWidget(none);
        return;
    }
    m_rows->setContentsMargins(0, 4, 0, 4);
    for (const ScheduleEditing::ChecklistRow& row : m_checklist.rows) {
        auto* button = new ElidedToolButton(this);
        button->setObjectName(QStringLiteral("monitor:") + row.key);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCursor(Qt::PointingHandCursor);
        // ui::isolatedName wraps the display name, and connected rows also get a suffix.
        const QString text = row.connected ? tr("%1 (currently connected)").arg(ui::isolatedName(row.name)) : ui::isolatedName(row.name);
        // The tick pixmap is drawn at the widget's device pixel ratio in the scheme's accent or
        // secondary colour. That is why a scheme change rebuilds the rows.
        button->setIcon(QIcon(ui::symbolPixmap(row.ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 14,
                                               row.ticked ? colors.accent : colors.secondaryText, devicePixelRatioF())));
        button->setIconSize(QSize(14, 14));
        QFont f = button->font();
        f.setPixelSize(13);
        button->setFont(f);
        button->setTitle(text);
        // A long name gives way before the card's preset menu does.
        button->setMaximumPreferredWidth(360);
        // The key is copied out of the row so the click lambda does not depend on m_checklist,
        // which the next rebuild replaces.
        const QString key = row.key;
        connect(button, &QToolButton::clicked, this, [this, key] { toggleMonitor(key); });
        ui::makeKeyboardButton(button);
        m_rows->addWidget(button, 0, Qt::AlignLeft);
        // Focus goes back to the new row with the same key, if one had it before the rebuild.
        if (!focusedRow.isEmpty() && button->objectName() == focusedRow)
            button->setFocus(Qt::OtherFocusReason);
    }
    // This note comes from the checklist, which raises it when nothing is ticked.
    if (m_checklist.showsAnyDisplayNote) {
        QLabel* note = label(tr("No display selected. This schedule will run when any display is connected."), 13,
                             QFont::Normal, Tone::secondary, this);
        note->setWordWrap(true);
        note->setContentsMargins(0, 6, 0, 0);
        m_rows->addWidget(note);
    }
}

void MonitorConfigurationView::toggleMonitor(const QString& key)
{
    // m_selected is updated before the write, so a refresh() caused by the store change sees no
    // difference and does not rebuild a second time.
    m_selected = ScheduleEditing::toggled(m_selected, key);
    m_configuration.set(TriggerConfiguration::monitorConnected({m_selected}));
    rebuild();
}

// --- SystemEventConfigurationHintView -----------------------------------------------------------

SystemEventConfigurationHintView::SystemEventConfigurationHintView(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    // The bolt icon is drawn again in the current secondary text colour whenever the colour scheme
    // changes.
    ui::followSchemeColors(icon, [icon, this] {
        icon->setPixmap(ui::symbolPixmap(QStringLiteral("bolt.slash"), 13, ui::palette(ui::currentColorScheme()).secondaryText,
                                         devicePixelRatioF()));
    });
    layout->addWidget(icon);
    layout->addWidget(label(title, 13, QFont::Normal, Tone::secondary, this));
    layout->addStretch(1);
}

// --- SunriseSunsetConfigurationView -------------------------------------------------------------

SunriseSunsetConfigurationView::SunriseSunsetConfigurationView(bool isSunrise, ConfigurationBinding configuration, QWidget* parent)
    : QWidget(parent), m_isSunrise(isSunrise), m_configuration(configuration), m_location(std::make_unique<CoarseLocationManager>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label(isSunrise ? tr("Sunrise") : tr("Sunset"), 13, QFont::Medium, Tone::secondary, this));
    // The initializer list has already copied the binding into m_configuration, so moving the
    // parameter here leaves this view and the time view each with a binding.
    m_time = new TimeConfigurationView(std::move(configuration), this);
    layout->addWidget(m_time);
    m_deniedNote = label(tr("We couldn't access your location to detect sunrise / sunset time. You can set a custom time manually."),
                         13, QFont::Normal, Tone::red, this);
    m_deniedNote->setWordWrap(true);
    // The note stays hidden until a location answer asks for it. Nothing here hides it again.
    m_deniedNote->hide();
    layout->addWidget(m_deniedNote);
}

SunriseSunsetConfigurationView::~SunriseSunsetConfigurationView() = default;

bool SunriseSunsetConfigurationView::showsLocationDeniedNote() const
{
    // isHidden() reflects the explicit hide() and show() calls, not whether a parent window is on
    // screen.
    return !m_deniedNote->isHidden();
}

void SunriseSunsetConfigurationView::refresh()
{
    m_time->refresh();
}

void SunriseSunsetConfigurationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The location is requested the first time the view is shown, not when it is built.
    requestLocationIfNeeded();
}

void SunriseSunsetConfigurationView::requestLocationIfNeeded()
{
    // This runs once per view, however often the view is shown again.
    if (m_requested)
        return;
    m_requested = true;
    const TimeConfiguration time = ScheduleEditing::timeConfiguration(m_configuration.get());
    // This stores the time shown when the request went out. locationOutcome gets it along with the
    // configuration as it stands when the answer arrives.
    m_askedAt = {time.hour, time.minute};
    // The manager is ours and calls nobody once it is gone.
    m_location->request([this](const std::optional<platform::location::Coordinate>& location) { handleLocation(location); });
}

void SunriseSunsetConfigurationView::handleLocation(const std::optional<platform::location::Coordinate>& location)
{
    // The outcome depends on the answer, sunrise versus sunset, the configuration now, the time at
    // the request, the shared clock's current time and the system time zone.
    const ScheduleEditing::LocationOutcome outcome = ScheduleEditing::locationOutcome(
        location, m_isSunrise, m_configuration.get(), m_askedAt, platform::Clock::shared().currentDateTime(),
        QTimeZone::systemTimeZone());
    if (outcome.showsDeniedNote)
        m_deniedNote->show();
    // The configuration is written only when the outcome carries a value. The time view is
    // refreshed either way.
    if (outcome.write)
        m_configuration.set(*outcome.write);
    m_time->refresh();
}

// --- TriggerConfigurationView --------------------------------------------------------------------

QString TriggerConfigurationView::hintText(ScheduleTrigger trigger)
{
    // Time, display, sunrise and sunset triggers have no hint text: the constructor gives them
    // their own editors, so they return an empty string.
    switch (trigger) {
    case ScheduleTrigger::appLaunch:
        return tr("Runs shortly after Lumivo starts");
    case ScheduleTrigger::lock:
        return tr("Runs when Mac is locked");
    case ScheduleTrigger::unlock:
        return tr("Runs when Mac is unlocked");
    case ScheduleTrigger::wake:
        return tr("Runs when Mac wakes up");
    case ScheduleTrigger::darkModeOn:
        return tr("Runs when dark mode is activated");
    case ScheduleTrigger::darkModeOff:
        return tr("Runs when dark mode is deactivated");
    case ScheduleTrigger::powerConnected:
        return tr("Runs when charger is connected");
    case ScheduleTrigger::powerDisconnected:
        return tr("Runs when charger is disconnected (on battery)");
    case ScheduleTrigger::time:
    case ScheduleTrigger::monitorConnected:
    case ScheduleTrigger::sunrise:
    case ScheduleTrigger::sunset:
        break;
    }
    return {};
}

TriggerConfigurationView::TriggerConfigurationView(ScheduleTrigger trigger, ConfigurationBinding configuration, QWidget* parent)
    : QWidget(parent), m_trigger(trigger)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Any trigger not listed, meaning the system events, gets the hint view with its text from
    // hintText.
    switch (trigger) {
    case ScheduleTrigger::time:
        m_editor = new TimeConfigurationView(std::move(configuration), this);
        break;
    case ScheduleTrigger::monitorConnected:
        m_editor = new MonitorConfigurationView(std::move(configuration), this);
        break;
    case ScheduleTrigger::sunrise:
    case ScheduleTrigger::sunset:
        m_editor = new SunriseSunsetConfigurationView(trigger == ScheduleTrigger::sunrise, std::move(configuration), this);
        break;
    default:
        m_editor = new SystemEventConfigurationHintView(hintText(trigger), this);
        break;
    }
    layout->addWidget(m_editor);
}

void TriggerConfigurationView::refresh()
{
    // The editor's type decides what to refresh. The system-event hint has no settings, so nothing
    // is done for it.
    if (auto* time = qobject_cast<TimeConfigurationView*>(m_editor))
        time->refresh();
    else if (auto* monitors = qobject_cast<MonitorConfigurationView*>(m_editor))
        monitors->refresh();
    else if (auto* sun = qobject_cast<SunriseSunsetConfigurationView*>(m_editor))
        sun->refresh();
}

#include "moc_TriggerEditors.cpp"
