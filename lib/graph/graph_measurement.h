// The measurement panel under a graph: groups of named read-outs in one grid, one group per row.
#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

class QGridLayout;

// A name label ("Total:") and a value label ("0.00 uASec"). The labels become children of the panel
// when their group is added; until then the entry owns them.
struct MeasurementEntry {
    MeasurementEntry(const QString& name, const QString& value);
    ~MeasurementEntry();
    MeasurementEntry(const MeasurementEntry&) = delete;
    MeasurementEntry& operator=(const MeasurementEntry&) = delete;

    QPointer<QLabel> m_name;
    QPointer<QLabel> m_value;
};

// One row of the panel: a title (empty or bold rich text) and at most three entries. The owner
// embeds it.
struct MeasurementGroup {
    QLabel m_title;
    QList<MeasurementEntry*> m_entries;  // not owned
};

class GraphMeasurement : public QWidget {
    Q_OBJECT
public:
    explicit GraphMeasurement(QWidget* parent = nullptr);

    // Appends the entry while the group has fewer than three.
    void AddEntry(MeasurementGroup* group, MeasurementEntry* entry);
    // The title becomes bold rich text.
    void SetGroupTitle(MeasurementGroup* group, const QString& text);
    // Places the group in the next row: title in column 0, entry i's name in column 2i + 1 and its
    // value in 2i + 2, all aligned right; titles and names in the palette's Dark colour.
    void AddGroup(MeasurementGroup* group);

    QList<MeasurementGroup*> m_groups;  // not owned
    QGridLayout* m_grid;                // owned by the widget
};
