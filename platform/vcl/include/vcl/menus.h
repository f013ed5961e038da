// Main and popup menus and their items.
//
// - TMenuItem: only OnClick changes Checked (a click does not toggle it).
#pragma once

#include <QString>

#include <vector>

#include "vcl/forms.h"

class QAction;
class QMenu;
class QMenuBar;

namespace vcl {

// Menus. An item's Caption marks its access key with "&"; "-" makes a separator.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    void Add(TMenuItem* item);
    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(size_t(index)); }
    TMenuItem* Parent() const { return m_parent; }
    // Runs OnClick, as a click on the item does.
    void Click();
    TNotifyEvent OnClick;

    // The layer's plumbing.
    QAction* Action() const { return m_action; }
    QMenu* SubMenu();
    static TMenuItem* FromAction(const QAction* action);
    // The menu the item belongs to (main or popup), found through its parents.
    TComponent* Menu() const;

private:
    friend class TMainMenu;
    friend class TPopupMenu;
    QAction* m_action;
    QMenu* m_subMenu = nullptr;
    TMenuItem* m_parent = nullptr;
    TComponent* m_menu = nullptr;
    std::vector<TMenuItem*> m_items;
    QString m_caption;
    QString m_hint;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_checked = false;
};

// The bar a form shows above its client area (TForm::SetMenu).
class TMainMenu : public TComponent, public MenuBarSource {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // The top-level items (the menu bar's).
    TMenuItem* const Items;
    QMenuBar* MenuBar() const override { return m_menuBar; }

private:
    QMenuBar* m_menuBar;
};

// Opens on a right click on the controls that name it (TControl::SetPopupMenu).
class TPopupMenu : public TComponent, public PopupOpener {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    TMenuItem* const Items;
    // Shows the menu at a screen point (through the dialog hook) and clicks the chosen item.
    void Popup(int x, int y) override;
    QMenu* Menu() const;
    TNotifyEvent OnPopup;
};

}  // namespace vcl
