// A y-domain: the analog series drawn against one vertical axis, their range in counts, the
// transform to pixels (set by the graph at each paint) and the rule by which the range follows the
// data in the view.
#pragma once

#include <QList>

class Axis;
class Series;

class YDomain {
public:
    enum Mode { Plain = 0, Decade = 1, Fixed = 2 };

    YDomain();
    virtual ~YDomain();

    // Sets the range from the data range of the view. Plain: the data range, widened to at least
    // twice the minimum half-range around its centre, plus 2% (margin), shown as is. Decade: the
    // same, with the bounds in physical units rounded out to the decade of the larger bound.
    // Fixed: unchanged. Reads the first series' scale: a caller on another thread than the
    // container's owner holds that container in a SeriesRead that found it valid (ScaleToView does).
    virtual void Autoscale(int dataMin, int dataMax, bool margin);
    // Autoscale over the visible series' samples start..end; with no such sample (no visible series,
    // none valid, or the view beside the data), or with the first series' container not valid (its
    // scale is the domain's), the range stays. A right axis shows itself exactly while one of its
    // series is visible.
    void ScaleToView(int start, int end);
    void SetAxis(Axis* axis);
    void SetMinimumHalfRange(int counts);
    void SetRange(int min, int max);
    void SetAxisRange(float min, float max);

    // Pixel row (relative to the plot's top) of count v under the transform of the last paint.
    int Y(int v) const;
    // Sets the transform for a plot of `height` pixels.
    void SetTransform(int height);

    QList<Series*> m_series;  // not owned
    Axis* m_axis = nullptr;   // not owned
    float m_offset = 0.0f;
    int m_minimumHalfRange = 5;  // counts
    float m_pixelsPerUnit = 1.0f;
    int m_rangeMinimum = 0;
    int m_rangeMaximum = 10;
    int m_mode = Fixed;
    bool m_zeroClamp = false;  // a range reaching below 0 is shifted up to start at 0
    // The summary rule of the main program's summary graph (off by default): the margin is applied
    // to the data bounds first, then the minimum half-range; no zero clamp.
    bool m_summaryRule = false;
    bool m_nonNegative = false;  // within the summary rule: the range starts at 0 or above
};

// The capture and selection graphs' domains: they also switch the axis between "mA" and "uA" by the
// largest value of the data in the view.
class CaptureGraphYDomain : public YDomain {
public:
    void Autoscale(int dataMin, int dataMax, bool margin) override;
};

class SelectionGraphYDomain : public YDomain {
public:
    void Autoscale(int dataMin, int dataMax, bool margin) override;
};
