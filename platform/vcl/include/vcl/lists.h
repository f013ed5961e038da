// Combo and list boxes.
//
// - TComboBox OnChange: only the user (picking an item, typing); never code (ItemIndex, Text,
//   Items). An ItemIndex outside the list selects nothing; Items->Clear() also empties the text.
#pragma once

#include <QString>

#include "vcl/forms.h"

class QComboBox;
class QListWidget;

namespace vcl {

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    ~TComboBox() override;
    TComboBoxStyle Style() const { return m_style; }
    // csDropDown and csSimple are editable; the others are lists to pick from.
    void SetStyle(TComboBoxStyle style);
    TStrings* const Items;
    // -1 when nothing is selected (also when the text typed matches no longer the selected item).
    int ItemIndex() const;
    void SetItemIndex(int index);
    QString Text() const;
    void SetText(const QString& text);
    TNotifyEvent OnChange;

    QComboBox* Combo() const { return m_combo; }

private:
    QComboBox* m_combo;
    TComboBoxStyle m_style = csDropDown;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* owner);
    ~TListBox() override;
    TStrings* const Items;
    int ItemIndex() const;
    void SetItemIndex(int index);

protected:
    void ApplyColor() override;

private:
    QListWidget* m_list;
};

}  // namespace vcl
