// Pictures and the image control.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

#include "vcl/forms.h"

class QLabel;

namespace vcl {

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

}  // namespace vcl
