/*
 * Draws with VCL-style color, font, canvas and bitmap types on top of Qt images. A TColor is
 * either a plain RGB value or a negative system color, which is mapped to a fixed RGB. A canvas
 * draws into a target QImage when one is set; otherwise it reads from a source callback. One-pixel
 * lines, fills, frames and single pixels are written straight into scan lines, while wide lines,
 * text and image copies go through QPainter. The pen position is shared by MoveTo, LineTo and
 * TextOut, and a TBitmap owns an RGB32 image that its canvas targets.
 */
#include "vcl/graphics.h"

#include <QBuffer>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/error.h"
#include "os/paths.h"

namespace vcl {
namespace {

// A dotted pen's pattern counts pixels from the start of each line: 3 pixels of ink, then 3 of
// gap.
constexpr int kDotOn = 3;
constexpr int kDotOff = 3;

// The font a canvas draws and measures its text with: GDI's text without antialiasing, whose
// glyphs are hinted to the pixel grid. Their advances are hinted too: with the font's unhinted
// advances a narrowed glyph stands apart from the next ("Tim e").
QFont CanvasFont(const TFont& font) {
    QFont qfont = font.ToQFont();
    qfont.setStyleStrategy(QFont::NoAntialias);
    qfont.setHintingPreference(QFont::PreferFullHinting);
    return qfont;
}

// Packs the color as opaque 0xAARRGGBB, the layout the scan-line writes expect, so RGB(0, 120,
// 215) becomes 0xFF0078D7.
uint32_t ToRgb32(TColor color) {
    const TColor c = ColorToRGB(color);
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
           uint32_t(GetBValue(c));
}

}  // namespace

// A non-negative value is a plain color, and its top byte is masked off. A negative value is a
// system color with a fixed RGB, and any unlisted one falls back to black.
TColor ColorToRGB(TColor color) {
    if (color >= 0)
        return color & 0xFFFFFF;
    // The cast lets the negative system-color constants be compared as unsigned case labels.
    switch (uint32_t(color)) {
        case uint32_t(clBtnFace):
        case uint32_t(clMenu):
            return RGB(240, 240, 240);
        case uint32_t(clWindow):
        case uint32_t(clHighlightText):
            return clWhite;
        case uint32_t(clWindowText):
        case uint32_t(clBtnText):
            return clBlack;
        case uint32_t(clHighlight):
            return RGB(0, 120, 215);
        case uint32_t(clBtnShadow):
            return RGB(160, 160, 160);
        default:
            return clBlack;
    }
}

QColor ToQColor(TColor color) {
    const TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}

TFont::TFont() = default;

void TFont::SetName(const QString& name) {
    m_name = name;
    Changed();
}

void TFont::SetHeight(int height) {
    m_height = height;
    Changed();
}

// Converts pixels to points at 96 dpi, rounded to the nearest point. A height of -15 gives (1080 +
// 48) / 96 = 11.
int TFont::Size() const {
    const int pixels = m_height < 0 ? -m_height : m_height;
    return (pixels * 72 + 48) / 96;
}

void TFont::SetSize(int points) {
    // Converts points to pixels with rounding and stores the result negative. Size 11 gives
    // -((1056 + 36) / 72) = -15, so Size() reads 11 back.
    m_height = -((points * 96 + 36) / 72);
    Changed();
}

void TFont::SetColor(TColor color) {
    m_color = color;
    Changed();
}

void TFont::SetStyle(int style) {
    m_style = style;
    Changed();
}

// Copies all four fields before calling Changed, so OnChange fires once rather than once per
// field.
void TFont::Assign(const TFont& other) {
    m_name = other.m_name;
    m_height = other.m_height;
    m_color = other.m_color;
    m_style = other.m_style;
    Changed();
}

QFont TFont::ToQFont() const {
    QFont font(QString::fromLatin1(kFormFontFamily));
    // The sign of the height is dropped, and a height of zero falls back to 11 pixels.
    font.setPixelSize(m_height < 0 ? -m_height : (m_height > 0 ? m_height : 11));
    font.setBold((m_style & fsBold) != 0);
    font.setItalic((m_style & fsItalic) != 0);
    font.setUnderline((m_style & fsUnderline) != 0);
    font.setStrikeOut((m_style & fsStrikeOut) != 0);
    return font;
}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}

// The canvas owns Font, Pen and Brush and deletes them in its destructor.
TCanvas::TCanvas() : Font(new TFont), Pen(new TPen), Brush(new TBrush) {}

TCanvas::~TCanvas() {
    delete Font;
    delete Pen;
    delete Brush;
}

// Prefers the target image, then the source callback, and otherwise returns a null image.
QImage TCanvas::SourceImage() const {
    if (m_image)
        return *m_image;
    return m_source ? m_source() : QImage();
}

// Points outside the image are silently clipped. Plot does not check m_image itself, so each
// caller checks it first.
void TCanvas::Plot(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return;
    reinterpret_cast<uint32_t*>(m_image->scanLine(y))[x] = rgb;
}

void TCanvas::MoveTo(int x, int y) {
    m_penPos = TPoint(x, y);
}

// One-pixel pens use SteppedLine, which leaves out the end point. Wider pens go through QPainter
// with round caps. The pen moves to (x, y) even when nothing is drawn.
void TCanvas::LineTo(int x, int y) {
    if (m_image && Pen->Style() != psClear) {
        if (Pen->Width() <= 1) {
            SteppedLine(m_penPos.X, m_penPos.Y, x, y);
        } else {
            QPainter painter(m_image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            QPen pen(ToQColor(Pen->Color()), Pen->Width(),
                     Pen->Style() == psDot ? Qt::DotLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.drawLine(m_penPos.X, m_penPos.Y, x, y);
        }
    }
    m_penPos = TPoint(x, y);
}

// Bresenham from (x0, y0) towards (x1, y1), the end point left out.
void TCanvas::SteppedLine(int x0, int y0, int x1, int y1) {
    const uint32_t ink = ToRgb32(Pen->Color());
    const bool dotted = Pen->Style() == psDot;
    // With a solid brush, the gaps of a dotted line are painted in the brush color rather than
    // left untouched.
    const bool fillGaps = Brush->Style() == bsSolid;
    const uint32_t gap = ToRgb32(Brush->Color());
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // Standard error term. For (0,0) to (2,1), dx = 2, dy = -1 and err = 1, so the first step
    // moves diagonally to (1,1) and the next moves to (2,1), where the loop stops without plotting
    // it.
    int err = dx + dy;
    int x = x0;
    int y = y0;
    int step = 0;
    while (x != x1 || y != y1) {
        // The step counter advances on every pixel, so a line from (0,0) to (8,0) gets ink at x
        // 0–2 and 6–7 and gap at x 3–5.
        if (!dotted || step % (kDotOn + kDotOff) < kDotOn)
            Plot(x, y, ink);
        else if (fillGaps)
            Plot(x, y, gap);
        ++step;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Writes whole scan lines directly, so it clips the rectangle to the image itself. Right and
// bottom are exclusive.
void TCanvas::FillRect(const TRect& rect) {
    if (!m_image || Brush->Style() == bsClear)
        return;
    const int left = std::max(rect.Left, 0);
    const int top = std::max(rect.Top, 0);
    const int right = std::min(rect.Right, m_image->width());
    const int bottom = std::min(rect.Bottom, m_image->height());
    const uint32_t rgb = ToRgb32(Brush->Color());
    for (int y = top; y < bottom; ++y) {
        uint32_t* line = reinterpret_cast<uint32_t*>(m_image->scanLine(y));
        for (int x = left; x < right; ++x)
            line[x] = rgb;
    }
}

// Draws a one-pixel border in the brush color inside the rectangle. For (0,0,3,2) that covers rows
// 0 and 1 and columns 0 and 2.
void TCanvas::FrameRect(const TRect& rect) {
    if (!m_image || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    const uint32_t rgb = ToRgb32(Brush->Color());
    for (int x = rect.Left; x < rect.Right; ++x) {
        Plot(x, rect.Top, rgb);
        Plot(x, rect.Bottom - 1, rgb);
    }
    for (int y = rect.Top; y < rect.Bottom; ++y) {
        Plot(rect.Left, y, rgb);
        Plot(rect.Right - 1, y, rgb);
    }
}

TColor TCanvas::Pixels(int x, int y) const {
    // The source image is fetched only when there is no target. A canvas with neither yields a
    // null image, so every read returns -1.
    const QImage image = m_image ? QImage() : SourceImage();
    const QImage& source = m_image ? *m_image : image;
    if (x < 0 || y < 0 || x >= source.width() || y >= source.height())
        return -1;
    return FromQColor(QColor(source.pixel(x, y)));
}

void TCanvas::SetPixels(int x, int y, TColor color) {
    if (m_image)
        Plot(x, y, ToRgb32(color));
}

// Text is placed with y as its top edge by drawing at y plus the ascent. The pen moves to the end
// of the text even without a target.
void TCanvas::TextOut(int x, int y, const QString& text) {
    const int width = TextWidth(text);
    if (m_image) {
        if (Brush->Style() == bsSolid)
            FillRect(TRect(x, y, x + width, y + TextHeight(text)));
        QPainter painter(m_image);
        const QFont font = CanvasFont(*Font);
        painter.setFont(font);
        painter.setPen(ToQColor(Font->Color()));
        painter.drawText(x, y + QFontMetrics(font).ascent(), text);
    }
    m_penPos = TPoint(x + width, y);
}

int TCanvas::TextWidth(const QString& text) const {
    return QFontMetrics(CanvasFont(*Font)).horizontalAdvance(text);
}

// The height is the font's line height, the same for every string.
int TCanvas::TextHeight(const QString&) const {
    return QFontMetrics(CanvasFont(*Font)).height();
}

// When the two rectangles differ in size, the source is scaled without smoothing. Reading through
// SourceImage lets a canvas that has only a source callback be copied from.
void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& srcRect) {
    if (!m_image || !source)
        return;
    const QImage picture = source->SourceImage();
    QPainter painter(m_image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), picture,
                      QRect(srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height()));
}

// The bitmap is drawn at its own size with no scaling.
void TCanvas::Draw(int x, int y, TBitmap* bitmap) {
    if (!m_image || !bitmap)
        return;
    QPainter painter(m_image);
    painter.drawImage(x, y, bitmap->Image());
}

TBitmap::TBitmap() : Canvas(new TCanvas) {
    // The canvas keeps a pointer to m_image, so SetSize assigns into that member rather than
    // replacing the object the pointer refers to.
    Canvas->SetTarget(&m_image);
}

TBitmap::~TBitmap() {
    delete Canvas;
}

// Negative sizes become 0, and an unchanged size keeps the contents as they are. Otherwise the old
// image is kept at the top left, cropped when shrinking, and new area is white.
void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_image.width() && height == m_image.height())
        return;
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(Qt::white);
    if (!m_image.isNull() && width > 0 && height > 0) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_image);
    }
    m_image = resized;
}

void TBitmap::SaveToFile(const QString& fileName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes to memory first, so an empty bitmap or a failed encode throws before the file is
    // touched.
    const bool encoded = !m_image.isNull() && m_image.save(&buffer, "BMP");
    if (!encoded)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(fileName));
    // The reason follows the file, as the system's own message has it.
    bool placed = false;
    // placed reports whether the new file reached its name even when the call as a whole fails.
    if (os::WriteFileAtomically(fileName.toStdString(), std::string(bytes.constData(), size_t(bytes.size())),
                                &placed))
        return;
    // The error code is read right away, before the text lookup, and is passed on with the
    // exception when the file is already in place.
    const uint32_t error = os::GetLastError();
    const QString reason = QString::fromStdString(os::LastErrorText(error));
    if (placed)
        throw EFolderNotFlushed(
            QStringLiteral("File \"%1\" is in place, but its folder could not be flushed. %2")
                .arg(fileName, reason),
            error);
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
}

}  // namespace vcl
