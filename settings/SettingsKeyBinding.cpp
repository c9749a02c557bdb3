/*
 * Keeps widgets in step with settings keys and builds the common bound controls. Each binding is
 * parented to its control and refreshes on every change the user defaults domain reports. The
 * outcome of a user's write goes up the widget tree to the nearest pane form. The helpers prepare
 * the control, create a binding that shows the stored value at once, and route the control's
 * change signal to userChanged; integer values are clamped to int first.
 */
#include "settings/SettingsKeyBinding.h"

#include "platform/Defaults.h"
#include "settings/PaneForm.h"
#include "ui/Switch.h"

#include <QAbstractButton>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace settings {

namespace {

// A stored integer the control can hold; its own range then bounds it further.
int keyBindingInt(qint64 value)
{
    // A value such as 5,000,000,000 becomes 2147483647 here rather than wrapping when cast to int.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Parenting to the control deletes the binding with it, and using this as the connection's context
// drops the connection at the same time.
SettingsKeyBinding::SettingsKeyBinding(QWidget* control)
    : QObject(control)
    , m_control(control)
{
    // Every key lives in the standard user defaults.
    connect(&SettingsKey<bool>::store(), &platform::DefaultsDomain::changed, this, [this] { refresh(); });
}

void SettingsKeyBinding::reportWrite(bool stored) const
{
    // Only the nearest pane form ancestor is told; with no such ancestor, or once the control is
    // gone, nothing happens.
    for (QWidget* widget = m_control; widget; widget = widget->parentWidget())
        if (auto* form = qobject_cast<PaneForm*>(widget)) {
            form->setWriteRefused(!stored);
            return;
        }
}

BoolBinding* bindBool(QAbstractButton* control, const SettingsKey<bool>& key, BoolBinding::Handler handler)
{
    // Without this, setChecked would not change the button and clicked would always carry false.
    control->setCheckable(true);
    auto* binding = new BoolBinding(control, key, [control](bool on) { control->setChecked(on); }, std::move(handler));
    // `clicked` comes only from the user (a click, Space, or click()), never from setChecked.
    QObject::connect(control, &QAbstractButton::clicked, binding, [binding](bool on) { binding->userChanged(on); });
    return binding;
}

ui::Switch* namedSwitch(const QString& label, const char* name)
{
    auto* control = new ui::Switch(label);
    control->setObjectName(QLatin1String(name));
    return control;
}

BoolBinding* boundSwitchRow(FormSection* section, const QString& label, const char* name, const SettingsKey<bool>& key,
                            BoolBinding::Handler handler)
{
    ui::Switch* control = namedSwitch(label, name);
    section->addRow(control);
    return bindBool(control, key, std::move(handler));
}

IntBinding* bindInt(Stepper* control, const SettingsKey<qint64>& key, IntBinding::Handler handler)
{
    auto* binding = new IntBinding(control, key, [control](qint64 value) { control->setValue(keyBindingInt(value)); }, std::move(handler));
    // The binding's own setValue calls run with signals blocked, so they do not come back here as
    // user changes.
    QObject::connect(control, &Stepper::valueChanged, binding, [binding](int value) { binding->userChanged(value); });
    return binding;
}

IntBinding* bindInt(QSpinBox* control, const SettingsKey<qint64>& key, IntBinding::Handler handler)
{
    auto* binding = new IntBinding(control, key, [control](qint64 value) { control->setValue(keyBindingInt(value)); }, std::move(handler));
    QObject::connect(control, &QSpinBox::valueChanged, binding, [binding](int value) { binding->userChanged(value); });
    return binding;
}

} // namespace settings

#include "moc_SettingsKeyBinding.cpp"
