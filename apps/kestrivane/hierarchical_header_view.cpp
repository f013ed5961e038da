/*
 * Draws a multi-level header by mapping each section to a leaf of the header model, then painting,
 * for that section, the whole chain of cells from the top-level item down to the leaf. Each upper
 * cell gets the combined extent of all sections under it and a start pulled back to its first
 * section. So every section beneath a spanning cell paints that same cell in the same place. Sizes
 * follow the same path: a section's depth is the sum of its chain's cell sizes. A resize repaints
 * the sections to its left in the same top-level group, so their spanning cells redraw.
 */
#include "hierarchical_header_view.h"

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>

namespace kestrivane {

HierarchicalHeaderView::HierarchicalHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    // sectionResized also passes the old and new sizes; only the section decides which cells to
    // repaint.
    connect(this, &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int, int) { on_sectionResized(logicalIndex); });
}

void HierarchicalHeaderView::setModel(QAbstractItemModel* model) {
    // Reset first, so a null model, or one without the header object, leaves a plain header. The
    // header model is taken before the base setModel, so sections set up from then on already map
    // to leaves.
    m_headerModel = nullptr;
    if (model) {
        const QVariant v =
            model->data(QModelIndex(), orientation() == Qt::Horizontal ? Qt::UserRole : Qt::UserRole + 1);
        if (v.isValid() && v.canConvert<QObject*>())
            m_headerModel = qobject_cast<QAbstractItemModel*>(v.value<QObject*>());
    }
    QHeaderView::setModel(model);
    if (!model)
        return;
    // Sections are set up at once over every column (or row). With none, nothing is initialised,
    // since count - 1 would be -1.
    const int count = orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
    if (count > 0)
        initializeSections(0, count - 1);
}

// --- The header model's tree -------------------------------------------------------------------

void HierarchicalHeaderView::AddLeaves(const QModelIndex& item, QVector<QModelIndex>& leaves) const {
    const QAbstractItemModel* m = m_headerModel;
    // An item has children only when it has a row 0 and at least one column; all its children sit
    // in that row.
    const int children = m->rowCount(item) > 0 ? m->columnCount(item) : 0;
    if (children == 0) {
        leaves.append(item);
        return;
    }
    // Depth-first, left to right. For A with children B (leaves x, y) and z, the order is x, y, z.
    for (int c = 0; c < children; ++c)
        AddLeaves(m->index(0, c, item), leaves);
}

QVector<QModelIndex> HierarchicalHeaderView::Leaves(const QModelIndex& item) const {
    QVector<QModelIndex> leaves;
    // Unlike AddLeaves, a leaf yields an empty list here, which CellExtent and CellStart read as a
    // cell of one section.
    if (!m_headerModel || !item.isValid())
        return leaves;
    const int children = m_headerModel->rowCount(item) > 0 ? m_headerModel->columnCount(item) : 0;
    for (int c = 0; c < children; ++c)
        AddLeaves(m_headerModel->index(0, c, item), leaves);
    return leaves;
}

QModelIndex HierarchicalHeaderView::LeafOfSection(int section) const {
    if (!m_headerModel || section < 0)
        return QModelIndex();
    const QAbstractItemModel* m = m_headerModel;
    const int top = m->rowCount() > 0 ? m->columnCount() : 0;
    int first = 0;  // the number of the first leaf under the current top-level item
    for (int c = 0; c < top; ++c) {
        const QModelIndex item = m->index(0, c);
        QVector<QModelIndex> leaves;
        // A top-level item without children adds itself as its single leaf.
        AddLeaves(item, leaves);
        // Example: top-level items of 3 leaves and 1 leaf. Section 2 is leaves[2] of the first,
        // section 3 is leaves[0] of the second, and section 4 lies past the last leaf and gives an
        // invalid index.
        if (section < first + leaves.size())
            return leaves[section - first];
        first += leaves.size();
    }
    return QModelIndex();
}

QVector<QModelIndex> HierarchicalHeaderView::Chain(const QModelIndex& item) const {
    QVector<QModelIndex> chain;
    for (QModelIndex i = item; i.isValid(); i = i.parent())
        chain.prepend(i);
    return chain;
}

QModelIndex HierarchicalHeaderView::Root(const QModelIndex& item) const {
    QModelIndex root = item;
    while (root.parent().isValid())
        root = root.parent();
    return root;
}

// --- Sizes -------------------------------------------------------------------------------------

QSize HierarchicalHeaderView::CellSize(const QModelIndex& item, const QStyleOptionHeader& option) const {
    const QVariant hintValue = item.data(Qt::SizeHintRole);
    const QSize hint = hintValue.isValid() ? hintValue.toSize() : QSize(-1, -1);
    QFont font = this->font();
    const QVariant fontValue = item.data(Qt::FontRole);
    if (fontValue.isValid() && fontValue.canConvert<QFont>())
        font = qvariant_cast<QFont>(fontValue);
    // Always measured in bold, whatever weight the item's font has.
    font.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    QSize text = fm.size(0, item.data(Qt::DisplayRole).toString());
    // A turned label needs its text height along the header and its text width across it, so the
    // text size is swapped.
    if (item.data(Qt::UserRole).isValid())
        text.transpose();
    const QSize style = this->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    // The style's size for an empty section already holds room for an empty string. Subtracting
    // that string's size and adding the real text's size keeps the margins once. The hint can only
    // enlarge the result.
    const QSize computed = style + text - fm.size(0, QString());
    return hint.expandedTo(computed);
}

int HierarchicalHeaderView::CellExtent(const QModelIndex& item, const QModelIndex& leaf, int section) const {
    const QVector<QModelIndex> leaves = Leaves(item);
    if (leaves.isEmpty())
        return sectionSize(section);
    // first is the section of the item's leftmost leaf. For a leaf at position 1 of three, in
    // section 5, sections 4 to 6 are summed.
    const int first = section - leaves.indexOf(leaf);
    int extent = 0;
    for (int s = first; s < first + leaves.size(); ++s)
        extent += sectionSize(s);
    return extent;
}

int HierarchicalHeaderView::CellStart(const QModelIndex& item, const QModelIndex& leaf, int section,
                                      int sectionStart) const {
    const QVector<QModelIndex> leaves = Leaves(item);
    int start = sectionStart;
    const int position = leaves.indexOf(leaf);
    // Steps back over the sections left of the leaf under the same item. For position 1 in section
    // 5 with sectionStart 200, start is 200 minus sectionSize(4). A leaf's own cell has an empty
    // list and position -1, so it keeps sectionStart.
    for (int s = section - position; s < section; ++s)
        start -= sectionSize(s);
    return start;
}

QSize HierarchicalHeaderView::sectionSizeFromContents(int logicalIndex) const {
    const QModelIndex leaf = LeafOfSection(logicalIndex);
    if (!leaf.isValid())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    const QStyleOptionHeader option = SectionOption(logicalIndex);
    QSize size = CellSize(leaf, option);
    // Only the depth grows: each ancestor adds its cell's height (horizontal) or width (vertical),
    // while the extent along the header stays the leaf's own.
    for (QModelIndex i = leaf.parent(); i.isValid(); i = i.parent()) {
        if (orientation() == Qt::Horizontal)
            size.rheight() += CellSize(i, option).height();
        else
            size.rwidth() += CellSize(i, option).width();
    }
    return size;
}

// --- Painting ----------------------------------------------------------------------------------

QStyleOptionHeader HierarchicalHeaderView::SectionOption(int section) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    if (window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    option.textAlignment = Qt::AlignCenter;
    option.iconAlignment = Qt::AlignVCenter;
    option.section = section;
    const int visual = visualIndex(section);
    const int last = count() - 1;
    // The position uses visual order, so moved sections still get the right end caps.
    if (count() == 1)
        option.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        option.position = QStyleOptionHeader::Beginning;
    else if (visual == last)
        option.position = QStyleOptionHeader::End;
    else
        option.position = QStyleOptionHeader::Middle;
    const QItemSelectionModel* selection = selectionModel();
    if (sectionsClickable() && highlightSections() && selection) {
        const bool horizontal = orientation() == Qt::Horizontal;
        auto intersects = [&](int s) {
            return horizontal ? selection->columnIntersectsSelection(s, rootIndex())
                              : selection->rowIntersectsSelection(s, rootIndex());
        };
        auto whole = [&](int s) {
            return horizontal ? selection->isColumnSelected(s, rootIndex())
                              : selection->isRowSelected(s, rootIndex());
        };
        if (intersects(section))
            option.state |= QStyle::State_On;
        if (whole(section))
            option.state |= QStyle::State_Sunken;
        // Neighbours are found by visual position, then mapped back to logical sections for the
        // selection model.
        const bool previous = visual > 0 && whole(logicalIndex(visual - 1));
        const bool next = visual < last && whole(logicalIndex(visual + 1));
        if (previous && next)
            option.selectedPosition = QStyleOptionHeader::NextAndPreviousAreSelected;
        else if (previous)
            option.selectedPosition = QStyleOptionHeader::PreviousIsSelected;
        else if (next)
            option.selectedPosition = QStyleOptionHeader::NextIsSelected;
        else
            option.selectedPosition = QStyleOptionHeader::NotAdjacent;
    }
    return option;
}

void HierarchicalHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // An invalid rect, or a section without a leaf, falls back to the base header's painting.
    const QModelIndex leaf = rect.isValid() ? LeafOfSection(logicalIndex) : QModelIndex();
    if (!leaf.isValid()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const bool horizontal = orientation() == Qt::Horizontal;
    const QPointF brushOrigin = painter->brushOrigin();
    const QVector<QModelIndex> chain = Chain(leaf);
    int along = horizontal ? rect.top() : rect.left();  // where the next cell begins across the header
    for (int i = 0; i < chain.size(); ++i) {
        const QModelIndex& item = chain[i];
        const bool isLeaf = i == chain.size() - 1;
        QStyleOptionHeader option = SectionOption(logicalIndex);
        // Only the leaf cell shows the section's selection, because a spanning cell also covers
        // other sections.
        if (!isLeaf)
            option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
        const QVariant foreground = item.data(Qt::ForegroundRole);
        if (foreground.canConvert<QBrush>())
            option.palette.setBrush(QPalette::ButtonText, qvariant_cast<QBrush>(foreground));
        const QVariant background = item.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>()) {
            option.palette.setBrush(QPalette::Button, qvariant_cast<QBrush>(background));
            option.palette.setBrush(QPalette::Window, qvariant_cast<QBrush>(background));
        }
        const QSize cell = CellSize(item, option);
        const int extent = CellExtent(item, leaf, logicalIndex);
        QRect cellRect;
        if (horizontal) {
            // Upper cells take the depth they need, and the leaf takes what is left up to the
            // section rect's far edge, so the levels fill the rect.
            const int height = isLeaf ? rect.bottom() + 1 - along : cell.height();
            cellRect = QRect(CellStart(item, leaf, logicalIndex, rect.left()), along, extent, height);
            along += height;
        } else {
            const int width = isLeaf ? rect.right() + 1 - along : cell.width();
            cellRect = QRect(along, CellStart(item, leaf, logicalIndex, rect.top()), width, extent);
            along += width;
        }
        option.rect = cellRect;
        option.text = item.data(Qt::DisplayRole).toString();
        painter->save();
        if (item.data(Qt::UserRole).isValid()) {
            // Drawn in two steps: the section background unturned in cellRect, then the label
            // alone in a rotated frame.
            style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
            // The label reads upwards: drawn turned by -90 degrees about the cell's centre.
            const QPointF centre = QRectF(cellRect).center();
            painter->translate(centre);
            painter->rotate(-90);
            QStyleOptionHeader label = option;
            // In the turned frame the cell's width and height swap, and the rectangle is centred
            // on the origin.
            label.rect =
                QRect(-cellRect.height() / 2, -cellRect.width() / 2, cellRect.height(), cellRect.width());
            style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
        } else {
            style()->drawControl(QStyle::CE_Header, &option, painter, this);
        }
        // Undoes the translation and rotation before the next level is drawn.
        painter->restore();
    }
    // The brush origin is put back to its value on entry.
    painter->setBrushOrigin(brushOrigin);
}

void HierarchicalHeaderView::on_sectionResized(int logicalIndex) {
    if (isSectionHidden(logicalIndex))
        return;
    const QModelIndex leaf = LeafOfSection(logicalIndex);
    if (!leaf.isValid())
        return;
    // Resizing a section moves the far edge of every spanning cell over it in its top-level group.
    // The sections before it in that group paint those same cells, so their areas are redrawn.
    QVector<QModelIndex> leaves = Leaves(Root(leaf));
    // A top-level leaf has no leaves below it. It stands alone at position 0, and the loop does
    // nothing.
    if (leaves.isEmpty())
        leaves.append(leaf);
    const int position = leaves.indexOf(leaf);
    QWidget* port = viewport();
    // Example: leaves at sections 4, 5 and 6, and section 6 is resized. The position is 2, so
    // sections 5 and 4 are repainted from their start to the far edge.
    for (int s = logicalIndex - 1; s >= logicalIndex - position; --s) {
        const int at = sectionViewportPosition(s);
        if (orientation() == Qt::Horizontal) {
            // In a right-to-left layout, later sections lie further left, so the area from the
            // viewport's left edge to this section's right edge is repainted.
            if (isRightToLeft())
                port->update(QRect(0, 0, at + sectionSize(s), port->height()));
            else
                port->update(QRect(at, 0, port->width() - at, port->height()));
        } else {
            port->update(QRect(0, at, port->width(), port->height() - at));
        }
    }
}

}  // namespace kestrivane
