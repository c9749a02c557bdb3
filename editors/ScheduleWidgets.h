#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

// Small pieces the schedules window's views share.
namespace ScheduleWidgets {

enum class Tone { primary, secondary, orange, red };

// A plain-text label (names from outside never turn into rich text) in the system font at `pixels` (the platform's points).
QLabel* label(const QString& text, double points, QFont::Weight weight, Tone tone, QWidget* parent);
// Colours a label in the current scheme.
void setTone(QLabel* label, Tone tone);

// A menu-style picker: a button that shows the chosen entry and opens a menu of all entries, the chosen
// one checked. Choosing another entry emits `chosen`; choosing the chosen one does nothing. Entries are
// shown verbatim ("&" is no shortcut marker, a line break is a space). The menu is built when it opens.
// An entry too long for the room the picker is given is cut short (the menu's too), the whole entry
// its tooltip: the picker asks for its whole text but needs only a few letters.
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

    // Where a title too long is cut (the end by default).
    void setElideMode(Qt::TextElideMode mode);
    // The picker asks for no more than this width, however long its title (0: no limit).
    void setMaximumPreferredWidth(int width);
    // The chosen title as drawn now, unescaped; text() holds it whole.
    QString shownTitle() const;
    bool isElided() const;
    // Entries of the menu are cut short past this width.
    static constexpr int menuEntryWidth = 420;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillMenu();
    void showTitle();
    void syncToolTip();
    // The button's size around text of this width; and what it adds to the text.
    QSize sizeAround(int textWidth) const;
    int chrome() const;

    QStringList m_titles;
    int m_current = -1;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    int m_maxPreferred = 0;
};

// A flat tool button whose title (a name from outside, shown verbatim on one line) is cut short in the
// middle when the button is given less room than the title asks for, the whole title its tooltip.
class ElidedToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ElidedToolButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    // The title as drawn now; text() holds it whole.
    QString shownTitle() const;
    // The button asks for no more than this width, however long its title (0: no limit).
    void setMaximumPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncToolTip();
    QString m_title;
    int m_maxPreferred = 0;
};

} // namespace ScheduleWidgets
