// Scroll and progress bars, the sample gauge and the status bar.
//
// - TScrollBar OnChange: every change of Position, code and clamps included.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "vcl/forms.h"

class QProgressBar;
class QScrollBar;

namespace vcl {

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
class TStatusBar : public TWinControl, public HintDisplay {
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
    void ShowHintText(const QString& text) override;
    TRect PanelRect(int index) const;

protected:
    void ApplyFont() override;

private:
    void UpdateHintBar();
    bool m_autoHint = false;
};

}  // namespace vcl
