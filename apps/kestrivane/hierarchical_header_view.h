// A table header of several levels: a cell of an upper level spans the sections of every column
// beneath it (the Events page's summary table draws "Time Between" over its "Min", "Avg" and "Max").
//
// The levels come from a second item model, the header model, which the table's model hands out as
// a QObject pointer in its data at Qt::UserRole (horizontal header) or Qt::UserRole + 1 (vertical
// header), asked for with an empty index when the model is set. Its tree: the top-level items are
// row 0 of the root, columns 0 to columnCount - 1; an item's children are its own row 0, columns 0
// to its columnCount - 1; an item without children is a leaf. Leaves counted depth-first from the
// left are the sections: leaf 0 is section 0. A header item's display text is the cell's text; its
// Qt::SizeHintRole a least size, Qt::FontRole its font, Qt::BackgroundRole and Qt::ForegroundRole
// its button colours, and any value at Qt::UserRole turns its text to read upwards.
//
// Without a header model, and for sections beyond the last leaf, it is a plain QHeaderView. The
// trees it serves are small: leaves and sizes are found again for every paint and size query.
#pragma once

#include <QHeaderView>
#include <QModelIndex>
#include <QPointer>
#include <QStyleOptionHeader>
#include <QVector>

namespace kestrivane {

class HierarchicalHeaderView : public QHeaderView {
    Q_OBJECT

public:
    HierarchicalHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Null without one.
    QAbstractItemModel* HeaderModel() const { return m_headerModel; }

    // The header item of section s, or an invalid index.
    QModelIndex LeafOfSection(int section) const;
    // The size a cell of the header item needs under the section's style option.
    QSize CellSize(const QModelIndex& item, const QStyleOptionHeader& option) const;

public slots:
    // Repaints the spanning cells left of a resized section with their new width.
    void on_sectionResized(int logicalIndex);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    QStyleOptionHeader SectionOption(int section) const;
    // The leaves below an item, left to right (empty for a leaf).
    QVector<QModelIndex> Leaves(const QModelIndex& item) const;
    void AddLeaves(const QModelIndex& item, QVector<QModelIndex>& leaves) const;
    // The item and its ancestors, the top-level item first.
    QVector<QModelIndex> Chain(const QModelIndex& item) const;
    QModelIndex Root(const QModelIndex& item) const;
    // Extent along the header (width of a horizontal one) and start of a cell over section s.
    int CellExtent(const QModelIndex& item, const QModelIndex& leaf, int section) const;
    int CellStart(const QModelIndex& item, const QModelIndex& leaf, int section, int sectionStart) const;

    QPointer<QAbstractItemModel> m_headerModel;
};

}  // namespace kestrivane
