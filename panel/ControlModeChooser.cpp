/*
 * Builds the window in which a user picks how one display is controlled, and applies that choice
 * through the display store. DisplayControlMode hands out five fixed modes, each built once on
 * first use. DisplayControlModeSelectionView shows one Row per mode, marks the selected one and,
 * on a tap, first swaps in any newer object for the same display before applyControlModeSelection
 * turns the mode into a DisplayType. ControlModeWindows keeps at most one chooser window per
 * display key, reusing a visible one and presenting it in place rather than opening a second.
 */
#include "platform/GuiApplication.h"

#include "panel/ControlModeChooser.h"

#include "core/DisplayPreferences.h"
#include "core/DisplayStore.h"
#include "core/SystemInfo.h"
#include "panel/SmartControllers.h"
#include "ui/DisplayText.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/WindowEntrance.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Every text here is translated under the view's own context name, so the chooser's strings share
// one translation context.
QString chooserText(const char* text)
{
    return QCoreApplication::translate("DisplayControlModeSelectionView", text);
}

using ui::pixelFont;

// The margin around each entry that its focus ring is drawn in; the page's margins and the list's
// spacing give it back, so the texts stand where they would without it.
constexpr int ringRoom = 6;
// Each Row adds ringRoom on every side, so the column uses pageMargin - ringRoom (26) and the
// texts still stand 26 + 6 = 32 from the window edge.
constexpr int pageMargin = 32;

// Each call creates a new UUID and always passes enabled as true; the accessors call this only
// once each, so a mode keeps one identifier for the process.
DisplayControlMode makeMode(const char* title, QString description, DisplayType mode, QString reason = QString())
{
    return {QUuid::createUuid(), chooserText(title), std::move(description), mode, true, std::move(reason)};
}

// The name the user gave the display, else its own.
QString shownName(const Display& display)
{
    // A stored record wins whenever one exists, even if its displayName is empty; only without a
    // record does the display's own name show.
    if (const auto record = DisplayPreferencesStore::shared().preference(display))
        return record->displayName;
    return display.name();
}

} // namespace

// Only the exact machine name "arm64" gives the note; a missing name compares unequal and yields
// an empty string. The note begins with two line breaks, so it reads as its own paragraph once
// appended.
QString m1HDMINote(const std::optional<QString>& machineName)
{
    if (machineName != QLatin1String("arm64"))
        return QString();
    return chooserText("\n\nThe HDMI port in M1 Macs is currently not supported - the port doesn't forward DDC commands to the "
              "display for an unknown reason. Displays connected to the USB-C & Thunderbolt ports work just fine, and "
              "HDMI on M2 Macs also works.");
}

QString ddcDescription(const std::optional<QString>& machineName)
{
    return chooserText("Control your display using the Display Data Channel Control Interface. Lumivo will send commands directly "
              "to your monitor to control brightness, contrast & volume. The values you set on Lumivo will be same that "
              "your monitor will show in the built-in menus and interface.")
        + m1HDMINote(machineName);
}

const DisplayControlMode& DisplayControlMode::ddc()
{
    // Built on the first call, so the machine name is read only once and the description keeps
    // that note for the rest of the process; the unavailability reason is stored even though the
    // mode is made enabled.
    static const DisplayControlMode mode = makeMode("DDC / CI", ddcDescription(::machineHardwareName()), DisplayType::external,
                                                    chooserText("DDC/CI is not available on HDMI in M1"));
    return mode;
}

const DisplayControlMode& DisplayControlMode::appleDisplayProtocol()
{
    static const DisplayControlMode mode = makeMode(
        "Apple Display Protocol",
        chooserText("The Apple Display Protocol is Apple's proprietary protocol to control displays made by Apple: Pro Display XDR, "
           "Apple Thunderbolt Display, iMac or Macbook Displays, as well some officially supported models like the LG "
           "Ultrafine 4K & 5K. This protocol only supports brightness control. This brightness can also be changed by the "
           "system automatically if the \"Automatically adjusts brightness\" setting is enabled in System Preferences > "
           "Displays."),
        DisplayType::nativelySupported);
    return mode;
}

const DisplayControlMode& DisplayControlMode::software()
{
    static const DisplayControlMode mode = makeMode(
        "Software Mode",
        chooserText("Use software mode to control the display brightness & contrast. This works for all displays (even AirPlay, "
           "DisplayPort and SideCar screens) since it directly controls the display signal from macOS to your display "
           "instead of communicating with the actual display. For this reason, it doesn't have volume control, and your "
           "display will not reflect the values you set in Lumivo."),
        DisplayType::software);
    return mode;
}

const DisplayControlMode& DisplayControlMode::samsungSmart()
{
    static const DisplayControlMode mode = makeMode(
        "Samsung Smart",
        chooserText("Use Samsung Smart control mode for smart monitors made by Samsung that often come with a remote and are built "
           "with Samsung's Tizen OS to work like a Smart TV. Lumivo connects to such displays via the internet to control "
           "the real volume of the monitor as well as provides a full remote control directly within Lumivo. A one-time "
           "setup is required for this mode (click Setup Smart Monitor under your monitor name)"),
        DisplayType::samsungSmart);
    return mode;
}

const DisplayControlMode& DisplayControlMode::lgSmart()
{
    static const DisplayControlMode mode = makeMode(
        "LG Smart",
        chooserText("Use LG Smart control mode for webOS smart monitors and TVs made by LG. Lumivo connects over your local network "
           "to provide real volume control, mute, power, input switching and a remote. Brightness and contrast continue to "
           "use software dimming."),
        DisplayType::lgSmart);
    return mode;
}

// This order is the row order in the chooser, and tap() finds a mode by its index in it.
QList<DisplayControlMode> DisplayControlMode::all()
{
    return {ddc(), appleDisplayProtocol(), software(), samsungSmart(), lgSmart()};
}

// Maps a stored type to the mode shown as selected: internal and nativelySupported both give the
// protocol mode, and external, or any value the switch does not return for, falls back to DDC.
const DisplayControlMode& DisplayControlMode::forType(DisplayType mode)
{
    switch (mode) {
    case DisplayType::internal:
    case DisplayType::nativelySupported: return appleDisplayProtocol();
    case DisplayType::software: return software();
    case DisplayType::samsungSmart: return samsungSmart();
    case DisplayType::lgSmart: return lgSmart();
    case DisplayType::external: break;
    }
    return ddc();
}

// Does nothing for a null display or for a mode equal to none of the five. DDC becomes external
// and the protocol mode becomes nativelySupported (never internal); the other three pass on their
// own type.
void applyControlModeSelection(const DisplayPtr& display, const DisplayControlMode& mode)
{
    if (!display)
        return;
    std::optional<DisplayType> chosen;
    if (mode == DisplayControlMode::ddc())
        chosen = DisplayType::external;
    else if (mode == DisplayControlMode::appleDisplayProtocol())
        chosen = DisplayType::nativelySupported;
    else if (mode == DisplayControlMode::software() || mode == DisplayControlMode::samsungSmart()
             || mode == DisplayControlMode::lgSmart())
        chosen = mode.mode;
    if (!chosen)
        return;
    // As the card's menu, the tool and automation do it: the same resets and the same levels carried over.
    DisplayStore::shared().changeControlMode(display, *chosen, smart_controllers::makers());
}

// One entry: the selection dot, the title and the description; a click anywhere on it chooses it, and
// so do Space and Enter once Tab has reached it. A mode that cannot be chosen is no Tab stop.
class DisplayControlModeSelectionView::Row : public QAbstractButton {
public:
    // A disabled mode gets the plain arrow cursor and is disabled, so it takes no clicks; `tapped`
    // runs on each click of an enabled row.
    Row(const DisplayControlMode& mode, std::function<void()> tapped, QWidget* parent)
        : QAbstractButton(parent), m_mode(mode)
    {
        setCursor(mode.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        ui::makeKeyboardButton(this);
        setEnabled(mode.enabled);
        connect(this, &QAbstractButton::clicked, this, std::move(tapped));
        auto* line = new QHBoxLayout(this);
        // Room for the focus ring around the entry.
        line->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
        line->setSpacing(16);
        m_dot = new Dot(this);
        line->addWidget(m_dot, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* titleLine = new QHBoxLayout;
        m_title = new QLabel(mode.title, this);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(pixelFont(font(), 13, QFont::Bold));
        titleLine->addWidget(m_title);
        // The red badge with the unavailability reason appears only on the DDC row, and only when
        // that mode is disabled.
        if (mode == DisplayControlMode::ddc() && !mode.enabled) {
            auto* badge = new QLabel(mode.unavailabilityReason, this);
            badge->setTextFormat(Qt::PlainText);
            badge->setFont(pixelFont(font(), 11, QFont::Normal));
            badge->setContentsMargins(4, 2, 4, 2);
            badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: #d93025; border-radius: 4px; }"));
            titleLine->addWidget(badge);
        }
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        m_description = new QLabel(mode.description, this);
        m_description->setTextFormat(Qt::PlainText);
        m_description->setWordWrap(true);
        m_description->setFont(pixelFont(font(), 11, QFont::Normal));
        texts->addWidget(m_description);
        line->addLayout(texts, 1);
        // The whole row takes the click.
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Colours are set through applyColors, handed to the scheme helper, rather than fixed once
        // here.
        ui::followSchemeColors(this, [this] { applyColors(); });
    }
    // Both size hints come from the row's layout, so the row is as large as its dot, texts and
    // ring margin need.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    void setSelected(bool selected)
    {
        // A disabled mode never shows as selected, even when it is the current choice; its dot
        // shows the grey centre instead.
        m_dot->selected = selected && m_mode.enabled;
        m_dot->enabled = m_mode.enabled;
        m_dot->update();
    }
    void applyColors()
    {
        const ui::Palette colors = ui::palette(ui::currentColorScheme());
        QPalette pal = palette();
        // Only the two labels get the palette: enabled rows use the normal text colour, disabled
        // ones the secondary one.
        pal.setColor(QPalette::WindowText, m_mode.enabled ? colors.text : colors.secondaryText);
        m_title->setPalette(pal);
        m_description->setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The row paints nothing but its focus ring, and only when the helper says the ring should
        // show.
        if (!ui::showsFocusRing(this))
            return;
        QPainter p(this);
        // Inset by 1 px and rounded by 8, so the ring stays inside the ringRoom margin around the
        // texts.
        ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8);
    }

private:
    struct Dot : QWidget {
        // 20 wide and 24 tall: the 20 px disc sits at y 4, and the 12 px centre at (4, 8) is inset
        // 4 px from the disc on each side.
        explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(20, 24); }
        bool selected = false;
        bool enabled = true;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF disc(0, 4, 20, 20);
            // White on a light backdrop; in dark a faint disc with a visible rim, not a glaring one.
            const bool dark = ui::currentColorScheme() == ui::ColorScheme::dark;
            p.setPen(QPen(dark ? QColor(255, 255, 255, 110) : QColor(0, 0, 0, 40), dark ? 1.0 : 0.5));
            p.setBrush(dark ? QColor(255, 255, 255, 30) : QColor(Qt::white));
            p.drawEllipse(disc);
            // Disabled always gives grey whatever the selection; otherwise the accent marks the
            // selected mode, and a transparent centre leaves only the rim.
            const QColor centre = !enabled ? QColor(142, 142, 147)
                                  : selected ? ui::palette(ui::currentColorScheme()).accent
                                             : QColor(Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(centre);
            p.drawEllipse(QRectF(4, 8, 12, 12));
        }
    };

    DisplayControlMode m_mode;
    Dot* m_dot;
    QLabel* m_title;
    QLabel* m_description;
};

// The view is fixed at 900 by 620; `modes` and `selected` are copied in, and a mode counts as
// selected when it compares equal to `selected`.
DisplayControlModeSelectionView::DisplayControlModeSelectionView(DisplayPtr display, QList<DisplayControlMode> modes,
                                                                 DisplayControlMode selected, QWidget* parent)
    : QWidget(parent), m_modes(std::move(modes)), m_selected(std::move(selected))
{
    setObjectName(QStringLiteral("DisplayControlModeSelectionView"));
    setFixedSize(900, 620);
    ui::followScheme(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pageMargin - ringRoom, 0, pageMargin - ringRoom, 0);
    column->setSpacing(pageMargin - ringRoom);
    column->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(ringRoom, 0, ringRoom, 0);
    header->setSpacing(8);
    auto* title = new QLabel(chooserText("Display Control Mode"), this);
    title->setFont(pixelFont(font(), 22, QFont::Bold));
    header->addWidget(title);
    auto* intro = new QLabel(chooserText("Lumivo can control monitors using multiple ways - based on your model of your Mac and your "
                                "monitor. You can choose a mode that you know works for your model, or experiment with each:"),
                             this);
    intro->setWordWrap(true);
    intro->setFont(pixelFont(font(), 13, QFont::Normal));
    header->addWidget(intro);
    column->addLayout(header);

    auto* list = new QVBoxLayout;
    // 16 - 2 * 6 = 4 px between rows; with each row's ring margins the texts stand 16 px apart.
    list->setSpacing(16 - 2 * ringRoom);
    for (int i = 0; i < m_modes.size(); ++i) {
        // The row captures only its index, and tap() checks that index against m_modes before
        // using it.
        auto* row = new Row(m_modes[i], [this, i] { tap(i); }, this);
        m_rows << row;
        list->addWidget(row);
    }
    column->addLayout(list);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ControlModeStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(pixelFont(font(), 13, QFont::Bold));
    m_status->setContentsMargins(ringRoom, 0, ringRoom, 0);
    column->addWidget(m_status);
    column->addStretch(1);

    // setDisplay connects the display and runs refresh, so the dots and status line are right
    // before focus is placed.
    setDisplay(std::move(display));
    // The keys start at the mode in use, as in a group of radio buttons.
    if (const int chosen = int(m_modes.indexOf(m_selected)); chosen >= 0 && m_rows[chosen]->isEnabled())
        m_rows[chosen]->setFocus(Qt::OtherFocusReason);
}

void DisplayControlModeSelectionView::setDisplay(DisplayPtr display)
{
    // Drops the previous display's connection first, so the view follows at most one display
    // object at a time.
    disconnect(m_displayConnection);
    m_display = std::move(display);
    if (m_display)
        m_displayConnection = connect(m_display.get(), &Display::willChange, this, [this] {
            // Queued, so refresh runs later from the event loop instead of inside the willChange
            // emission.
            QMetaObject::invokeMethod(this, &DisplayControlModeSelectionView::refresh, Qt::QueuedConnection);
        });
    refresh();
}

QWidget* DisplayControlModeSelectionView::row(int index) const
{
    // Out of range gives a null pointer rather than failing.
    return m_rows.value(index);
}

QString DisplayControlModeSelectionView::statusText() const
{
    // Without a display the name is empty and the sentence is built around an empty name.
    const QString name = m_display ? shownName(*m_display) : QString();
    // The name stands in an English sentence: isolated, a right-to-left name does not turn the sentence round.
    return chooserText("%1 is using %2.").arg(ui::isolatedName(name), m_selected.title);
}

void DisplayControlModeSelectionView::refresh()
{
    // Every row is recomputed by comparing its mode with m_selected, so exactly the equal rows get
    // a filled dot.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(m_modes[i] == m_selected);
    m_status->setText(statusText());
}

void DisplayControlModeSelectionView::tap(int index)
{
    // An out-of-range index or a disabled mode changes nothing and applies nothing.
    if (index < 0 || index >= m_modes.size() || !m_modes[index].enabled)
        return;
    m_selected = m_modes[index];
    // A refresh of the display list may have made a new object for this display since the window opened.
    if (m_display) {
        for (const DisplayPtr& live : DisplayStore::shared().connectedDisplays()) {
            // A different object with the same id and display UUID replaces the held one; the
            // first match wins, and setDisplay also moves the willChange connection to it.
            if (live != m_display && live->id() == m_display->id() && live->displayUUID() == m_display->displayUUID()) {
                setDisplay(live);
                break;
            }
        }
    }
    // The view shows the new choice first; the store change is then made against the possibly
    // replaced display.
    refresh();
    applyControlModeSelection(m_display, m_selected);
}

ControlModeWindows& ControlModeWindows::shared()
{
    static ControlModeWindows* windows = new ControlModeWindows; // lives as long as the process
    return *windows;
}

QString ControlModeWindows::keyOf(const Display& display)
{
    // Without a preference key the display id is used, e.g. id 5 gives "id:5".
    if (const auto key = display.preferenceKey())
        return *key;
    return QStringLiteral("id:%1").arg(display.id());
}

QWidget* ControlModeWindows::windowFor(const Display& display) const
{
    // The QPointer becomes null once a window is deleted, and a hidden window counts as none.
    QWidget* window = m_windows.value(keyOf(display)).data();
    return window && window->isVisible() ? window : nullptr;
}

int ControlModeWindows::openCount() const
{
    int count = 0;
    for (const auto& window : m_windows)
        count += window && window->isVisible() ? 1 : 0;
    return count;
}

void ControlModeWindows::closeAll()
{
    // Works from a copy and clears the map first, so m_windows is already empty while each
    // still-living window is closed.
    const auto windows = m_windows;
    m_windows.clear();
    for (const auto& window : windows)
        if (window)
            window->close();
}

QWidget* ControlModeWindows::open(const DisplayPtr& display)
{
    if (!display)
        return nullptr;
    const QString key = keyOf(*display);
    // A reference into the map: an absent key gets an empty entry here, filled below when a window
    // is made.
    QPointer<QWidget>& window = m_windows[key];
    if (window && !window->isVisible()) {
        // Closed: it is on its way out; the next one starts afresh.
        window.clear();
    }
    if (window) {
        // The same window, with whatever its chooser shows; a refresh may have made a new display object.
        if (auto* view = window->findChild<DisplayControlModeSelectionView*>())
            view->setDisplay(display);
    } else {
        // The chooser starts at the stored preferred mode when a record exists, else at the
        // display's current type, mapped through forType.
        const auto record = DisplayPreferencesStore::shared().preference(*display);
        const DisplayType effective = record ? record->preferredControlMode : display->type();
        auto* made = new QWidget(nullptr, Qt::Window);
        made->setObjectName(QStringLiteral("ControlModeWindow"));
        // Closing deletes the window, which nulls its QPointer in m_windows; open() also clears an
        // entry whose window is merely hidden.
        made->setAttribute(Qt::WA_DeleteOnClose);
        made->setWindowTitle(QCoreApplication::translate("DisplayControlsViewBridge", "Lumivo"));
        ui::installWindowKeys(made, {.escapeCloses = true});
        auto* layout = new QVBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DisplayControlModeSelectionView(display, DisplayControlMode::all(),
                                                              DisplayControlMode::forType(effective), made));
        // Matches the view's fixed size, as the layout has no margins.
        made->resize(900, 620);
        window = made;
        // A new window is centred on the primary screen and returned at once; a reused one falls
        // through and is presented in place.
        ui::present(made, ui::Entrance::centred, QGuiApplication::primaryScreen());
        return made;
    }
    ui::present(window, ui::Entrance::inPlace);
    return window;
}

#include "moc_ControlModeChooser.cpp"
