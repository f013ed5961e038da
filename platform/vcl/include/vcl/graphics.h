// Colours, fonts, pens, brushes, canvases and bitmaps with the drawing rules of the original.
//
// A canvas draws into an image (a bitmap's, a graphic control's kept picture, a form's client area
// during OnPaint) and follows the GDI conventions the programs rely on:
// - rectangles exclude their right column and bottom row (FillRect, FrameRect, CopyRect);
// - LineTo draws from the pen position up to, not including, its end point, then moves the pen
//   there;
// - one-pixel pens are stepped pixel by pixel: psSolid, and psDot as 3 pixels on, 3 off, the
//   pattern starting at each line's first pixel; with a solid brush the gaps take the brush
//   colour, with bsClear they are left alone. Wider pens draw through QPainter with round ends;
// - FrameRect draws a one-pixel frame in the brush colour;
// - TextOut fills its text box with the brush colour (bsSolid), draws in the font colour without
//   antialiasing, glyphs and advances hinted to the pixel grid (TextWidth measures the same), and
//   leaves the pen after the text;
// - nothing is antialiased, so a pixel is exactly the colour drawn.
// Pen, brush and font keep their settings across paints.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "vcl/system.h"

class QColor;

namespace vcl {

// 0x00BBGGRR; values with the top bit set are system colours.
using TColor = int32_t;

constexpr TColor RGB(int r, int g, int b) {
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr TColor GetRValue(TColor c) {
    return c & 0xFF;
}
constexpr TColor GetGValue(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr TColor GetBValue(TColor c) {
    return (c >> 16) & 0xFF;
}

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clMoneyGreen = RGB(192, 220, 192);
constexpr TColor clSkyBlue = RGB(166, 202, 240);
constexpr TColor clBtnFace = TColor(0x8000000F);
constexpr TColor clMenu = TColor(0x80000004);
constexpr TColor clWindow = TColor(0x80000005);
constexpr TColor clWindowText = TColor(0x80000008);
constexpr TColor clHighlight = TColor(0x8000000D);
constexpr TColor clHighlightText = TColor(0x8000000E);
constexpr TColor clBtnShadow = TColor(0x80000010);
constexpr TColor clBtnText = TColor(0x80000012);

// The RGB value of a colour; the system colours are fixed (button face and menu (240, 240, 240)).
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

enum TPenStyle { psSolid, psDot, psClear };
enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The face every font is drawn in: the original's form font, which ApplicationScope makes known to
// Qt (from Wine's Tahoma, which has its advance widths, when the system has no Tahoma).
inline constexpr char kFormFontFamily[] = "Tahoma";

// A font: Height below 0 is the character height in pixels (-11 = 11 px), Size is in points (at
// 96 pixels per inch). The name is kept; text is drawn in the form font at the same pixel height.
class TFont {
public:
    TFont();
    QString Name() const { return m_name; }
    void SetName(const QString& name);
    int Height() const { return m_height; }
    void SetHeight(int height);
    int Size() const;
    void SetSize(int points);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    int Style() const { return m_style; }  // TFontStyle bits
    void SetStyle(int style);
    void Assign(const TFont& other);

    QFont ToQFont() const;
    // Called after every change (the control applies the font to its peer).
    std::function<void()> OnChange;

private:
    void Changed();
    QString m_name = QStringLiteral("Tahoma");
    int m_height = -11;
    TColor m_color = clWindowText;
    int m_style = 0;
};

class TPen {
public:
    TColor Color() const { return m_color; }
    void SetColor(TColor color) { m_color = color; }
    TPenStyle Style() const { return m_style; }
    void SetStyle(TPenStyle style) { m_style = style; }
    int Width() const { return m_width; }
    void SetWidth(int width) { m_width = width < 1 ? 1 : width; }

private:
    TColor m_color = clBlack;
    TPenStyle m_style = psSolid;
    int m_width = 1;
};

class TBrush {
public:
    TColor Color() const { return m_color; }
    void SetColor(TColor color) { m_color = color; }
    TBrushStyle Style() const { return m_style; }
    void SetStyle(TBrushStyle style) { m_style = style; }

private:
    TColor m_color = clWhite;
    TBrushStyle m_style = bsSolid;
};

class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont* const Font;
    TPen* const Pen;
    TBrush* const Brush;

    TPoint PenPos() const { return m_penPos; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void FillRect(const TRect& rect);
    void FrameRect(const TRect& rect);
    // The colour at a pixel; -1 outside the image (or without one).
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    // Copies source's srcRect onto dest, stretched when the sizes differ.
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& srcRect);
    void Draw(int x, int y, class TBitmap* bitmap);

    // The layer's plumbing: the image drawn on (null: metrics only) and, for a canvas that is
    // only read (a form's), how to get its picture.
    void SetTarget(QImage* image) { m_image = image; }
    QImage* Target() const { return m_image; }
    void SetSource(std::function<QImage()> source) { m_source = std::move(source); }
    QImage SourceImage() const;

private:
    void Plot(int x, int y, uint32_t rgb);
    void SteppedLine(int x0, int y0, int x1, int y1);

    QImage* m_image = nullptr;
    std::function<QImage()> m_source;
    TPoint m_penPos;
};

// TBitmap::SaveToFile's failure when the file was put in place but its folder could not be
// flushed after it: the file holds the whole picture, but the system could not confirm that it is
// stored. SystemError() is the flush's last-error number; a program tells the user in the words of
// its other saves.
class EFolderNotFlushed : public Exception {
public:
    EFolderNotFlushed(const QString& message, uint32_t systemError)
        : Exception(message), m_systemError(systemError) {}
    uint32_t SystemError() const { return m_systemError; }

private:
    uint32_t m_systemError;
};

// An off-screen picture (RGB, 32 bits per pixel inside), empty at construction.
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Keeps the picture's top-left part; new pixels are white.
    void SetSize(int width, int height);
    TCanvas* const Canvas;
    // A Windows bitmap file, written whole or not at all; EFCreateError when it cannot be, and
    // EFolderNotFlushed when it is in place but its folder could not be flushed.
    void SaveToFile(const QString& fileName);

    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};

}  // namespace vcl
