#pragma once

#include <QLayout>
#include <QList>

namespace ui {

// Places its items left to right in order, each at its own size, with a fixed spacing, and wraps
// onto a new line when the next item does not fit the width. Its height follows its width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    int spacing() const { return m_spacing; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Where each item goes within `width` (margins included), from the top left.
    QList<QRect> placements(int width) const;

private:
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace ui
