/*
 * Checks ui::FlowLayout using items of fixed size. Each case gives the item widths and the
 * available width, together with the rectangles placements() must return and the height
 * heightForWidth() must report. Items are 4 apart both along a row and between rows.
 */
#include "ui/FlowLayout.h"

#include <gtest/gtest.h>

#include <QWidgetItem>

namespace {

struct FlowCase {
    const char* name;
    std::vector<int> widths; // items 20 high, or 30 when the width is negative (its magnitude is the width)
    int width;
    QList<QRect> expected;
    int height;
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

// QSpacerItem reports itself as empty by default. This item overrides that and returns its fixed
// size as its hint, so the layout places it like a widget.
class FixedItem : public QSpacerItem {
public:
    explicit FixedItem(QSize size) : QSpacerItem(size.width(), size.height()), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    bool isEmpty() const override { return false; }

private:
    QSize m_size;
};

class FlowLayoutTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowLayoutTest, PlacesItemsInRowsThatWrap)
{
    const FlowCase& c = GetParam();
    ui::FlowLayout layout(nullptr, 4);
    for (int w : c.widths)
        layout.addItem(new FixedItem(w < 0 ? QSize(-w, 30) : QSize(w, 20)));
    EXPECT_EQ(layout.placements(c.width), c.expected);
    EXPECT_EQ(layout.heightForWidth(c.width), c.height);
}

// Wraps: 48 + 4 + 49 = 101 exceeds 100, so the second item starts a row at y 20 + 4 = 24, giving a
// height of 44. ExactFit: 48 + 4 + 48 = 100 still fits on one row. In TallItemSetsTheLineHeight
// the 30-high item puts the next row at 34, giving a height of 54.
INSTANTIATE_TEST_SUITE_P(
    Widths, FlowLayoutTest,
    ::testing::Values(
        FlowCase{"Empty", {}, 100, {}, 0},
        FlowCase{"OneLine", {30, 30, 30}, 100, {QRect(0, 0, 30, 20), QRect(34, 0, 30, 20), QRect(68, 0, 30, 20)}, 20},
        FlowCase{"ExactFit", {48, 48}, 100, {QRect(0, 0, 48, 20), QRect(52, 0, 48, 20)}, 20},
        FlowCase{"Wraps", {48, 49}, 100, {QRect(0, 0, 48, 20), QRect(0, 24, 49, 20)}, 44},
        FlowCase{"TallItemSetsTheLineHeight", {40, -40, 40}, 90,
                 {QRect(0, 0, 40, 20), QRect(44, 0, 40, 30), QRect(0, 34, 40, 20)}, 54},
        FlowCase{"WiderThanTheLineStaysOnItsOwn", {150, 20}, 100, {QRect(0, 0, 150, 20), QRect(0, 24, 20, 20)}, 44}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
