/*
 * Builds the keyboard-keys pane: a notice while the process lacks the accessibility permission,
 * three key-capture switches bound to settings, and a two-segment picker choosing whether
 * shortcuts drive all displays or only the one under the pointer. The picker keeps its choice in
 * one bool key; its binding lights the matching segment and clicks write the key. Each
 * non-spontaneous show reads the permission, rebuilds the picker and, once per show, subscribes to
 * trust changes through a helper object; hiding deletes that helper, which ends the subscription
 * and silences its pending re-checks.
 */
#include "settings/MediaKeysSettingsView.h"

#include "core/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/KeyEvents.h"
#include "settings/SettingsKeyBinding.h"
#include "settings/SettingsWidgets.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QButtonGroup>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include <chrono>

namespace settings {

namespace {

// A segment wears the accent ring where the keyboard brought the focus (the style sheet's own focus
// mark does not show on the lit segment) and answers Enter as Space.
class Segment final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        // The ring is drawn only where the focus helper says one should show, inset by a pixel
        // with a radius of 6 to follow the segment's corners.
        if (!ui::showsFocusRing(this))
            return;
        QPainter painter(this);
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }
};

QPushButton* mediaKeysSegment(const QString& title, const char* name, QWidget* parent)
{
    auto* segment = new Segment(title, parent);
    segment->setObjectName(QLatin1String(name));
    segment->setCheckable(true);
    // Not auto-default, so a focused segment never becomes the dialog's default button.
    segment->setAutoDefault(false);
    ui::makeKeyboardButton(segment);
    return segment;
}

} // namespace

// ---- Picker --------------------------------------------------------------------------------------

TargetDisplaysPicker::TargetDisplaysPicker(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TargetDisplaysPicker"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_label = bodyText(tr("Keyboard shortcuts control"), QFont::Normal, this);
    m_label->setWordWrap(false);
    layout->addWidget(m_label, 1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_all = mediaKeysSegment(tr("All Displays"), "AllDisplays", this);
    m_pointer = mediaKeysSegment(tr("Display with mouse pointer"), "DisplayWithMousePointer", this);
    segments->addWidget(m_all);
    segments->addWidget(m_pointer);
    layout->addLayout(segments);
    // Two segments drawn as one control, the chosen one lit in the accent.
    ui::setSchemeStyleSheet(this, [](ui::ColorScheme scheme) {
        const ui::Palette colours = ui::palette(scheme);
        return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 3px 12px; outline: none; }"
                              "QPushButton#AllDisplays { border-top-left-radius: 6px; border-bottom-left-radius: 6px;"
                              " border-right: none; }"
                              "QPushButton#DisplayWithMousePointer { border-top-right-radius: 6px;"
                              " border-bottom-right-radius: 6px; }"
                              "QPushButton:checked { color: %4; background: %5; }")
            .arg(ui::cssColor(colours.text), ui::cssColor(ui::withOpacity(colours.text, 0.06)),
                 ui::cssColor(colours.outline), ui::cssColor(colours.accentText), ui::cssColor(colours.accent));
    });
    // A button group is exclusive by default, so lighting one segment unlights the other; id 0
    // stands for false and id 1 for true.
    auto* group = new QButtonGroup(this);
    group->addButton(m_all, 0);
    group->addButton(m_pointer, 1);

    const SettingsKey<bool>& key = SettingsKeys::keyboardControlsOnlyActiveMousedDisplay();
    // The stored value lights its segment: true lights the pointer segment, false "All Displays".
    auto* binding = new KeyBinding<bool>(this, key, [this](bool onlyPointer) {
        (onlyPointer ? m_pointer : m_all)->setChecked(true);
    });
    // Only clicks write the key, and checking a segment from the binding emits no idClicked, so a
    // stored value is never written back.
    connect(group, &QButtonGroup::idClicked, binding, [binding](int id) { binding->userChanged(id == 1); });
}

// ---- Pane ----------------------------------------------------------------------------------------

MediaKeysSettingsView::MediaKeysSettingsView(QWidget* parent)
    : PaneForm(parent)
{
    setObjectName(QStringLiteral("MediaKeysSettingsView"));

    m_notice = addSection();
    m_notice->setObjectName(QStringLiteral("PermissionNotice"));
    auto* notice = new QWidget;
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(warningSymbol(22, notice), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title = plainText(tr("Accessibility Permission Required"), 12, TextRole::primary, QFont::Medium, notice);
    texts->addWidget(title);
    texts->addWidget(captionText(noticeText(), notice));
    row->addLayout(texts, 1);
    QPushButton* open = openAccessibilitySettingsButton(notice);
    open->setObjectName(QStringLiteral("OpenSettings"));
    row->addWidget(open, 0, Qt::AlignTop);
    m_notice->addRow(notice);

    FormSection* capture = addSection();
    // The keyboard manager follows both key-capture settings and restarts its listening once per change.
    boundSwitchRow(capture, tr("Use keyboard brightness keys to control brightness for all displays"), "brightnessKeyMapping",
                   SettingsKeys::brightnessKeyAutoMapping());
    boundSwitchRow(capture, tr("Use keyboard volume keys to control volume for all displays"), "volumeKeyMapping",
                   SettingsKeys::volumeKeyAutoMapping());
    boundSwitchRow(capture, tr("Control external display volume using keyboard only when it's the active audio output"),
                   "volumeControlOnlyForActiveDDC", SettingsKeys::keyboardVolumeControlEnabledOnlyForActiveDDCDevice());

    // The picker sits in its own row widget so it can be replaced without rebuilding the section.
    m_pickerRow = addSection()->addRow(new QWidget);
    m_pickerRow->setObjectName(QStringLiteral("TargetDisplaysRow"));
    auto* pickerLayout = new QVBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    // The first picker; each show replaces it with one read from the key afresh.
    rebuildPicker();

    // Until the permission has been read, the notice is part of the layout.
    setHasAccessibilityPermission(false);
}

QString MediaKeysSettingsView::noticeText()
{
    return tr("To use keyboard brightness and volume keys, additional permissions are needed. Go to your system's "
              "Accessibility settings and make sure Lumivo is allowed.");
}

QWidget* MediaKeysSettingsView::permissionNotice() const
{
    // The notice is reported only while it is shown, nullptr once the permission is held.
    return m_hasAccessibilityPermission ? nullptr : m_notice;
}

void MediaKeysSettingsView::setHasAccessibilityPermission(bool trusted)
{
    m_hasAccessibilityPermission = trusted;
    m_notice->setVisible(!trusted);
}

void MediaKeysSettingsView::rebuildPicker()
{
    // Deleting through the guarded pointer is a no-op when no picker exists yet.
    delete m_picker.data();
    m_picker = new TargetDisplaysPicker(m_pickerRow);
    m_pickerRow->layout()->addWidget(m_picker);
}

void MediaKeysSettingsView::showEvent(QShowEvent* event)
{
    PaneForm::showEvent(event);
    // Spontaneous shows come from the window system; only the pane being shown by the application
    // reads the permission and rebuilds.
    if (event->spontaneous())
        return;
    setHasAccessibilityPermission(platform::accessibility::isProcessTrusted());
    rebuildPicker();
    // The guarded pointer turns null once hiding deletes the helper, so the next show subscribes
    // again.
    if (!m_trustWatch) {
        m_trustWatch = new QObject(this);
        // Each announcement reads the permission again a little later, when the system has settled it.
        platform::accessibility::observeTrustChanges(m_trustWatch, [this, watch = QPointer<QObject>(m_trustWatch)] {
            platform::Clock::shared().after(std::chrono::milliseconds(trustRecheckDelayMs), [this, watch] {
                if (watch)
                    setHasAccessibilityPermission(platform::accessibility::isProcessTrusted());
            });
        });
    }
}

void MediaKeysSettingsView::hideEvent(QHideEvent* event)
{
    PaneForm::hideEvent(event);
    // The same spontaneous filter as showEvent, so the subscription is only dropped when the pane
    // itself goes away.
    if (event->spontaneous())
        return;
    // The subscription, and every re-check it scheduled, end while the pane is away.
    delete m_trustWatch.data();
}

} // namespace settings

#include "moc_MediaKeysSettingsView.cpp"
