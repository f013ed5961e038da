/*
 * Lays out labelled read-outs under a graph in one grid, one group per row. A group's entries and
 * title are set before AddGroup, which places only the entries the group holds at that call and
 * takes its row from the number of groups already added.
 */
#include "graph/graph_measurement.h"

#include <QGridLayout>

MeasurementEntry::MeasurementEntry(const QString& name, const QString& value)
    : m_name(new QLabel(name)), m_value(new QLabel(value)) {}

MeasurementEntry::~MeasurementEntry() {
    // A label that has a parent was placed in the grid and is deleted with it; the QPointer is
    // null if the label is already gone.
    if (m_name && !m_name->parent())
        delete m_name;
    if (m_value && !m_value->parent())
        delete m_value;
}

GraphMeasurement::GraphMeasurement(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
    setStyleSheet(QStringLiteral("background: none"));
    m_grid->setAlignment(Qt::AlignRight);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(2);
    m_grid->setContentsMargins(10, 0, 10, 5);
}

void GraphMeasurement::AddEntry(MeasurementGroup* group, MeasurementEntry* entry) {
    // A fourth or later entry is dropped and stays with the caller.
    if (group->m_entries.size() < 3)
        group->m_entries.append(entry);
}

void GraphMeasurement::SetGroupTitle(MeasurementGroup* group, const QString& text) {
    group->m_title.setText(QStringLiteral("<b>") + text + QStringLiteral("</b>"));
}

void GraphMeasurement::AddGroup(MeasurementGroup* group) {
    QPalette dim = palette();
    dim.setColor(QPalette::All, QPalette::WindowText, palette().color(QPalette::Dark));
    group->m_title.setPalette(dim);
    const int row = m_groups.size();
    m_grid->addWidget(&group->m_title, row, 0, Qt::AlignRight);
    for (int i = 0; i < group->m_entries.size(); ++i) {
        MeasurementEntry* entry = group->m_entries[i];
        entry->m_name->setPalette(dim);
        m_grid->addWidget(entry->m_name, row, 2 * i + 1, Qt::AlignRight);
        m_grid->addWidget(entry->m_value, row, 2 * i + 2, Qt::AlignRight);
    }
    m_groups.append(group);
}
