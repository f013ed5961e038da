// The standard controls, menus and the status bar.
//
// Change events, where the programs depend on their source:
// - TCheckBox OnClick: user toggles and code changes of Checked.
// - TComboBox OnChange: only the user (picking an item, typing); never code (ItemIndex, Text,
//   Items). An ItemIndex outside the list selects nothing; Items->Clear() also empties the text.
// - TEdit OnChange: user and code changes of the text. MaxLength limits typing only.
// - TScrollBar OnChange: every change of Position, code and clamps included.
// - TMenuItem: only OnClick changes Checked (a click does not toggle it).
// - TButton: a click copies ModalResult to the form, then runs OnClick.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "vcl/forms.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QScrollBar;
class QTabBar;

namespace vcl {

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // On (the default): the label takes the size of its text (a trailing line break adds a line).
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);

protected:
    void ApplyFont() override;
    void ApplyColor() override;

private:
    void Fit();
    QLabel* m_label;
    QString m_caption;
    bool m_autoSize = true;
    TAlignment m_alignment = taLeftJustify;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool isCancel) { m_cancel = isCancel; }
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    // ModalResult to the form, then OnClick.
    void Click();

protected:
    bool ClicksFromPeer() const override { return true; }

private:
    QString m_caption;
    bool m_default = false;
    bool m_cancel = false;
    TModalResult m_modalResult = mrNone;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    QString Caption() const;
    void SetCaption(const QString& caption);
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    bool ClicksFromPeer() const override { return true; }
};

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

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    QString Text() const;
    virtual void SetText(const QString& text);
    // 0: no limit. Limits what the user types; code may set any text.
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length) { m_maxLength = length; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TNotifyEvent OnChange;

    QLineEdit* LineEdit() const { return m_edit; }

protected:
    void ApplyColor() override;
    // What the user may type: no more than MaxLength characters (unless code put more there).
    virtual bool AcceptsTyped(const QString& proposed) const;
    QLineEdit* m_edit;

private:
    int m_maxLength = 0;
    int m_acceptedLength = 0;  // the text's length before the change being checked
    TAlignment m_alignment = taLeftJustify;
};

// The one mask the programs use, "!099.099.099.099;1; " (an IPv4 address): digits where the mask
// has 0 or 9, all optional, blanks shown as blanks. Text() is the text as shown, 15 characters
// with the dots and the blanks.
class TMaskEdit : public TEdit {
public:
    explicit TMaskEdit(TComponent* owner);
    QString EditMask() const { return m_editMask; }
    void SetEditMask(const QString& mask);
    QString Text() const;

private:
    QString m_editMask;
};

// Lines longer than the memo is wide wrap at word boundaries on the screen (the original's
// WordWrap, on by default); Lines keeps them as they were added.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    TStrings* const Lines;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);

protected:
    void ApplyColor() override;

private:
    QPlainTextEdit* m_memo;
    TAlignment m_alignment = taLeftJustify;
    TBorderStyle m_borderStyle = bsSingle;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut bevel);
    // Inset by the bevel.
    TRect ClientRect() const override;

protected:
    void ApplyColor() override;

private:
    QString m_caption;
    TBevelCut m_bevelOuter = bvRaised;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    QString Caption() const;
    void SetCaption(const QString& caption);
    // Below the caption, inset by the frame.
    TRect ClientRect() const override;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// Lines and frames; the mouse passes through, and windowed siblings lie above it.
class TBevel : public TControl {
public:
    explicit TBevel(TComponent* owner);
    TBevelShape Shape() const { return m_shape; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return m_style; }
    void SetStyle(TBevelStyle style);

private:
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;
};

class TRadioGroup : public TGroupBox {
public:
    explicit TRadioGroup(TComponent* owner);
    ~TRadioGroup() override;
    TStrings* const Items;
    // -1: none.
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int index);

protected:
    void BoundsChanged(bool sizeChanged) override;

private:
    void Rebuild();
    void Arrange();
    int m_itemIndex = -1;
    std::vector<QWidget*> m_buttons;
};

// A picture shown at its size or stretched to the control.
class TPicture {
public:
    explicit TPicture(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}
    // Any picture Qt reads, also a resource (":/images/...").
    void LoadFromFile(const QString& fileName);
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
    std::function<void()> m_onChange;
};

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    TPicture* const Picture;
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool stretch);

private:
    void Show();
    QLabel* m_label;
    bool m_stretch = false;
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TPageControl* PageControl() const { return m_pageControl; }
    // Placing a sheet in a page control adds it as its last page.
    void SetParent(TWinControl* parent) override;
    int PageIndex() const;

private:
    friend class TPageControl;
    TPageControl* m_pageControl = nullptr;
    QString m_caption;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    int PageCount() const { return int(m_pages.size()); }
    TTabSheet* Pages(int index) const { return m_pages.at(size_t(index)); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    bool MultiLine() const { return m_multiLine; }
    void SetMultiLine(bool multiLine) { m_multiLine = multiLine; }
    TNotifyEvent OnChange;

    QTabBar* TabBar() const { return m_tabBar; }
    // The page area, in the page control's coordinates.
    TRect PageRect() const;

protected:
    void BoundsChanged(bool sizeChanged) override;

private:
    friend class TTabSheet;
    void AddPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void LayOutPages();
    void ShowActive();

    QTabBar* m_tabBar;
    std::vector<TTabSheet*> m_pages;
    bool m_multiLine = false;
    int m_active = -1;
};

// A horizontal scroll bar. Position stays within [Min, Max], also when Max drops below it.
class TScrollBar : public TWinControl {
public:
    explicit TScrollBar(TComponent* owner);
    int Min() const { return m_min; }
    void SetMin(int min);
    int Max() const { return m_max; }
    void SetMax(int max);
    int Position() const { return m_position; }
    void SetPosition(int position);
    TNotifyEvent OnChange;

private:
    void Apply();
    QScrollBar* m_bar;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    int Min() const { return m_min; }
    void SetMin(int min);
    int Max() const { return m_max; }
    void SetMax(int max);
    int Position() const { return m_position; }
    void SetPosition(int position);

private:
    void Apply();
    QProgressBar* m_bar;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};

// The sample gauge: a bar in ForeColor on white with "n%" in its middle.
class TGauge : public TGraphicControl {
public:
    explicit TGauge(TComponent* owner);
    int Progress() const { return m_progress; }
    void SetProgress(int progress);
    int MinValue() const { return m_minValue; }
    void SetMinValue(int value);
    int MaxValue() const { return m_maxValue; }
    void SetMaxValue(int value);
    TColor ForeColor() const { return m_foreColor; }
    void SetForeColor(TColor color);
    int PercentDone() const;

protected:
    void Paint() override;

private:
    int m_progress = 0;
    int m_minValue = 0;
    int m_maxValue = 100;
    TColor m_foreColor = clBlack;
};

class TStatusPanel {
public:
    QString Text() const { return m_text; }
    void SetText(const QString& text);
    int Width() const { return m_width; }
    void SetWidth(int width);

private:
    friend class TStatusPanels;
    explicit TStatusPanel(class TStatusBar* bar) : m_bar(bar) {}
    TStatusBar* m_bar;
    QString m_text;
    int m_width = 50;
};

class TStatusPanels {
public:
    explicit TStatusPanels(TStatusBar* bar) : m_bar(bar) {}
    TStatusPanel* Add();
    int Count() const { return int(m_panels.size()); }
    TStatusPanel* Items(int index) const;

private:
    TStatusBar* m_bar;
    std::vector<std::unique_ptr<TStatusPanel>> m_panels;
};

// Panels at their widths, the last one to the right end; aligned to the bottom by default.
// With AutoHint, the form's hints go to panel 0.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;
    TStatusPanels* const Panels;
    bool AutoHint() const { return m_autoHint; }
    void SetAutoHint(bool autoHint);
    // For measuring text in the bar's font.
    TCanvas* const Canvas;
    void SetParent(TWinControl* parent) override;

    // The layer's plumbing.
    void ShowHintText(const QString& text);
    TRect PanelRect(int index) const;

protected:
    void ApplyFont() override;

private:
    void UpdateHintBar();
    bool m_autoHint = false;
};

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

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // The top-level items (the menu bar's).
    TMenuItem* const Items;
    QMenuBar* MenuBar() const { return m_menuBar; }

private:
    QMenuBar* m_menuBar;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    TMenuItem* const Items;
    // Shows the menu at a screen point (through the dialog hook) and clicks the chosen item.
    void Popup(int x, int y);
    QMenu* Menu() const;
    TNotifyEvent OnPopup;
};

}  // namespace vcl
