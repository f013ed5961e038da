/*
 * Wraps Qt widgets as the scroll bar, progress bar, gauge and status bar. TScrollBar lets the
 * QScrollBar hold the value and mirrors it into m_position, reporting OnChange only when that
 * value really moves. TProgressBar and TGauge keep their own range and position, and repaint
 * whenever one of them is set. The status bar draws its panels through StatusWidget, which asks
 * TStatusBar::PanelRect for each box. While AutoHint is on, the status bar registers itself with
 * its parent form as the hint bar, and it unregisters on reparenting and on destruction.
 */
#include "vcl/bars.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>

#include <algorithm>

#include "look.h"

namespace vcl {
namespace {

class StatusWidget : public QWidget {
public:
    explicit StatusWidget(TStatusBar* bar) : m_bar(bar) {}

protected:
    // Fills the whole bar with its colour first. Then it draws each panel as a sunken edge, with
    // its text elided on the right to fit between a 4-pixel left inset and a 3-pixel right inset.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ToQColor(m_bar->Color()));
        for (int i = 0; i < m_bar->Panels->Count(); ++i) {
            const TRect r = m_bar->PanelRect(i);
            const QRect box(r.Left, r.Top, r.Width(), r.Height());
            // A panel with no width is skipped. This happens for a middle panel whose Width is 0,
            // and for the last panel when the panels before it already reach past the bar's width.
            if (box.width() <= 0)
                continue;
            DrawEdge(p, box.adjusted(0, 0, -1, -1), true);
            p.setPen(Qt::black);
            const QRect text = box.adjusted(4, 1, -3, -1);
            p.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fontMetrics().elidedText(m_bar->Panels->Items(i)->Text(), Qt::ElideRight, text.width()));
        }
    }

private:
    TStatusBar* m_bar;
};

}  // namespace

// ---- Bars -----------------------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner), m_bar(new QScrollBar(Qt::Horizontal)) {
    m_bar->setSingleStep(1);
    m_bar->setPageStep(1);
    SetPeer(m_bar, 121, 17);
    Apply();
    // valueChanged also fires when SetPosition or a narrowed range moves the value. Comparing
    // against m_position makes OnChange fire once for each real move. A value equal to the current
    // one reports nothing.
    QObject::connect(m_bar, &QScrollBar::valueChanged, m_bar, [this](int value) {
        if (value == m_position)
            return;
        m_position = value;
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
}

void TScrollBar::SetMin(int min) {
    // Each bound is checked against the other. To go from 0..5 to 10..20, call SetMax(20) before
    // SetMin(10); the reverse order raises EInvalidOperation.
    if (min > m_max)
        throw EInvalidOperation(QStringLiteral("Scroll bar property out of range"));
    m_min = min;
    Apply();
}

void TScrollBar::SetMax(int max) {
    if (max < m_min)
        throw EInvalidOperation(QStringLiteral("Scroll bar property out of range"));
    m_max = max;
    Apply();
}

void TScrollBar::SetPosition(int position) {
    // The range kept by SetMin and SetMax always has min <= max, so clamp is valid. The clamped
    // value reaches m_position and OnChange only through the valueChanged handler.
    m_bar->setValue(std::clamp(position, m_min, m_max));
}

void TScrollBar::Apply() {
    // A range that cuts the position moves it, which the valueChanged handler reports.
    m_bar->setRange(m_min, m_max);
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner), m_bar(new QProgressBar) {
    m_bar->setTextVisible(false);
    SetPeer(m_bar, 150, 17);
    Apply();
}

void TProgressBar::SetMin(int min) {
    m_min = min;
    Apply();
}

void TProgressBar::SetMax(int max) {
    m_max = max;
    Apply();
}

void TProgressBar::SetPosition(int position) {
    // The bounds are not checked against each other, so a max below min counts as min. With min 10
    // and max 5, the range is 10..10 and any position becomes 10.
    m_position = std::clamp(position, m_min, std::max(m_min, m_max));
    Apply();
}

// Clamps only the shown value; m_position is left as stored. A position of 50 with SetMax(30)
// shows 30, and a later SetMax(100) shows 50 again.
void TProgressBar::Apply() {
    m_bar->setRange(m_min, std::max(m_min, m_max));
    m_bar->setValue(std::clamp(m_position, m_min, std::max(m_min, m_max)));
}

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner) {}

int TGauge::PercentDone() const {
    // Uses 64-bit arithmetic, so neither the span nor the product by 100 overflows int. The span
    // check returns first, so the clamp below always sees min < max. For example, 0..200 with
    // progress 50 gives 50*100/200 = 25.
    const long long span = (long long)m_maxValue - m_minValue;
    if (span <= 0)
        return 0;
    return int(((long long)std::clamp(m_progress, m_minValue, m_maxValue) - m_minValue) * 100 / span);
}

void TGauge::SetProgress(int progress) {
    m_progress = progress;
    Invalidate();
}

void TGauge::SetMinValue(int value) {
    m_minValue = value;
    Invalidate();
}

void TGauge::SetMaxValue(int value) {
    m_maxValue = value;
    Invalidate();
}

void TGauge::SetForeColor(TColor color) {
    m_foreColor = color;
    Invalidate();
}

void TGauge::Paint() {
    const int w = Width();
    const int h = Height();
    Canvas->Brush->SetStyle(bsSolid);
    Canvas->Brush->SetColor(clWhite);
    Canvas->FillRect(TRect(0, 0, w, h));
    Canvas->Brush->SetColor(m_foreColor);
    // The bar fills from x = 1 to 1 + (w-2)*percent/100. With w = 102 at 25%, it ends at 26. The
    // black frame is drawn after the fill so that the fill cannot cover it.
    Canvas->FillRect(TRect(1, 1, 1 + (w - 2) * PercentDone() / 100, h - 1));
    Canvas->Brush->SetColor(clBlack);
    Canvas->FrameRect(TRect(0, 0, w, h));
    const QString text = QStringLiteral("%1%").arg(PercentDone());
    Canvas->Brush->SetStyle(bsClear);
    Canvas->Font->SetColor(clGray);
    Canvas->TextOut((w - Canvas->TextWidth(text)) / 2, (h - Canvas->TextHeight(text)) / 2, text);
}

// ---- TStatusBar -----------------------------------------------------------------------------

void TStatusPanel::SetText(const QString& text) {
    // An unchanged text does not repaint the bar.
    if (text == m_text)
        return;
    m_text = text;
    m_bar->Invalidate();
}

void TStatusPanel::SetWidth(int width) {
    if (width == m_width)
        return;
    m_width = width;
    m_bar->Invalidate();
}

TStatusPanel* TStatusPanels::Add() {
    // The list owns the panels through unique_ptr, so a returned panel stays at its address when
    // more panels are added.
    m_panels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(m_bar)));
    m_bar->Invalidate();
    return m_panels.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_panels[size_t(index)].get();
}

TStatusBar::TStatusBar(TComponent* owner)
    : TWinControl(owner), Panels(new TStatusPanels(this)), Canvas(new TCanvas) {
    SetPeer(new StatusWidget(this), 185, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() {
    // Unregisters from the form before the panels and canvas go, so the form does not keep this
    // bar as its hint bar.
    if (TForm* form = ParentForm())
        if (form->HintBar() == this)
            form->SetHintBar(nullptr);
    delete Panels;
    delete Canvas;
}

void TStatusBar::SetAutoHint(bool autoHint) {
    m_autoHint = autoHint;
    UpdateHintBar();
}

void TStatusBar::SetParent(TWinControl* parent) {
    // Leaves the old form's hint-bar slot before reparenting; UpdateHintBar then registers with
    // the new form if AutoHint is on.
    if (TForm* form = ParentForm())
        if (form->HintBar() == this)
            form->SetHintBar(nullptr);
    TWinControl::SetParent(parent);
    UpdateHintBar();
}

void TStatusBar::UpdateHintBar() {
    TForm* form = ParentForm();
    if (!form)
        return;
    if (m_autoHint)
        form->SetHintBar(this);
    else if (form->HintBar() == this)
        form->SetHintBar(nullptr);
}

void TStatusBar::ShowHintText(const QString& text) {
    // Hints always go to the first panel; with no panels they are dropped.
    if (Panels->Count() > 0)
        Panels->Items(0)->SetText(text);
}

TRect TStatusBar::PanelRect(int index) const {
    // Each panel starts where the widths of the earlier panels end, and the last panel stretches
    // to the bar's right edge. With widths 50 and 80 before it on a 300-wide bar, the third panel
    // spans 130..300. An index past the last panel raises EListError from Items.
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += Panels->Items(i)->Width();
    const bool last = index == Panels->Count() - 1;
    const int right = last ? std::max(Width(), x) : x + Panels->Items(index)->Width();
    return TRect(x, 2, right, std::max(Height(), 2));
}

void TStatusBar::ApplyFont() {
    TWinControl::ApplyFont();
    // Keeps the canvas font equal to the control font after each font change.
    Canvas->Font->Assign(*Font);
}

}  // namespace vcl
