#include "settings/PreferencesViewController.h"

#include "core/SettingsKeys.h"
#include "platform/Console.h"
#include "platform/Screens.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/SettingsWidgets.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <functional>

namespace settings {

namespace {

using GeneralModel = GeneralSettingsModel;

// One checkbox of the pane: its name, text, console prefix, where its state comes from, and what a click
// does once the console line is written.
struct OlderGeneralRow {
    const char* name;
    const char* text;
    const char* prefix;
    std::function<bool()> read;
    std::function<void(QCheckBox* box, bool on)> clicked;
};

// Writes a checkbox's key; a refused write puts the checkbox back on the stored value and is said in the pane.
bool olderWrite(QCheckBox* box, const SettingsKey<bool>& key, bool on)
{
    key.write(on);
    const bool stored = key.read() == on;
    if (!stored)
        box->setChecked(key.read());
    if (auto* pane = qobject_cast<PreferencesViewController*>(box->parentWidget()))
        pane->setWriteRefused(!stored);
    return stored;
}

// A stored key written by its checkbox, with an optional effect once the write went through.
OlderGeneralRow olderKeyRow(const char* name, const char* text, const char* prefix, const SettingsKey<bool>& key,
                            std::function<void(bool on)> effect = {})
{
    return {name, text, prefix, [&key] { return key.read(); }, [&key, effect](QCheckBox* box, bool on) {
                if (olderWrite(box, key, on) && effect)
                    effect(on);
            }};
}

QLabel* olderGeneralNote(const QString& text, const char* name, QWidget* parent)
{
    QLabel* note = plainText(text, 10, TextRole::secondary, QFont::Normal, parent);
    note->setObjectName(QLatin1String(name));
    note->setWordWrap(true);
    return note;
}

} // namespace

PreferencesViewController::PreferencesViewController(QWidget* parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("PreferencesViewController"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 16, 20, 16);
    stack->setSpacing(6);

    const auto ultraBright = [](bool) { GeneralModel::applyUltraBrightSettings(); };
    const std::vector<OlderGeneralRow> rows{
        {"checkForUpdatesCheckbox", QT_TR_NOOP("Check for updates automatically"), "Check for updates: ",
         [] { return SettingsKeys::updatesCheckEnabled().read(); },
         [](QCheckBox* box, bool on) {
             // The updater first, then the key; a refused key puts the updater back too.
             GeneralModel::updatesCheckChanged(on);
             if (!olderWrite(box, SettingsKeys::updatesCheckEnabled(), on))
                 GeneralModel::updatesCheckChanged(!on);
         }},
        {"launchAtLoginCheckbox", QT_TR_NOOP("Automatically launch Lumivo at login"), "Launch at login: ", &GeneralModel::launchesAtLogin,
         // A login item that could not be changed shows as it is.
         [](QCheckBox* box, bool on) { box->setChecked(GeneralModel::setLaunchesAtLogin(on)); }},
        olderKeyRow("allowAnalyticsCheckbox", QT_TR_NOOP("Allow anonymous analytics to make Lumivo better"), "Analytics: ",
                    SettingsKeys::analyticsEnabledPreference(), &GeneralModel::analyticsChanged),
        olderKeyRow("ddcDebounceCheckbox",
                    QT_TR_NOOP("Enable smooth transition of brightness, contrast and volume as you move the sliders"),
                    "DDC Debounce on AS: ", SettingsKeys::sliderDebounceEnabledForAppleSilicon()),
        olderKeyRow("modernOSDCheckbox", QT_TR_NOOP("Enable modern brightness and volume indicators when using keyboard shortcuts"),
                    "Modern OSD: ", SettingsKeys::enableModernOSD()),
        olderKeyRow("ultrabrightCheckbox", QT_TR_NOOP("Enable UltraBright"), "Ultrabright: ", SettingsKeys::isUltraBrightEnabled(),
                    [this, ultraBright](bool on) {
                        ultraBright(on);
                        checkbox(QStringLiteral("ultrabrightBuiltInOnlyCheckbox"))->setEnabled(on);
                    }),
        olderKeyRow("ultrabrightBuiltInOnlyCheckbox", QT_TR_NOOP("Only apply UltraBright to built-in displays"),
                    "Ultrabright Built-in only: ", SettingsKeys::ultraBrightOnlyOnBuiltIn(), ultraBright),
        {"ddcReadCheckbox", QT_TR_NOOP("Enable reading values of monitor controls (brightness/contrast)"), "DDC Read: ",
         [] { return SettingsKeys::ddcReadValuesEnabled().read(); }, [this](QCheckBox* box, bool on) { ddcReadClicked(box, on); }},
    };

    for (const OlderGeneralRow& row : rows) {
        QCheckBox* box = loggedCheckbox(tr(row.text), row.name, row.prefix, row.clicked, this);
        m_checkboxes.append(box);
        stack->addWidget(box);
        m_readers.push_back(row.read);
        if (box->objectName() == QLatin1String("ultrabrightBuiltInOnlyCheckbox"))
            stack->addWidget(olderGeneralNote(tr("UltraBright unlocks the higher HDR brightness range on supported MacBook Pro, "
                                                 "Pro Display XDR, and Studio Display XDR displays."),
                                              "ultrabrightNotice", this));
    }
    stack->addWidget(olderGeneralNote(tr("Enabling this option will try to read values from your displays the next time you "
                                         "open Lumivo. If that read fails, the option will be automatically disabled."),
                                      "ddcReadNotice", this));
    stack->addStretch(1);
}

void PreferencesViewController::setWriteRefused(bool refused)
{
    // The pane has no room to spare: as its other failures, the refusal is an alert, said once until a
    // change is saved again.
    if (!refused || m_refusalSaid) {
        m_refusalSaid = refused;
        return;
    }
    m_refusalSaid = true;
    platform::alerts::Alert alert;
    alert.style = platform::alerts::Style::critical;
    alert.messageText = writeRefusedTitle();
    alert.informativeText = writeRefusedDetail();
    alert.buttons = {tr("Okay")};
    platform::alerts::runModal(alert);
}

QCheckBox* PreferencesViewController::checkbox(const QString& name) const
{
    for (QCheckBox* box : m_checkboxes)
        if (box->objectName() == name)
            return box;
    return nullptr;
}

void PreferencesViewController::viewDidAppear()
{
    for (int i = 0; i < m_checkboxes.size(); ++i)
        m_checkboxes[i]->setChecked(m_readers[i]());
    checkbox(QStringLiteral("ultrabrightBuiltInOnlyCheckbox"))->setEnabled(SettingsKeys::isUltraBrightEnabled().read());
}

platform::alerts::Alert PreferencesViewController::ddcReadAlert()
{
    // The warning's paragraphs are the message itself here, in the critical style.
    const platform::alerts::Alert warning = GeneralModel::ddcWarningAlert();
    return {platform::alerts::Style::critical, warning.informativeText, QString(), warning.buttons};
}

void PreferencesViewController::ddcReadClicked(QCheckBox* box, bool on)
{
    if (!on) {
        const bool stored = GeneralModel::ddcReadToggled(false);
        if (!stored)
            box->setChecked(SettingsKeys::ddcReadValuesEnabled().read());
        setWriteRefused(!stored);
        return;
    }
    if (platform::alerts::runModal(ddcReadAlert()) == 0) {
        // The display core turns the stored option on once it has made the read.
        GeneralModel::confirmDDCRead();
        return;
    }
    platform::printLine(QStringLiteral("DDC Read Enabling Cancelled"));
    box->setChecked(false);
}

} // namespace settings

#include "moc_PreferencesViewController.cpp"
