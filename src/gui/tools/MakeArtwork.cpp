// Draws the console's artwork into src/gui/resources/: the indicator lamps, the application icon,
// the rear panels of the ACU with the PC or DN port marked and a cable plugged into it, and the
// looping animation of the port check (written as a GIF by our own encoder, since Qt reads GIF
// but does not write it). Run once after changing a drawing; the files it writes are committed.
//
//   skymont-artwork <output folder>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <limits>

#include "GifWriter.h"

namespace {

const QColor kPanel(0x3a, 0x3f, 0x47);
const QColor kPanelEdge(0x22, 0x25, 0x2a);
const QColor kSocket(0x15, 0x17, 0x1a);
const QColor kMetal(0xb8, 0xbe, 0xc6);
const QColor kLabel(0xf2, 0xf2, 0xf2);
const QColor kMark(0xe0, 0x20, 0x20);
const QColor kCable(0x20, 0x40, 0x90);
const QColor kPlug(0x60, 0x68, 0x74);

bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A round indicator lamp with a soft highlight.
QImage Lamp(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(6, 5.5), 9);
    glow.setColorAt(0, colour.lighter(170));
    glow.setColorAt(0.45, colour);
    glow.setColorAt(1, colour.darker(160));
    p.setBrush(glow);
    p.setPen(QPen(colour.darker(220), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return image;
}

// The application icon: a dish antenna on its pedestal.
QImage Icon()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x50, 0x58, 0x64));
    p.drawRect(QRectF(27, 40, 10, 14));
    p.drawRoundedRect(QRectF(16, 52, 32, 8), 3, 3);
    p.save();
    p.translate(32, 30);
    p.rotate(-35);
    QLinearGradient dish(QPointF(-24, 0), QPointF(24, 0));
    dish.setColorAt(0, QColor(0xe8, 0xec, 0xf0));
    dish.setColorAt(1, QColor(0x9a, 0xa4, 0xb0));
    p.setBrush(dish);
    p.setPen(QPen(QColor(0x40, 0x48, 0x54), 2));
    p.drawChord(QRectF(-24, -14, 48, 28), 180 * 16, 180 * 16);
    p.setPen(QPen(QColor(0x40, 0x48, 0x54), 2));
    p.drawLine(QPointF(0, 0), QPointF(0, -16));
    p.setBrush(QColor(0x00, 0xb8, 0xd8));
    p.drawEllipse(QPointF(0, -17), 3, 3);
    p.restore();
    return image;
}

// One connector of a rear panel.
struct Port {
    QString label;
    enum Shape { Serial, Usb, Round, Rf } shape;
    QRectF rect; // the socket
};

void DrawSocket(QPainter& p, const Port& port)
{
    p.setPen(QPen(kMetal, 1.5));
    p.setBrush(kSocket);
    const QRectF r = port.rect;
    switch (port.shape) {
    case Port::Serial: { // a D-sub shell
        QPainterPath shell;
        shell.moveTo(r.left(), r.top());
        shell.lineTo(r.right(), r.top());
        shell.lineTo(r.right() - r.width() * 0.12, r.bottom());
        shell.lineTo(r.left() + r.width() * 0.12, r.bottom());
        shell.closeSubpath();
        p.drawPath(shell);
        p.setPen(Qt::NoPen);
        p.setBrush(kMetal);
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(r.left() + r.width() * (0.2 + 0.15 * i), r.top() + r.height() * 0.35), 1.2, 1.2);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(r.left() + r.width() * (0.275 + 0.15 * i), r.top() + r.height() * 0.68), 1.2, 1.2);
        break;
    }
    case Port::Usb:
        p.drawRoundedRect(r, 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kMetal);
        p.drawRect(QRectF(r.left() + 3, r.center().y() - 1.5, r.width() - 6, 3));
        break;
    case Port::Round:
        p.drawEllipse(r);
        p.setPen(Qt::NoPen);
        p.setBrush(kMetal);
        p.drawEllipse(r.center(), 2, 2);
        break;
    case Port::Rf:
        p.setBrush(kMetal);
        p.drawEllipse(r);
        p.setBrush(kSocket);
        p.drawEllipse(r.center(), r.width() * 0.22, r.width() * 0.22);
        break;
    }
    QFont font("DejaVu Sans", 7, QFont::Bold);
    p.setFont(font);
    p.setPen(kLabel);
    p.drawText(QRectF(r.left() - 12, r.top() - 14, r.width() + 24, 12), Qt::AlignHCenter | Qt::AlignBottom,
               port.label);
}

// The rear panel of an ACU with one port marked and a cable plugged into it.
QImage RearPanel(const QString& model, const QSizeF& size, const QList<Port>& ports, int marked)
{
    const int margin = 8;
    QImage image(static_cast<int>(size.width()) + 2 * margin, static_cast<int>(size.height()) + 2 * margin + 26,
                 QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF panel(margin, margin, size.width(), size.height());
    QLinearGradient face(panel.topLeft(), panel.bottomLeft());
    face.setColorAt(0, kPanel.lighter(125));
    face.setColorAt(1, kPanel);
    p.setPen(QPen(kPanelEdge, 2));
    p.setBrush(face);
    p.drawRoundedRect(panel, 5, 5);
    // Mounting screws.
    p.setBrush(kMetal);
    p.setPen(QPen(kPanelEdge, 1));
    for (QPointF c : {panel.topLeft() + QPointF(7, 7), panel.topRight() + QPointF(-7, 7),
                      panel.bottomLeft() + QPointF(7, -7), panel.bottomRight() + QPointF(-7, -7)})
        p.drawEllipse(c, 2.5, 2.5);
    p.setFont(QFont("DejaVu Sans", 7));
    p.setPen(kLabel);
    p.drawText(panel.adjusted(14, 0, -14, -3), Qt::AlignRight | Qt::AlignBottom, model);

    for (const Port& port : ports)
        DrawSocket(p, port);

    // The cable: a plug seated in the marked socket, its lead running down out of the picture.
    const QRectF socket = ports[marked].rect;
    const QRectF plug = socket.adjusted(-3, -3, 3, 3);
    const double leadX = plug.center().x();
    const double bottom = image.height();
    QPainterPath lead;
    lead.moveTo(leadX, plug.bottom());
    lead.cubicTo(leadX, plug.bottom() + 14, leadX + 18, bottom - 22, leadX + 22, bottom);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCable, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(lead);
    p.setPen(QPen(kPlug.darker(150), 1));
    p.setBrush(kPlug);
    p.drawRoundedRect(plug, 2, 2);
    p.setPen(QPen(kPlug.lighter(140), 1));
    for (int i = 1; i < 4; ++i) // grip ridges of the plug body
        p.drawLine(QPointF(plug.left() + plug.width() * i / 4, plug.top() + 3),
                   QPointF(plug.left() + plug.width() * i / 4, plug.bottom() - 3));
    p.setPen(QPen(kPlug.darker(150), 1));
    p.drawRect(QRectF(leadX - 5, plug.bottom() - 1, 10, 6));

    // The mark: a red frame around the port and its label.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kMark, 2.5));
    p.drawRoundedRect(socket.adjusted(-9, -18, 9, 8), 4, 4);
    return image;
}

// The port-check animation: a PC and an ACU joined by a cable, with a pulse travelling along the
// cable and the ACU's lamp blinking while the console waits for the target to answer.
std::vector<uint8_t> PortCheckAnimation()
{
    const std::vector<gifwriter::Rgb> palette = {
        {0xff, 0xff, 0xff}, {0x00, 0x00, 0x00}, {0x3a, 0x3f, 0x47}, {0x80, 0x88, 0x94},
        {0xc8, 0xcc, 0xd2}, {0x00, 0xc8, 0xe0}, {0xe0, 0x20, 0x20}, {0x20, 0x40, 0x90},
        {0x9a, 0xd0, 0xf0}, {0x15, 0x17, 0x1a}, {0xb8, 0xbe, 0xc6}, {0x30, 0xa0, 0x40},
    };
    const int width = 176, height = 64, frames = 10;

    auto indexOf = [&palette](QRgb pixel) {
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (size_t i = 0; i < palette.size(); ++i) {
            const int dr = qRed(pixel) - palette[i].r, dg = qGreen(pixel) - palette[i].g,
                      db = qBlue(pixel) - palette[i].b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        return static_cast<uint8_t>(best);
    };
    auto colour = [&palette](int i) {
        return QColor(palette[static_cast<size_t>(i)].r, palette[static_cast<size_t>(i)].g,
                      palette[static_cast<size_t>(i)].b);
    };

    std::vector<gifwriter::Frame> out;
    for (int f = 0; f < frames; ++f) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour(0));
        QPainter p(&image); // no antialiasing: every pixel keeps a palette colour

        // The PC: a screen on a stand.
        p.setPen(colour(1));
        p.setBrush(colour(2));
        p.drawRect(8, 10, 40, 28);
        p.setBrush(colour(8));
        p.drawRect(12, 14, 32, 20);
        p.setBrush(colour(3));
        p.drawRect(24, 39, 8, 6);
        p.drawRect(16, 45, 24, 4);

        // The ACU: a box with a row of sockets and a status lamp.
        p.setBrush(colour(2));
        p.drawRect(124, 14, 44, 34);
        p.setBrush(colour(9));
        for (int i = 0; i < 3; ++i)
            p.drawRect(130 + i * 12, 34, 8, 6);
        const bool lampOn = (f / 2) % 2 == 0;
        p.setBrush(lampOn ? colour(11) : colour(3));
        p.drawEllipse(156, 19, 6, 6);

        // The cable from the PC to the ACU's socket.
        p.setPen(QPen(colour(7), 3));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable;
        cable.moveTo(48, 30);
        cable.cubicTo(80, 58, 110, 58, 134, 41);
        p.drawPath(cable);

        // The pulse travelling along it, with a fading tail.
        for (int tail = 0; tail < 3; ++tail) {
            const double t = std::fmod((f - tail * 0.5) / frames + 1.0, 1.0);
            const QPointF at = cable.pointAtPercent(t);
            p.setPen(Qt::NoPen);
            p.setBrush(tail == 0 ? colour(5) : colour(8));
            const int r = 5 - tail;
            p.drawEllipse(at, r, r);
        }
        p.end();

        gifwriter::Frame frame;
        frame.delayCs = 12;
        frame.indices.reserve(static_cast<size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.indices.push_back(indexOf(image.pixel(x, y)));
        out.push_back(std::move(frame));
    }
    return gifwriter::Encode(width, height, palette, out);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skymont-artwork <output folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    ok &= Save(Lamp(QColor(0x9a, 0x9e, 0xa4)), dir.filePath("lamp_grey.png"));
    ok &= Save(Lamp(QColor(0x00, 0xd0, 0xe8)), dir.filePath("lamp_cyan.png"));
    ok &= Save(Lamp(QColor(0xe0, 0x28, 0x28)), dir.filePath("lamp_red.png"));
    ok &= Save(Icon(), dir.filePath("skymont.png"));

    // The wide ACU: power, PC and DN serial ports, antenna RF connector.
    const QList<Port> wide = {
        {"POWER", Port::Round, QRectF(22, 30, 18, 18)},
        {"PC", Port::Serial, QRectF(62, 32, 30, 14)},
        {"DN", Port::Serial, QRectF(110, 32, 30, 14)},
        {"ANT", Port::Rf, QRectF(162, 30, 18, 18)},
    };
    ok &= Save(RearPanel("ACU rear", QSizeF(200, 72), wide, 1), dir.filePath("acu_pc_a.png"));
    ok &= Save(RearPanel("ACU rear", QSizeF(200, 72), wide, 2), dir.filePath("acu_dn.png"));
    // The compact ACU: its PC port is a USB socket.
    const QList<Port> compact = {
        {"POWER", Port::Round, QRectF(20, 30, 18, 18)},
        {"PC", Port::Usb, QRectF(60, 34, 18, 10)},
        {"ANT", Port::Rf, QRectF(100, 30, 18, 18)},
    };
    ok &= Save(RearPanel("compact ACU rear", QSizeF(136, 72), compact, 1), dir.filePath("acu_pc_b.png"));

    const std::vector<uint8_t> gif = PortCheckAnimation();
    QFile file(dir.filePath("port_check.gif"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size())) !=
            static_cast<qint64>(gif.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ok = false;
    }
    return ok ? 0 : 1;
}
