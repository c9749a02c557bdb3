#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

// Small pieces the schedules window's views share.
namespace ScheduleWidgets {

enum class Tone { primary, secondary, orange, red };

// A plain-text label (names from outside never turn into rich text) in the system font at `pixels` (the platform's points).
QLabel* label(const QString& text, double points, QFont::Weight weight, Tone tone, QWidget* parent);
// Colours a label in the current scheme.
void setTone(QLabel* label, Tone tone);

// A menu-style picker: a button that shows the chosen entry and opens a menu of all entries, the chosen
// one checked. Choosing another entry emits `chosen`; choosing the chosen one does nothing. Entries are
// shown verbatim ("&" is no shortcut marker). The menu is built when it opens.
class PopUpPicker : public QPushButton {
    Q_OBJECT
public:
    explicit PopUpPicker(QWidget* parent = nullptr);

    void setEntries(const QStringList& titles);
    const QStringList& entries() const { return m_titles; }
    // -1: no entry is chosen.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    // What choosing entry `index` in the menu does.
    void choose(int index);

    // Room between the text and the menu's arrow.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(10, 0); }

Q_SIGNALS:
    void chosen(int index);

private:
    void fillMenu();
    QStringList m_titles;
    int m_current = -1;
};

} // namespace ScheduleWidgets
