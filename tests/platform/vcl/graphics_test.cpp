// The canvas against expected pixels (GDI conventions), a graphic control's kept picture, and
// bitmap files.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

// '.' white, '#' the pen (red), 'o' the brush (blue).
std::vector<std::string> Picture(const QImage& image) {
    // Each pixel maps to one character, and any colour other than the three named ones becomes
    // '?', so a stray colour shows up in a failed comparison.
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            row += p == qRgb(255, 255, 255) ? '.'
                   : p == qRgb(255, 0, 0)   ? '#'
                   : p == qRgb(0, 0, 255)   ? 'o'
                                            : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Each case draws on a fresh white 6×4 bitmap with a red pen and a blue brush. Example:
// FillRect(1, 1, 4, 3) fills x 1–3 and y 1–2 only, giving ".ooo.." in rows 1 and 2.
TEST(CanvasTest, DrawsAsGdiDoes) {
    struct Case {
        const char* name;
        std::function<void(TCanvas*)> draw;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"FillRect leaves out the right column and bottom row",
         [](TCanvas* c) { c->FillRect(TRect(1, 1, 4, 3)); },
         {"......", ".ooo..", ".ooo..", "......"}},
        {"LineTo leaves out its end point",
         [](TCanvas* c) {
             c->MoveTo(0, 0);
             // The line to (5, 0) colours x 0–4. The vertical line from (1, 1) to (1, 3) colours
             // rows 1 and 2.
             c->LineTo(5, 0);
             c->MoveTo(1, 1);
             c->LineTo(1, 3);
         },
         {"#####.", ".#....", ".#....", "......"}},
        {"a diagonal",
         [](TCanvas* c) {
             c->MoveTo(0, 0);
             c->LineTo(3, 3);
             // The diagonal colours (0,0), (1,1) and (2,2). The second line starts at (3,3) and
             // colours x 3–4 in row 3, giving "...##.".
             c->LineTo(5, 3);
         },
         {"#.....", ".#....", "..#...", "...##."}},
        {"FrameRect in the brush colour",
         [](TCanvas* c) { c->FrameRect(TRect(1, 0, 5, 4)); },
         {".oooo.", ".o..o.", ".o..o.", ".oooo."}},
        {"a dotted pen: 3 on, 3 off, gaps in the brush colour",
         [](TCanvas* c) {
             c->Pen->SetStyle(psDot);
             c->MoveTo(0, 0);
             // Along the six pixels x 0–5, the dot pattern gives three in the pen colour and three
             // in the brush colour.
             c->LineTo(6, 0);
             c->MoveTo(0, 2);
             c->LineTo(6, 2);  // each line starts its own pattern
         },
         {"###ooo", "......", "###ooo", "......"}},
        {"a dotted pen over a clear brush leaves the gaps",
         [](TCanvas* c) {
             c->Pen->SetStyle(psDot);
             c->Brush->SetStyle(bsClear);
             c->MoveTo(5, 0);
             c->LineTo(5, 4);
             // The line x = 5 covers rows 0–2 in the pen colour. With a clear brush, the gaps stay
             // white and FillRect changes nothing.
             c->FillRect(TRect(0, 0, 6, 4));  // a clear brush fills nothing
         },
         {".....#", ".....#", ".....#", "......"}},
        {"pixels outside are ignored",
         [](TCanvas* c) {
             c->SetPixels(-1, 0, clRed);
             c->SetPixels(6, 0, clRed);
             c->SetPixels(2, 1, clRed);
             c->MoveTo(-3, 3);
             // The line from x -3 to x 9 is clipped to the bitmap's row 3, x 0–5, while the
             // out-of-range SetPixels calls change nothing.
             c->LineTo(9, 3);
         },
         {"......", "..#...", "......", "######"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        bitmap.SetSize(6, 4);
        TCanvas* canvas = bitmap.Canvas;
        canvas->Pen->SetColor(clRed);
        canvas->Brush->SetColor(clBlue);
        c.draw(canvas);
        EXPECT_EQ(Picture(bitmap.Image()), c.expected);
    }
}

TEST(CanvasTest, TextOutFillsItsBoxAndCopyRectCopiesExactly) {
    TBitmap bitmap;
    bitmap.SetSize(100, 30);
    TCanvas* c = bitmap.Canvas;
    c->Brush->SetColor(clBlue);
    c->Font->SetColor(clRed);
    const int w = c->TextWidth(QStringLiteral("1000"));
    const int h = c->TextHeight(QStringLiteral("1000"));
    c->TextOut(10, 5, QStringLiteral("1000"));
    // TextOut leaves the pen at the right end of the text, on the same y.
    EXPECT_EQ(c->PenPos(), TPoint(10 + w, 5));
    // The text box is filled in the brush colour. Its corner has no glyph, and everything just
    // outside the w×h box stays white.
    EXPECT_EQ(c->Pixels(10, 5), clBlue);  // the box's corner, no glyph there
    EXPECT_EQ(c->Pixels(9, 5), clWhite);
    EXPECT_EQ(c->Pixels(10 + w, 5), clWhite);
    EXPECT_EQ(c->Pixels(10, 5 + h), clWhite);
    bool ink = false;
    for (int x = 10; x < 10 + w; ++x)
        for (int y = 5; y < 5 + h; ++y)
            ink = ink || c->Pixels(x, y) == clRed;
    EXPECT_TRUE(ink);
    // Reading a pixel outside the bitmap gives -1.
    EXPECT_EQ(c->Pixels(100, 0), -1);

    TBitmap copy;
    copy.SetSize(20, 20);
    // The source and destination are both 4×4, so CopyRect copies the pixels one for one. The
    // column at x 4 and the row at y 4 are outside the destination and stay white.
    copy.Canvas->CopyRect(TRect(0, 0, 4, 4), c, TRect(10, 5, 14, 9));
    EXPECT_EQ(copy.Canvas->Pixels(0, 0), clBlue);
    EXPECT_EQ(copy.Canvas->Pixels(4, 0), clWhite);
    EXPECT_EQ(copy.Canvas->Pixels(0, 4), clWhite);
}

// The programs' application, with the face their forms are drawn in.
class CanvasTextTest : public VclTest {};

// The glyphs are drawn at their hinted advances, so the letters of a word stand at most one
// blank column apart (with the font's unhinted advances a narrowed "m" stood apart: "Tim e").
TEST_F(CanvasTextTest, KeepsTheLettersOfAWordTogether) {
    for (const char* word : {"Time", "msec", "mAmps", "minimum"}) {
        TBitmap bitmap;
        bitmap.SetSize(100, 20);
        TCanvas* c = bitmap.Canvas;
        c->Brush->SetStyle(bsClear);
        c->Font->SetColor(clRed);
        const QString text = QString::fromLatin1(word);
        c->TextOut(2, 2, text);
        // Marks every column with any red pixel. The largest run of blank columns between the
        // first and last inked column must be at most 1, and the ink must end within the text's
        // measured advance from x 2.
        std::vector<bool> ink(100);
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 20; ++y)
                ink[size_t(x)] = ink[size_t(x)] || c->Pixels(x, y) == clRed;
        int first = 0;
        while (first < 100 && !ink[size_t(first)])
            ++first;
        int last = 99;
        while (last > first && !ink[size_t(last)])
            --last;
        int blank = 0;
        for (int x = first; x <= last; ++x) {
            int run = 0;
            // The inner loop moves x past a blank run. The outer loop's increment then skips the
            // inked column that ended it, which cannot start a run.
            while (x <= last && !ink[size_t(x)]) {
                ++run;
                ++x;
            }
            blank = std::max(blank, run);
        }
        EXPECT_LE(blank, 1) << word;
        EXPECT_LE(last, 2 + c->TextWidth(text)) << word;
    }
}

TEST(BitmapTest, SavesAWholeFileOrRaises) {
    TempDir dir;
    TBitmap bitmap;
    bitmap.SetSize(8, 3);
    bitmap.Canvas->SetPixels(7, 2, clRed);
    const QString path = QString::fromStdString(dir.File("picture.bmp"));
    bitmap.SaveToFile(path);
    const QImage read(path, "BMP");
    ASSERT_EQ(read.size(), QSize(8, 3));
    EXPECT_EQ(read.pixel(7, 2), qRgb(255, 0, 0));
    EXPECT_EQ(read.pixel(0, 0), qRgb(255, 255, 255));
    // Saving into a directory that does not exist raises EFCreateError.
    EXPECT_THROW(bitmap.SaveToFile(QString::fromStdString(dir.File("missing/picture.bmp"))), EFCreateError);
}

class Swatch : public TGraphicControl {
public:
    // csOpaque marks the control as covering its whole area when painted. The public flags let the
    // test switch Paint between drawing, drawing nothing and throwing.
    explicit Swatch(TComponent* owner) : TGraphicControl(owner) { SetControlStyle(csOpaque); }
    bool draw = true;
    bool raise = false;
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        if (raise)
            throw std::runtime_error("Invalid File Format");
        if (!draw)
            return;  // keeps the last picture
        Canvas->Brush->SetColor(clGreen);
        Canvas->FillRect(TRect(0, 0, Width(), Height()));
    }
};

class GraphicControlTest : public VclTest {};

// Two PaintToImage calls and one Grab make three paints. The second paint draws nothing yet still
// gives the green from the first, because the picture is kept between paints.
TEST_F(GraphicControlTest, APaintThatDrawsNothingKeepsTheLastPicture) {
    TForm* form = new TForm(Application);
    auto* swatch = New<Swatch>(form, form, QStringLiteral("Swatch"));
    swatch->SetBounds(0, 0, 40, 20);
    QImage first = PaintToImage(swatch);
    EXPECT_EQ(first.pixel(39, 19), qRgb(0, 128, 0));
    swatch->draw = false;
    QImage second = PaintToImage(swatch);
    EXPECT_EQ(second.pixel(39, 19), qRgb(0, 128, 0));
    form->Show();
    const QImage shown = Grab(swatch);
    EXPECT_EQ(shown.pixel(20, 10), qRgb(0, 128, 0));
    EXPECT_EQ(swatch->paints, 3);
    // A paint that raises is reported once the paint is over, not inside it.
    form->Hide();
    swatch->raise = true;
    PaintToImage(swatch);
    // Right after the raising paint no box has appeared yet. The box comes later, with a full stop
    // added to the message.
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.boxes.empty(); }, 5000));
    EXPECT_EQ(dialogs.Texts(), QStringList{"Invalid File Format."});
}

}  // namespace
