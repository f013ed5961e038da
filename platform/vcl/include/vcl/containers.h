// Controls that hold others or frame them: panels, group boxes, bevels, radio groups and page
// controls with their tab sheets.
#pragma once

#include <QString>
#include <vector>

#include "vcl/forms.h"

class QTabBar;
class QWidget;

namespace vcl {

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

}  // namespace vcl
