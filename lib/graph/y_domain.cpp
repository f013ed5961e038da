#include "graph/y_domain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "graph/axis.h"
#include "graph/series.h"
#include "graph/series_data.h"

namespace {

// Truncates toward zero and saturates to the int range (NaN gives 0).
int SaturateInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return int(v);
}

int SaturateInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// 10 to the power of the integer part of log10(x), for x >= 1.
int64_t DecadeOf(int64_t x) {
    int64_t p = 1;
    while (p <= x / 10)
        p *= 10;
    return p;
}

void SwitchCurrentUnit(YDomain& domain, int dataMax) {
    if (domain.m_series.isEmpty() || !domain.m_axis || !domain.m_series.first()->m_data)
        return;
    const double s = domain.m_series.first()->m_data->GetScale();
    if (double(dataMax) * s > 2000) {
        domain.m_axis->m_title = QStringLiteral("mA");
        domain.m_axis->m_scale = 0.001f;
    } else {
        domain.m_axis->m_title = QStringLiteral("uA");
        domain.m_axis->m_scale = 1.0f;
    }
}

}  // namespace

YDomain::YDomain() = default;

YDomain::~YDomain() = default;

void YDomain::SetAxis(Axis* axis) {
    m_axis = axis;
}

void YDomain::SetMinimumHalfRange(int counts) {
    m_minimumHalfRange = counts;
}

void YDomain::SetRange(int min, int max) {
    m_rangeMinimum = min;
    m_rangeMaximum = max;
}

void YDomain::SetAxisRange(float min, float max) {
    if (!m_axis)
        return;
    m_axis->SetMinimum(min);
    m_axis->SetMaximum(max);
}

void YDomain::Autoscale(int dataMin, int dataMax, bool margin) {
    if (m_series.isEmpty() || !m_series.first()->m_data)
        return;
    const float s = float(m_series.first()->m_data->GetScale());
    if (m_mode == Fixed)
        return;

    const int64_t half = m_minimumHalfRange;
    auto widen = [margin](int64_t v, double below, double above) -> int64_t {
        return margin ? SaturateInt(double(v) * (v < 0 ? below : above)) : v;
    };
    int64_t rmin, rmax;
    if (m_summaryRule) {
        const int64_t lo = widen(dataMin, 1.02, 0.98), hi = widen(dataMax, 0.98, 1.02);
        if (m_nonNegative) {
            rmin = std::max<int64_t>(lo, 0);
            rmax = std::max<int64_t>(hi, half);
        } else {
            const int64_t centre = (lo + hi) / 2;
            rmin = std::min(lo, centre - half);
            rmax = std::max(hi, centre + half);
        }
    } else {
        const int64_t centre = (int64_t(dataMin) + dataMax) / 2;
        const int64_t lo = std::min<int64_t>(dataMin, centre - half);
        const int64_t hi = std::max<int64_t>(dataMax, centre + half);
        rmin = widen(SaturateInt(lo), 1.02, 0.98);
        rmax = widen(SaturateInt(hi), 0.98, 1.02);
        if (m_zeroClamp && rmin < 0) {
            rmax = rmax - rmin;
            rmin = 0;
        }
    }
    int rangeMin = SaturateInt(rmin), rangeMax = SaturateInt(rmax);

    if (m_mode == Decade) {
        const int64_t maxU = SaturateInt(double(float(rangeMax) * s));
        const int64_t minU = SaturateInt(double(float(rangeMin) * s));
        // With a zero or unusable scale, or both bounds zero, there is no decade: keep the range.
        if (!std::isfinite(s) || s == 0 || (maxU == 0 && minU == 0))
            return;
        const int64_t p = DecadeOf(maxU != 0 ? std::abs(maxU) : std::abs(minU));
        int64_t top = maxU, bottom = minU;
        if (top != 0 && top % p != 0)
            top = top > 0 ? (top / p + 1) * p : (top / p) * p;
        if (bottom % p != 0)
            bottom = bottom > 0 ? (bottom / p) * p : (bottom / p - 1) * p;
        top = SaturateInt(top);
        bottom = SaturateInt(bottom);
        rangeMax = SaturateInt(double(float(top) / s));
        rangeMin = SaturateInt(double(float(bottom) / s));
        if (m_summaryRule && dataMax > 0 && (top < 0 || rangeMax < 0))
            rangeMax = INT_MAX;
        if (m_axis) {
            m_axis->SetMaximum(float(top));
            m_axis->SetMinimum(float(bottom));
        }
    } else if (m_mode == Plain && m_axis) {
        m_axis->SetMaximum(float(rangeMax) * s);
        m_axis->SetMinimum(float(rangeMin) * s);
    }
    m_rangeMinimum = rangeMin;
    m_rangeMaximum = rangeMax;
}

void YDomain::ScaleToView(int start, int end) {
    int lo = INT_MAX, hi = INT_MIN;
    bool anyVisible = false, anyData = false;
    // Autoscale reads the first series' scale, which the owner rewrites with its samples: held
    // until then, and read only when found valid.
    const SeriesRead first(m_series.isEmpty() ? nullptr : m_series.first()->m_data);
    for (Series* series : m_series) {
        if (!series->m_visible)
            continue;
        anyVisible = true;
        // A container that is not valid may be being refilled by the capture thread; one found
        // valid is not refilled while it is held.
        const SeriesDataTemplate<int>* d = series->m_data;
        const SeriesRead read(d);
        if (!read.Valid() || !d->m_data || std::max(start, 0) > std::min(end, d->m_count - 1))
            continue;
        int a, b;
        d->GetMinMax(start, end, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        anyData = true;
    }
    // With no value in the view there is nothing to scale to: the range stays as it is, rather
    // than following the empty scan's bounds (the largest and smallest int). Without the first
    // series' scale (its container being refilled) there is nothing to scale with: the range and
    // the unit stay too.
    if (anyData && first.Valid())
        Autoscale(lo, lo == hi && hi < INT_MAX ? hi + 1 : hi, true);
    if (m_axis && m_axis->m_side == Qt::AlignRight)
        m_axis->m_shown = anyVisible;
}

void YDomain::SetTransform(int height) {
    int64_t span = int64_t(m_rangeMaximum) - m_rangeMinimum;
    if (span == 0)
        span = 1;  // a collapsed range would make the transform infinite
    m_pixelsPerUnit = -float(height) / float(span);
    m_offset = float(height) - float(m_rangeMinimum) * m_pixelsPerUnit;
}

int YDomain::Y(int v) const {
    const float y = float(v) * m_pixelsPerUnit + m_offset;
    // Far outside the widget a row only has to stay far outside; keep it in the int range.
    return int(std::clamp(y, -1.0e8f, 1.0e8f));
}

void CaptureGraphYDomain::Autoscale(int dataMin, int dataMax, bool margin) {
    YDomain::Autoscale(dataMin, dataMax, margin);
    SwitchCurrentUnit(*this, dataMax);
}

void SelectionGraphYDomain::Autoscale(int dataMin, int dataMax, bool margin) {
    YDomain::Autoscale(dataMin, dataMax, margin);
    SwitchCurrentUnit(*this, dataMax);
}
