#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace onboarding {

class NiceButton;

// How the user found the application. The title is both what the tile shows and what is reported.
enum class DiscoverySource { search, ai, friendOrColleague, social, reddit, blog, other };

// Every answer in the order of the tiles.
const std::vector<DiscoverySource>& allDiscoverySources();
QString discoverySourceTitle(DiscoverySource source);
// The answer whose title is exactly `title` (case-sensitive); none for any other text.
std::optional<DiscoverySource> discoverySourceFromTitle(const QString& title);

// The answer chosen on the page so far.
struct DiscoveryChoice {
    std::optional<DiscoverySource> selected;
    QString otherText;

    // Chooses `source`; leaving "Other" for another answer discards the free answer.
    void select(DiscoverySource source);
    bool continueEnabled() const { return selected.has_value(); }
    bool showsFreeAnswer() const { return selected == DiscoverySource::other; }

    enum class Check { nothingSelected, ok, missingFreeAnswer };
    Check check() const;
    // The free answer trimmed of whitespace, for "Other"; none for the other answers.
    std::optional<QString> freeAnswer() const;
};

// Where the answer's tile sits: row and column of the two-column grid.
struct GridCell {
    int row;
    int column;
    bool operator==(const GridCell&) const = default;
};
GridCell discoveryTileCell(DiscoverySource source);

// Logs the answer and reports it once per user: the first report sets
// com_lumivo_appDiscoverySourceReported and sends "onboarding:discovery_source".
void trackDiscoverySource(DiscoverySource source, const std::optional<QString>& freeAnswer);

// What "Continue" does with the choice: checks it (an alert when "Other" has no text), reports it and
// answers whether the onboarding moves on.
bool continueWithChoice(const DiscoveryChoice& choice);

// How a tile's title fits its width: on one line at full size, else on two lines at full size, else on
// two lines shrunk down to 80 % (the second ending in "…" when even that is not enough).
struct TileTitle {
    QStringList lines;
    double scale = 1.0;
};
TileTitle discoveryTileTitle(const QString& title, const QFont& font, double width);

// One answer's tile: a mark, the title, and a rounded outline that turns blue when chosen.
class DiscoveryTile : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal selectAmount READ selectAmount WRITE setSelectAmount)
    Q_PROPERTY(qreal hoverAmount READ hoverAmount WRITE setHoverAmount)
    Q_PROPERTY(qreal symbolSwap READ symbolSwap WRITE setSymbolSwap)
    Q_PROPERTY(qreal symbolBounce READ symbolBounce WRITE setSymbolBounce)
public:
    DiscoveryTile(DiscoverySource source, QWidget* parent = nullptr);
    DiscoverySource source() const { return m_source; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A title that needs two lines makes the tile taller.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The title as drawn at the tile's width.
    TileTitle title() const;
    qreal selectAmount() const { return m_selectAmount; }
    void setSelectAmount(qreal amount);
    qreal hoverAmount() const { return m_hoverAmount; }
    void setHoverAmount(qreal amount);
    qreal symbolSwap() const { return m_swap; }
    void setSymbolSwap(qreal amount);
    qreal symbolBounce() const { return m_bounce; }
    void setSymbolBounce(qreal amount);
    // Whether the mark is still swapping or bouncing after the last change.
    bool symbolEffectRunning() const { return m_swap < 1 || m_bounce < 1; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room the title has in a tile of that width.
    double titleWidth(int tileWidth) const;

    DiscoverySource m_source;
    bool m_selected = false;
    qreal m_selectAmount = 0;
    qreal m_hoverAmount = 0;
    qreal m_swap = 1;
    qreal m_bounce = 1;
};

// The page asking how the user found the application. Emits `continued` once the answer was checked
// and reported; the onboarding then moves to its next step.
class DiscoveryPage : public QWidget {
    Q_OBJECT
public:
    explicit DiscoveryPage(QWidget* parent = nullptr);

    const DiscoveryChoice& choice() const { return m_choice; }
    void select(DiscoverySource source);
    void setFreeAnswer(const QString& text);
    // The page's own "Continue".
    void continueTapped();

    DiscoveryTile* tile(DiscoverySource source) const;
    NiceButton* continueButton() const { return m_continue; }
    // The free-answer field while "Other" is chosen; nullptr otherwise.
    QLineEdit* freeAnswerField() const { return m_field; }
    // The page scrolls when its column is taller than the room it is given.
    QScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void continued();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncToChoice();
    // Scrolls the free answer and "Continue" into view.
    void revealFreeAnswer();
    // While the free answer shows, the room above the tiles narrows so the column still fits the card.
    void setCompact(bool compact);

    DiscoveryChoice m_choice;
    QScrollArea* m_scroll = nullptr;
    std::vector<DiscoveryTile*> m_tiles;
    QVBoxLayout* m_page = nullptr;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_heroGap = nullptr;
    QSpacerItem* m_titleGap = nullptr;
    QSpacerItem* m_tilesGap = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_fieldHolder = nullptr;
    QLineEdit* m_field = nullptr;
    NiceButton* m_continue = nullptr;
    bool m_revealed = false;
};

// The discovery page as the onboarding window places it (a DiscoveryPage; connect to `continued`).
QWidget* makeDiscoveryPage(QWidget* parent);
// The same, running `continued` once the answer was checked and reported.
QWidget* makeDiscoveryPage(QWidget* parent, std::function<void()> continued);

} // namespace onboarding
