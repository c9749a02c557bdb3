/*
 * Builds the General pane as a series of form sections whose switches and stepper are bound to
 * settings keys, each change then handed to a GeneralSettingsModel function. Launch at login is
 * the one control with no key: it mirrors the login item itself, is changed through the model on
 * click and read again on each show. The built-in-only UltraBright switch is enabled only with
 * UltraBright, and the monitor-read switch leaves storing to the model.
 */
#include "settings/GeneralSettingsView.h"

#include "core/SettingsKeys.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/SettingsKeyBinding.h"
#include "ui/Switch.h"

#include <QVBoxLayout>

namespace settings {

namespace {

// A bound switch in a section's stack.
BoolBinding* generalBoundSwitch(QVBoxLayout* layout, const QString& label, const char* name, const SettingsKey<bool>& key,
                                BoolBinding::Handler handler = {})
{
    // Unlike boundSwitchRow, the switch goes into a plain vertical stack, so headlines and
    // captions can sit under it in the same section.
    ui::Switch* control = namedSwitch(label, name);
    layout->addWidget(control);
    return bindBool(control, key, std::move(handler));
}

} // namespace

GeneralSettingsView::GeneralSettingsView(QWidget* parent)
    : PaneForm(parent)
{
    setObjectName(QStringLiteral("GeneralSettingsView"));
    using Model = GeneralSettingsModel;

    FormSection* basics = addSection();
    boundSwitchRow(basics, tr("Check for updates automatically"), "updatesCheckEnabled", SettingsKeys::updatesCheckEnabled(),
                   &Model::updatesCheckChanged);
    m_launchAtLogin = namedSwitch(tr("Automatically launch Lumivo at login"), "launchAtLogin");
    basics->addRow(m_launchAtLogin);
    m_launchAtLogin->setChecked(Model::launchesAtLogin());
    // clicked fires only for user clicks, not for setChecked, so the refreshes below never call
    // the model.
    connect(m_launchAtLogin, &ui::Switch::clicked, this, [this](bool on) {
        const bool now = Model::setLaunchesAtLogin(on);
        const QSignalBlocker blocker(m_launchAtLogin);
        // The switch shows what the model reports, so a failed registration springs it back;
        // signals are blocked so the correction reaches no other listener.
        m_launchAtLogin->setChecked(now);
    });
    boundSwitchRow(basics, tr("Allow anonymous analytics to make Lumivo better"), "analyticsEnabled",
                   SettingsKeys::analyticsEnabledPreference(), &Model::analyticsChanged);

    FormSection* sliders = addSection();
    boundSwitchRow(sliders, tr("Enable smooth transition of brightness, contrast and volume as you move the sliders"),
                   "smoothTransitionsEnabled", SettingsKeys::sliderDebounceEnabledForAppleSilicon());
    boundSwitchRow(sliders, tr("Enable modern brightness and volume indicators when using keyboard shortcuts"), "modernOSDEnabled",
                   SettingsKeys::enableModernOSD());

    QVBoxLayout* ultraBright = addSection()->addStack();
    // Both UltraBright switches share one handler that ignores the new value, because the result
    // depends on both keys together.
    const auto apply = [](bool) { Model::applyUltraBrightSettings(); };
    BoolBinding* enabled = generalBoundSwitch(ultraBright, tr("Enable UltraBright"), "ultraBrightEnabled",
                                              SettingsKeys::isUltraBrightEnabled(), apply);
    BoolBinding* builtInOnly = generalBoundSwitch(ultraBright, tr("Only apply UltraBright to built-in displays"),
                                                  "ultraBrightOnlyOnBuiltIn", SettingsKeys::ultraBrightOnlyOnBuiltIn(), apply);
    // The built-in-only switch is enabled or disabled with the value the UltraBright binding
    // shows.
    enabled->whenShown([control = builtInOnly->control()](bool on) { control->setEnabled(on); });
    ultraBright->addWidget(captionText(tr("UltraBright unlocks the higher HDR brightness range on supported MacBook Pro, "
                                          "Pro Display XDR, and Studio Display XDR displays.")));

    QVBoxLayout* reading = addSection()->addStack();
    // No model handler here: the user setter below decides what this key gets.
    BoolBinding* ddcRead = generalBoundSwitch(reading, tr("Enable reading values of monitor controls (brightness/contrast)"),
                                              "ddcReadEnabled", SettingsKeys::ddcReadValuesEnabled());
    // The switch shows the stored option; switching it asks the model, which stores only what it decides.
    ddcRead->setUserSetter(&Model::ddcReadToggled);
    reading->addWidget(captionText(tr("Enabling this option will try to read values from your displays the next time you "
                                      "open Lumivo. If that read fails, the option will be automatically disabled.")));

    QVBoxLayout* sections = addSection()->addStack();
    QLabel* headline = bodyText(tr("Visible Sections"), QFont::DemiBold);
    headline->setObjectName(QStringLiteral("VisibleSectionsHeadline"));
    sections->addWidget(headline);
    generalBoundSwitch(sections, tr("Show Presets"), "showPresetsInMenuBarPopover", SettingsKeys::showPresetsInMenuBarPopover());
    generalBoundSwitch(sections, tr("Show All Display Settings"), "showGlobalControlsInMenuBarPopover",
                       SettingsKeys::showGlobalControlsInMenuBarPopover());
    sections->addWidget(captionText(tr("Choose which sections appear in the menu bar app")));

    QVBoxLayout* presets = addSection()->addStack();
    // The stepper is limited to the model's range, 1 to 20, and its value fills the %1 of the
    // title.
    auto* stepper = new Stepper(tr("Presets shown upfront: %1"), Model::minimumVisiblePresets, Model::maximumVisiblePresets);
    stepper->setObjectName(QStringLiteral("maxVisiblePresets"));
    presets->addWidget(stepper);
    // Stepper changes are written to the key, and the key's stored value sets the stepper.
    bindInt(stepper, SettingsKeys::presetsShownUpfront());
    presets->addWidget(captionText(tr("Controls how many presets are displayed directly in the menu bar before showing a "
                                      "\"More\" button.")));
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    PaneForm::showEvent(event);
    // The login item is the desktop's: it may have changed while the pane was away.
    const QSignalBlocker blocker(m_launchAtLogin);
    // With signals blocked, this refresh is not announced as a change.
    m_launchAtLogin->setChecked(GeneralSettingsModel::launchesAtLogin());
}

} // namespace settings

#include "moc_GeneralSettingsView.cpp"
