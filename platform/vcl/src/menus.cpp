/*
 * Wraps each menu item in a QAction and builds menu bars and popup menus from trees of these
 * items. Each item stores its own pointer as a property on its action, so FromAction can map any
 * Qt action back to the item that made it. Add puts a child's action on the QMenuBar when the
 * parent is a main menu's root item, and on the parent's QMenu, made on first use, otherwise.
 * Triggering an action runs Click through Invoke, except while a popup is in progress: then
 * TPopupMenu::Popup clicks the item that the dialog hook returns, after running OnPopup. Hovering
 * an item shows its long hint on the hint bar of the form that owns the menu.
 */
#include "vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

#include "vcl/dialogs.h"

namespace vcl {
namespace {

// Popups in progress: the chosen item is clicked by TPopupMenu::Popup, not by the action.
int g_popupDepth = 0;

// Name of the QObject property under which every item's action carries the item's pointer;
// FromAction reads it back.
const char kItemProperty[] = "vclMenuItem";

}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(new QAction(nullptr)) {
    m_action->setProperty(kItemProperty, QVariant::fromValue<void*>(this));
    // By the time triggered fires, Qt has already flipped a checkable action's mark; putting
    // m_checked back keeps the mark equal to Checked until a handler calls SetChecked.
    QObject::connect(m_action, &QAction::triggered, m_action, [this] {
        if (m_action->isCheckable())
            m_action->setChecked(m_checked);  // only the handler changes Checked
        // Inside a popup the item is left to TPopupMenu::Popup, which clicks the chosen item
        // itself, so the click does not run twice.
        if (g_popupDepth > 0)
            return;
        Invoke(this, [this] { Click(); });
    });
    QObject::connect(m_action, &QAction::hovered, m_action, [this] {
        // The menu is the m_menu of the root item reached through the parents; the hint goes to
        // the hint bar of the form that owns that menu, and nowhere if the owner is no form.
        TComponent* menu = Menu();
        auto* form = dynamic_cast<TForm*>(menu ? menu->Owner() : nullptr);
        if (form && form->HintBar())
            form->HintBar()->ShowHintText(GetLongHint(m_hint));
    });
}

TMenuItem::~TMenuItem() {
    // Children lose their parent pointer so that their own destructors do not edit this item's
    // list; this item then takes itself out of its parent's list.
    for (TMenuItem* child : m_items)
        child->m_parent = nullptr;
    if (m_parent) {
        auto& siblings = m_parent->m_items;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete m_action;
    delete m_subMenu;
}

TMenuItem* TMenuItem::FromAction(const QAction* action) {
    if (!action)
        return nullptr;
    const QVariant value = action->property(kItemProperty);
    // Actions not made by a TMenuItem carry no such property and give nullptr.
    return value.isValid() ? static_cast<TMenuItem*>(value.value<void*>()) : nullptr;
}

void TMenuItem::SetCaption(const QString& caption) {
    m_caption = caption;
    // A separator is a line: the style would draw an action's text beside it.
    const bool separator = caption == QLatin1String("-");
    m_action->setSeparator(separator);
    m_action->setText(separator ? QString() : caption);
}

void TMenuItem::SetEnabled(bool enabled) {
    m_enabled = enabled;
    m_action->setEnabled(enabled);
}

void TMenuItem::SetVisible(bool visible) {
    m_visible = visible;
    m_action->setVisible(visible);
}

void TMenuItem::SetChecked(bool checked) {
    m_checked = checked;
    // Checking makes the action checkable, but unchecking never turns that off, so an item once
    // checked keeps a check box.
    if (checked)
        m_action->setCheckable(true);
    m_action->setChecked(checked);
}

QMenu* TMenuItem::SubMenu() {
    // The QMenu is made on the first call and attached to the action, so an item has a submenu
    // only after a child is added or a popup asks for its menu.
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        m_action->setMenu(m_subMenu);
    }
    return m_subMenu;
}

void TMenuItem::Add(TMenuItem* item) {
    item->m_parent = this;
    m_items.push_back(item);
    // Only children of a main menu's root item, which has no parent, go onto the menu bar; every
    // deeper child goes into its parent's submenu.
    if (auto* main = dynamic_cast<TMainMenu*>(m_menu); main && !m_parent)
        main->MenuBar()->addAction(item->m_action);
    else
        SubMenu()->addAction(item->m_action);
}

TComponent* TMenuItem::Menu() const {
    const TMenuItem* item = this;
    while (item->m_parent)
        item = item->m_parent;
    return item->m_menu;
}

void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TComponent* owner)
    : TComponent(owner), Items(new TMenuItem(nullptr)), m_menuBar(new QMenuBar) {
    Items->m_menu = this;
    // Keeps the bar inside the form's window instead of handing it to a platform-wide menu bar.
    m_menuBar->setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() {
    delete Items;
    delete m_menuBar;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), Items(new TMenuItem(nullptr)) {
    // The root item has no owner component and is deleted by this menu's destructor.
    Items->m_menu = this;
}

TPopupMenu::~TPopupMenu() {
    delete Items;
}

// A popup's QMenu is its root item's submenu, so the items added to Items are what it shows.
QMenu* TPopupMenu::Menu() const {
    return Items->SubMenu();
}

void TPopupMenu::Popup(int x, int y) {
    if (OnPopup)
        Invoke(this, [this] { OnPopup(this); });
    // The counter stays raised while the hook runs the popup, so triggered handlers return early;
    // afterwards the chosen item is clicked once, and only if it is enabled.
    ++g_popupDepth;
    TMenuItem* chosen = CurrentDialogHook()->Popup(this, TPoint(x, y));
    --g_popupDepth;
    if (chosen && chosen->Enabled())
        Invoke(chosen, [chosen] { chosen->Click(); });
}

}  // namespace vcl
