#pragma once

#include "settings/PaneForm.h"

#include <QPointer>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace settings {

// The "Keyboard shortcuts control" choice: every display, or only the one under the pointer.
class TargetDisplaysPicker : public QWidget {
    Q_OBJECT
public:
    explicit TargetDisplaysPicker(QWidget* parent = nullptr);
    QPushButton* allDisplays() const { return m_all; }
    QPushButton* displayWithPointer() const { return m_pointer; }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
    QPushButton* m_all;
    QPushButton* m_pointer;
};

// The Brightness & Volume Keys pane: whether the keyboard's brightness and volume keys are captured,
// which displays they reach, and a notice while the permission key capture needs is missing. The
// keyboard manager restarts its listening itself when a key-capture setting changes.
class MediaKeysSettingsView : public PaneForm {
    Q_OBJECT
public:
    // The permission is read again this long after the system announces a change of it.
    static constexpr int trustRecheckDelayMs = 500;

    explicit MediaKeysSettingsView(QWidget* parent = nullptr);

    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    // None while the permission is there.
    QWidget* permissionNotice() const;
    TargetDisplaysPicker* picker() const { return m_picker; }

    static QString noticeText();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHasAccessibilityPermission(bool trusted);
    void rebuildPicker();

    bool m_hasAccessibilityPermission = false;
    FormSection* m_notice;
    QWidget* m_pickerRow;
    QPointer<TargetDisplaysPicker> m_picker;
    // Lives while the pane is shown: the subscription to permission changes.
    QPointer<QObject> m_trustWatch;
};

} // namespace settings
