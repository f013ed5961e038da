/*
 * ComboItems and ListItems are TStrings adapters that read and change the Qt widget's own item
 * list, so TComboBox and TListBox hold no separate copy of their Items. Combo edits run with the
 * widget's signals blocked, and OnChange is connected only to a choice from the list or typing in
 * the edit. Out-of-range reads and inserts raise through RaiseIndex, while out-of-range deletes
 * are ignored.
 */
#include "vcl/lists.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "look.h"

namespace vcl {
namespace {

class ComboItems : public TStrings {
public:
    explicit ComboItems(QComboBox* combo) : m_combo(combo) {}
    int Count() const override { return m_combo->count(); }
    QString Strings(int index) const override {
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_combo->itemText(index);
    }
    void Insert(int index, const QString& text) override {
        if (index < 0 || index > Count())
            RaiseIndex(index);
        // Adding items selects nothing and leaves the edit text as it is.
        const QSignalBlocker block(m_combo);
        // The selection and edit text are saved because insertion can change them, and the
        // selected index is shifted past the new item. For example, with item 2 selected,
        // inserting at 1 gives 3 and inserting at 3 keeps 2. When nothing is selected, it stays
        // -1.
        const int selected = m_combo->currentIndex();
        const QString editText = m_combo->currentText();
        m_combo->insertItem(index, text);
        m_combo->setCurrentIndex(selected < 0 ? -1 : (selected >= index ? selected + 1 : selected));
        if (m_combo->isEditable())
            m_combo->setEditText(editText);
    }
    void Delete(int index) override {
        if (index < 0 || index >= Count())
            return;
        const QSignalBlocker block(m_combo);
        m_combo->removeItem(index);
    }
    void Clear() override {
        const QSignalBlocker block(m_combo);
        m_combo->clear();
        if (m_combo->isEditable())
            m_combo->clearEditText();
    }

private:
    QComboBox* m_combo;
};

class ListItems : public TStrings {
public:
    explicit ListItems(QListWidget* list) : m_list(list) {}
    int Count() const override { return m_list->count(); }
    QString Strings(int index) const override {
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_list->item(index)->text();
    }
    void Insert(int index, const QString& text) override {
        if (index < 0 || index > Count())
            RaiseIndex(index);
        m_list->insertItem(index, text);
    }
    void Delete(int index) override {
        if (index >= 0 && index < Count())
            delete m_list->takeItem(index);
    }
    void Clear() override { m_list->clear(); }

private:
    QListWidget* m_list;
};

}  // namespace

// ---- TComboBox, TListBox --------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), Items(new ComboItems(m_combo = new QComboBox)) {
    // NoInsert keeps typed text from being added to the items.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    InitColor(clWindow);
    SetPeer(m_combo, 145, 21);
    // QComboBox emits activated for the user's choices, not for SetItemIndex or SetText.
    QObject::connect(m_combo, QOverload<int>::of(&QComboBox::activated), m_combo, [this] {
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
    SetStyle(csDropDown);
}

TComboBox::~TComboBox() {
    delete Items;
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    m_style = style;
    const bool editable = style == csDropDown || style == csSimple;
    // This returns early only when editability is unchanged and a line edit already exists.
    // Otherwise setEditable runs, and any line edit it leaves gets no completer, is watched, and
    // reports typing through OnChange.
    if (editable == m_combo->isEditable() && m_combo->lineEdit())
        return;
    m_combo->setEditable(editable);
    if (QLineEdit* edit = m_combo->lineEdit()) {
        m_combo->setCompleter(nullptr);
        WatchWidget(edit);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this] {
            if (OnChange)
                Invoke(this, [this] { OnChange(this); });
        });
    }
}

int TComboBox::ItemIndex() const {
    const int index = m_combo->currentIndex();
    // In an editable combo whose edit text no longer matches the selected item's text, no item
    // counts as selected.
    if (index >= 0 && m_combo->isEditable() && m_combo->itemText(index) != m_combo->currentText())
        return -1;
    return index;
}

void TComboBox::SetItemIndex(int index) {
    const QSignalBlocker block(m_combo);
    // Out-of-range indexes clear the selection. Signals are blocked so OnChange does not fire.
    m_combo->setCurrentIndex(index >= 0 && index < m_combo->count() ? index : -1);
}

QString TComboBox::Text() const {
    return m_combo->currentText();
}

void TComboBox::SetText(const QString& text) {
    const QSignalBlocker block(m_combo);
    if (m_combo->isEditable())
        m_combo->setEditText(text);
    else
        m_combo->setCurrentIndex(m_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

TListBox::TListBox(TComponent* owner) : TWinControl(owner), Items(new ListItems(m_list = new QListWidget)) {
    InitColor(clWindow);
    SetPeer(m_list, 121, 97);
    WatchWidget(m_list->viewport());
}

TListBox::~TListBox() {
    delete Items;
}

int TListBox::ItemIndex() const {
    return m_list->currentRow();
}

void TListBox::SetItemIndex(int index) {
    m_list->setCurrentRow(index >= 0 && index < m_list->count() ? index : -1);
}

void TListBox::ApplyColor() {
    // Base is set on both the list and its viewport, without turning on background auto-fill.
    SetRole(m_list, QPalette::Base, Color(), false);
    SetRole(m_list->viewport(), QPalette::Base, Color(), false);
}

}  // namespace vcl
