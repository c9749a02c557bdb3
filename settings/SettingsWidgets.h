#pragma once

#include "settings/SettingsStyle.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The widgets both styles and the settings view are made of.
namespace settings {

// Where links push their pages: the container of the surface they are drawn in.
class SettingsNavigationHost {
public:
    virtual ~SettingsNavigationHost() = default;
    // Appends a group to the navigation path.
    virtual void pushValue(const SettingsGroupConfiguration& configuration) = 0;
    // Shows the group a search result names, outside the navigation path: a pane of the surface is
    // shown as that pane; any other group's page goes on top, in place of one shown this way before.
    virtual void showGroup(const SettingsGroupConfiguration& configuration) = 0;
};

// The nearest host among `widget`'s ancestors; none outside a settings surface.
SettingsNavigationHost* navigationHostFor(QWidget* widget);

// The ratio symbols are drawn at.
qreal pixelRatio();

// The orange warning triangle of a permission notice, `side` points square.
QLabel* warningSymbol(int side, QWidget* parent);
// "Open Settings" at the small size: opens the platform's accessibility settings, and says so when the
// desktop has none that Lumivo knows.
QPushButton* openAccessibilitySettingsButton(QWidget* parent);

// The notice a pane shows when the settings refused a change: the warning sign, what happened and where.
QWidget* writeRefusedNotice(QWidget* parent);
QString writeRefusedTitle();
QString writeRefusedDetail();

// No role is fainter than the secondary text: it would read under 4.5:1 on the window's backdrop.
enum class TextRole { primary, secondary };
QLabel* plainText(const QString& text, int pixelSize, TextRole role = TextRole::primary,
                  QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);
QColor roleColor(TextRole role);

// A clickable row of a list, lit while the pointer is over it. From the keyboard its list makes one row
// the current one: lit too, and ringed while the list has the keyboard's focus.
class HoverRow : public QWidget {
    Q_OBJECT
public:
    explicit HoverRow(QWidget* label, QWidget* parent = nullptr);

    // What a click does.
    virtual void activate() {}
    // A row that is chosen as soon as the keyboard moves onto it (a pane of the sidebar), rather than on Enter.
    virtual bool choosesOnMove() const { return false; }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current, bool ringed);

protected:
    bool isHovered() const { return m_hovered; }
    bool isRinged() const { return m_current && m_ringed; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // True for a left click released over the row.
    static bool isClick(QMouseEvent* event, const QWidget* row);

private:
    bool m_hovered = false;
    bool m_current = false;
    bool m_ringed = false;
};

// A row of a list whose selection is a title: `tag` is what choosing it selects.
class SelectableRow : public HoverRow {
    Q_OBJECT
public:
    SelectableRow(const QString& tag, QWidget* label, QWidget* parent = nullptr);
    const QString& tag() const { return m_tag; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void activate() override { Q_EMIT chosen(m_tag); }
    bool choosesOnMove() const override { return true; }

Q_SIGNALS:
    void chosen(const QString& tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void colourLabels();

    QString m_tag;
    bool m_selected = false;
};

// A row that runs `action` with the surface's navigation host when clicked.
class LinkRow : public HoverRow {
    Q_OBJECT
public:
    using Action = std::function<void(SettingsNavigationHost& host)>;
    LinkRow(QWidget* label, Action action, bool chevron, QWidget* parent = nullptr);
    // Runs the action as a click does.
    void activate() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Action m_action;
};

// A small "chevron.right", fainter than the secondary text.
QWidget* chevron(QWidget* parent = nullptr);

// A section of a list: an optional header, the body, an optional footer in secondary text.
QWidget* sectionView(QWidget* header, QWidget* body, const std::optional<QString>& footer);

// Rows in a scrolling column; the content is replaced whole. The rows are one Tab stop, as a list view
// is: the arrow keys, Home and End move among them (a pane of the sidebar is chosen as the keys reach it)
// and Enter or Space opens the current one. In a search field above the rows, the down arrow goes to
// the rows and Enter opens the current (or first) result.
class ListView : public QWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    // Takes `content` (none leaves the list empty); the old content is released.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Widgets shown above the rows, such as a search field.
    void addHeader(QWidget* header);
    // Fills the list and draws a hairline along its trailing edge.
    void setBackdrop(const QColor& fill, const QColor& edge);
    QColor backdrop() const { return m_fill; }

    // The rows the keys move among, top to bottom.
    QList<HoverRow*> rows() const;
    HoverRow* currentRow() const { return m_current; }
    void setCurrentRow(HoverRow* row);
    // The Tab stop of the rows.
    QWidget* rowsFocusWidget() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Rows;
    friend class Rows;
    // Moves the current row by `step` rows (clamped), or to the first or last; false when there is none.
    bool moveCurrent(int step);
    // The row the keys start from: the selected pane, else the first row.
    HoverRow* firstRow() const;
    void activateCurrent();
    void showCurrent();

    QColor m_fill;
    QColor m_edge;
    QVBoxLayout* m_headers;
    Rows* m_scroll;
    QWidget* m_content = nullptr;
    QPointer<HoverRow> m_current;
};

// A stack of pages with a title bar and a back button. Pages pushed for the navigation path are kept in
// step with it; pages pushed by links sit on top of them.
class NavigationStack : public QWidget {
    Q_OBJECT
public:
    using Destination = std::function<QWidget*(const SettingsGroupConfiguration& configuration)>;

    explicit NavigationStack(QWidget* parent = nullptr);

    // Replaces the root page; pages on top stay.
    void setRoot(const QString& title, QWidget* page);
    QWidget* root() const;
    void setDestination(Destination destination) { m_destination = std::move(destination); }
    void setPathBinding(Binding<NavigationPath> path) { m_path = std::move(path); }
    // Pushes and pops pages of the path until they match `path`.
    void syncPath(const NavigationPath& path);
    void pushPage(const QString& title, QWidget* page);
    // Pushes the page of a group a link opened; the group is what `linkGroup` answers while it is on top.
    void pushGroupPage(const SettingsGroupConfiguration& group, QWidget* page);
    // The group of the top page when a link pushed it for a group; none otherwise.
    std::optional<SettingsGroupConfiguration> linkGroup() const;
    // Drops the pages links pushed.
    void popLinkPages();
    // Whether the top page is one a link pushed.
    bool showsLinkPage() const { return m_pages.size() > 1 && !m_pages.back().value; }
    // The top page goes: a path page through the binding, a link page at once.
    void back();

    int depth() const { return int(m_pages.size()) - 1; }
    QWidget* currentPage() const;
    QString currentTitle() const;
    QToolButton* backButton() const { return m_backButton; }

Q_SIGNALS:
    // Another page came on top, or the top page went.
    void topChanged();

private:
    struct Page {
        QString title;
        QWidget* widget;
        std::optional<SettingsGroupConfiguration> value; // a page of the navigation path
        std::optional<SettingsGroupConfiguration> group = std::nullopt; // a link's page of a group
    };
    void push(Page page);
    void popTop();
    void showTop();

    QToolButton* m_backButton;
    QLabel* m_title;
    QStackedWidget* m_stack;
    std::vector<Page> m_pages;
    Destination m_destination;
    Binding<NavigationPath> m_path;
};

// What a search that found nothing shows.
QWidget* noResultsView(const QString& searchText);

} // namespace settings
