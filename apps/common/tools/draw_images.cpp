// ky_draw_images OUTDIR NAME...: draws the programs' icons and logos as PNG files.
//
// Every picture the programs show is drawn here with QPainter at build time, so the sources hold
// no image taken from elsewhere. NAME is a file name such as "home-icon.png"; the picture is
// written to OUTDIR/NAME (folders in NAME are created).
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int kIconSize = 64;
constexpr int kLogoSize = 100;

QImage Blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
}

// A house: roof, walls and a door.
QImage Home() {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    QPainterPath roof;
    roof.moveTo(32, 6);
    roof.lineTo(60, 32);
    roof.lineTo(52, 32);
    roof.lineTo(32, 14);
    roof.lineTo(12, 32);
    roof.lineTo(4, 32);
    roof.closeSubpath();
    p.drawPath(roof);
    QPainterPath walls;
    walls.moveTo(14, 32);
    walls.lineTo(32, 16);
    walls.lineTo(50, 32);
    walls.lineTo(50, 58);
    walls.lineTo(14, 58);
    walls.closeSubpath();
    QPainterPath door;
    door.addRoundedRect(QRectF(27, 40, 10, 18), 2, 2);
    p.drawPath(walls.subtracted(door));
    return image;
}

// Three dots, each followed by a line of text.
QImage ListWithDots() {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    for (int row = 0; row < 3; ++row) {
        const qreal y = 14 + row * 18;
        p.drawEllipse(QPointF(10, y), 5, 5);
        p.drawRoundedRect(QRectF(22, y - 4, 38, 8), 4, 4);
    }
    return image;
}

// A cogwheel with eight teeth and a hole.
QImage Cogwheel() {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    const QPointF centre(32, 32);
    QPainterPath wheel;
    wheel.addEllipse(centre, 20, 20);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath t;
        t.addRoundedRect(QRectF(-6, -29, 12, 14), 2, 2);
        QTransform rotate;
        rotate.translate(centre.x(), centre.y());
        rotate.rotate(tooth * 45.0);
        wheel = wheel.united(rotate.map(t));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 8, 8);
    p.drawPath(wheel.subtracted(hole));
    return image;
}

// A drive: a box split in two, with a slot and a light.
QImage HardDrive() {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 14, 56, 36), 6, 6);
    QPainterPath cut;
    cut.addRect(QRectF(4, 33, 56, 3));
    cut.addRoundedRect(QRectF(10, 40, 26, 4), 2, 2);
    cut.addEllipse(QPointF(50, 42), 3.5, 3.5);
    p.drawPath(body.subtracted(cut));
    return image;
}

// A signal edge: low, a step, high (rising); mirrored for a falling edge.
QImage Edge(bool rising) {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    const qreal low = 50, high = 14;
    QPainterPath trace;
    trace.moveTo(6, rising ? low : high);
    trace.lineTo(32, rising ? low : high);
    trace.lineTo(32, rising ? high : low);
    trace.lineTo(58, rising ? high : low);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(trace);
    // The arrow on the step shows its direction.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 175, 255));
    const qreal tip = rising ? 24 : 40, back = rising ? 38 : 26;
    QPainterPath arrow;
    arrow.moveTo(32, tip);
    arrow.lineTo(22, back);
    arrow.lineTo(42, back);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return image;
}

// A logic level: a thick bar at the top (high, green) or the bottom (low, red) of a frame, with a
// thin line at the other level.
QImage LogicLevel(bool high) {
    QImage image = Blank(kIconSize);
    QPainter p(&image);
    Prepare(p);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 160, 160), 3));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(high ? QColor(0, 200, 60) : QColor(220, 60, 40));
    p.drawRect(QRectF(12, high ? 12 : 42, 40, 10));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(12, high ? 46 : 14, 40, 3));
    return image;
}

// The current trace of a battery device: quiet, a pulse, quiet.
QPainterPath PulseTrace(qreal left, qreal right, qreal base, qreal top) {
    const qreal w = right - left;
    QPainterPath trace;
    trace.moveTo(left, base);
    trace.lineTo(left + w * 0.30, base);
    trace.lineTo(left + w * 0.36, top);
    trace.lineTo(left + w * 0.44, top + (base - top) * 0.25);
    trace.lineTo(left + w * 0.52, base - (base - top) * 0.35);
    trace.lineTo(left + w * 0.58, base);
    trace.lineTo(right, base);
    return trace;
}

QImage Logo(const QColor& from, const QColor& to, const QColor& accent, bool cursors) {
    QImage image = Blank(kLogoSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient background(0, 0, kLogoSize, kLogoSize);
    background.setColorAt(0, from);
    background.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(2, 2, 96, 96), 18, 18);
    if (cursors) {
        p.setPen(QPen(QColor(255, 255, 255, 140), 2, Qt::DashLine));
        p.drawLine(QPointF(34, 16), QPointF(34, 84));
        p.drawLine(QPointF(62, 16), QPointF(62, 84));
    }
    p.setPen(QPen(accent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(14, 82), QPointF(86, 82));
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PulseTrace(12, 88, 66, 18));
    return image;
}

// The front of the device: a dark case with its display, two keys, the current terminals and the
// digital line header.
QImage DeviceFront() {
    QImage image(1000, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient body(0, 0, 0, 600);
    body.setColorAt(0, QColor(70, 74, 80));
    body.setColorAt(1, QColor(34, 36, 40));
    p.setPen(QPen(QColor(110, 115, 122), 6));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(20, 60, 960, 480), 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(12, 40, 60));
    p.drawRoundedRect(QRectF(90, 130, 460, 250), 16, 16);
    p.setPen(QPen(QColor(0, 175, 255), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PulseTrace(120, 520, 330, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 116, 0));
    p.drawEllipse(QPointF(660, 200), 40, 40);
    p.setBrush(QColor(200, 200, 205));
    p.drawEllipse(QPointF(780, 200), 40, 40);
    p.setBrush(QColor(180, 30, 30));
    p.drawEllipse(QPointF(660, 330), 34, 34);
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QPointF(780, 330), 34, 34);
    p.setBrush(QColor(200, 170, 60));
    for (int pin = 0; pin < 5; ++pin)
        p.drawRect(QRectF(600 + pin * 60, 430, 30, 50));
    p.setBrush(QColor(0, 156, 20));
    p.drawEllipse(QPointF(120, 440), 14, 14);
    return image;
}

const std::map<std::string, std::function<QImage()>>& Pictures() {
    static const std::map<std::string, std::function<QImage()>> pictures = {
        {"home-icon.png", Home},
        {"list-with-dots.png", ListWithDots},
        {"white-cogwheel.png", Cogwheel},
        {"hard-drive.png", HardDrive},
        {"Kestrivane-front-1000w.png", DeviceFront},
        {"low-to-high.ico", [] { return Edge(true); }},
        {"high-to-low.ico", [] { return Edge(false); }},
        {"logic-low.ico", [] { return LogicLevel(false); }},
        {"logic-high.ico", [] { return LogicLevel(true); }},
        {"kestrivane-logo-100x100.png",
         [] { return Logo(QColor(42, 130, 218), QColor(20, 50, 110), QColor(255, 116, 0), false); }},
        {"brisolent-logo-100x100.png",
         [] { return Logo(QColor(0, 156, 20), QColor(0, 70, 60), QColor(0, 175, 255), true); }},
    };
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ky_draw_images OUTDIR NAME...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const auto picture = Pictures().find(QFileInfo(name).fileName().toStdString());
        if (picture == Pictures().end()) {
            std::fprintf(stderr, "ky_draw_images: no picture named %s\n", argv[i]);
            return 2;
        }
        const QString path = outDir + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!picture->second().save(path, "PNG")) {
            std::fprintf(stderr, "ky_draw_images: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
