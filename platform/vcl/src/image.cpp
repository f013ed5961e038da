/*
 * TPicture loads a QImage from a file, throws when the file can't be read and calls its change
 * callback on success. TImage's callback re-sets the QLabel pixmap, and toggling stretch does the
 * same.
 */
#include "vcl/image.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace vcl {

// ---- TImage ---------------------------------------------------------------------------------

void TPicture::LoadFromFile(const QString& fileName) {
    QImage image(fileName);
    if (image.isNull())
        throw Exception(QStringLiteral("Cannot open picture \"%1\"").arg(fileName));
    m_image = image;
    if (m_onChange)
        m_onChange();
}

TImage::TImage(TComponent* owner)
    : TControl(owner), Picture(new TPicture([this] { Show(); })), m_label(new QLabel) {
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetPeer(m_label, 105, 105);
}

TImage::~TImage() {
    // TImage owns its Picture.
    delete Picture;
}

void TImage::SetStretch(bool stretch) {
    m_stretch = stretch;
    Show();
}

void TImage::Show() {
    m_label->setScaledContents(m_stretch);
    m_label->setPixmap(QPixmap::fromImage(Picture->Image()));
}

}  // namespace vcl
