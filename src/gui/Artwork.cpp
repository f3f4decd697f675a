#include "gui/Artwork.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include <cmath>

namespace artwork {

namespace {

// The small sans-serif face of the labels printed on the ACU's panel: the same on every desktop
// where the first family is installed, else the system's own UI face (Windows has no DejaVu).
QFont LabelFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                      QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(9);
    return font;
}

const QColor kPanel(0x3a, 0x3f, 0x47);
const QColor kPanelEdge(0x22, 0x25, 0x2a);
const QColor kSocket(0x15, 0x17, 0x1a);
const QColor kMetal(0xb8, 0xbe, 0xc6);
const QColor kLabel(0xf2, 0xf2, 0xf2);
const QColor kMark(0xe0, 0x20, 0x20);
const QColor kCable(0x20, 0x40, 0x90);
const QColor kPlug(0x60, 0x68, 0x74);

QColor LampColour(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Cyan: return QColor(0x00, 0xd0, 0xe8);
    case Lamp::Red: return QColor(0xe0, 0x28, 0x28);
    case Lamp::Grey: break;
    }
    return QColor(0x9a, 0x9e, 0xa4);
}

// The icon in a 64 x 64 square: a dish antenna on its pedestal.
void DrawIcon(QPainter& p)
{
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
    p.drawLine(QPointF(0, 0), QPointF(0, -16));
    p.setBrush(QColor(0x00, 0xb8, 0xd8));
    p.drawEllipse(QPointF(0, -17), 3, 3);
    p.restore();
}

// One connector of a rear panel, by the centre of its socket (panel coordinates).
struct Port {
    const char* label;
    enum Shape { Serial, Usb, Round, Rf } shape;
    double centreX;
};

constexpr double kPanelHeight = 80;
constexpr double kLabelTop = 22;  // port labels: below the corner screws and the model name
constexpr double kSocketY = 50;   // centre line of the sockets
constexpr double kMargin = 8;     // white around the panel
constexpr double kCableRoom = 30; // below the panel, where the cable leaves the picture

QRectF SocketRect(const Port& port)
{
    QSizeF size;
    switch (port.shape) {
    case Port::Serial: size = QSizeF(32, 14); break;
    case Port::Usb: size = QSizeF(20, 10); break;
    case Port::Round:
    case Port::Rf: size = QSizeF(18, 18); break;
    }
    return QRectF(QPointF(port.centreX - size.width() / 2, kSocketY - size.height() / 2), size);
}

QPainterPath DsubOutline(const QRectF& r)
{
    QPainterPath shell;
    shell.moveTo(r.left(), r.top());
    shell.lineTo(r.right(), r.top());
    shell.lineTo(r.right() - r.width() * 0.12, r.bottom());
    shell.lineTo(r.left() + r.width() * 0.12, r.bottom());
    shell.closeSubpath();
    return shell;
}

void DrawSocket(QPainter& p, const Port& port)
{
    const QRectF r = SocketRect(port);
    p.setPen(QPen(kMetal, 1.5));
    p.setBrush(kSocket);
    switch (port.shape) {
    case Port::Serial: // a nine-pin D-sub shell with its two screw posts
        p.drawPath(DsubOutline(r));
        p.setPen(Qt::NoPen);
        p.setBrush(kMetal);
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(r.left() + r.width() * (0.2 + 0.15 * i), r.top() + r.height() * 0.35), 1.2, 1.2);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(r.left() + r.width() * (0.275 + 0.15 * i), r.top() + r.height() * 0.68), 1.2, 1.2);
        p.drawEllipse(QPointF(r.left() - 5, r.center().y()), 2, 2);
        p.drawEllipse(QPointF(r.right() + 5, r.center().y()), 2, 2);
        break;
    case Port::Usb: // a USB-A socket: a shell with its tongue
        p.drawRoundedRect(r, 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kMetal);
        p.drawRect(QRectF(r.left() + 3, r.top() + 2, r.width() - 6, 3));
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
    QFont font = LabelFont();
    font.setBold(true);
    p.setFont(font);
    p.setPen(kLabel);
    p.drawText(QRectF(port.centreX - 30, kLabelTop, 60, 12), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromLatin1(port.label));
}

// The plug seated in a socket, of the socket's own kind, with its cable leaving the picture.
void DrawPlug(QPainter& p, const Port& port, double pictureBottom)
{
    const QRectF socket = SocketRect(port);
    QRectF body;
    if (port.shape == Port::Serial) {
        // A D-sub hood covering the shell, with its two thumbscrews on the screw posts.
        body = socket.adjusted(-3, -3, 3, 5);
        p.setPen(QPen(kPlug.darker(150), 1));
        p.setBrush(kPlug);
        p.drawPath(DsubOutline(body));
        p.setBrush(kMetal);
        p.drawEllipse(QPointF(socket.left() - 5, socket.center().y()), 3, 3);
        p.drawEllipse(QPointF(socket.right() + 5, socket.center().y()), 3, 3);
    } else {
        // A USB-A plug body, a little larger than the socket.
        body = socket.adjusted(-3, -3, 3, 3);
        p.setPen(QPen(kPlug.darker(150), 1));
        p.setBrush(kPlug);
        p.drawRoundedRect(body, 2, 2);
        p.setPen(QPen(kPlug.lighter(150), 1));
        p.drawLine(QPointF(body.left() + 4, body.center().y()), QPointF(body.right() - 4, body.center().y()));
    }
    const double x = body.center().x();
    QPainterPath lead;
    lead.moveTo(x, body.bottom() + 5);
    lead.cubicTo(x, body.bottom() + 18, x + 16, pictureBottom - 12, x + 20, pictureBottom);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kCable, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(lead);
    p.setPen(QPen(kPlug.darker(150), 1));
    p.setBrush(kPlug.darker(120));
    p.drawRoundedRect(QRectF(x - 5, body.bottom() - 1, 10, 7), 1.5, 1.5); // strain relief
}

struct PanelLayout {
    const char* model;
    double width;
    std::vector<Port> ports;
    int marked;
};

PanelLayout LayoutOf(Panel panel)
{
    // The wide ACU: power, the PC and DN serial ports (D-sub), the antenna's RF connector.
    const std::vector<Port> wide = {
        {"POWER", Port::Round, 38}, {"PC", Port::Serial, 90}, {"DN", Port::Serial, 146}, {"ANT", Port::Rf, 196}};
    // The compact ACU: its PC port is a USB socket, and it has no DN port.
    const std::vector<Port> compact = {{"POWER", Port::Round, 36}, {"PC", Port::Usb, 82}, {"ANT", Port::Rf, 126}};
    switch (panel) {
    case Panel::WidePcPort: return {"ACU rear", 226, wide, 1};
    case Panel::WideDnPort: return {"ACU rear", 226, wide, 2};
    case Panel::CompactPcPort: break;
    }
    return {"compact ACU rear", 158, compact, 1};
}

} // namespace

QPixmap LampPixmap(Lamp lamp, qreal devicePixelRatio, int logical)
{
    const int pixels = static_cast<int>(std::ceil(logical * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(logical / 16.0, logical / 16.0);
    const QColor colour = LampColour(lamp);
    QRadialGradient glow(QPointF(6, 5.5), 9);
    glow.setColorAt(0, colour.lighter(170));
    glow.setColorAt(0.45, colour);
    glow.setColorAt(1, colour.darker(160));
    p.setBrush(glow);
    p.setPen(QPen(colour.darker(220), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pixmap;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.scale(size / 64.0, size / 64.0);
        DrawIcon(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QSize PanelSize(Panel panel)
{
    const PanelLayout shape = LayoutOf(panel);
    return QSize(static_cast<int>(shape.width + 2 * kMargin), static_cast<int>(kPanelHeight + kMargin + kCableRoom));
}

void DrawPanel(QPainter& p, Panel panel)
{
    const PanelLayout shape = LayoutOf(panel);
    const QSize size = PanelSize(panel);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(0, 0, size.width(), size.height()), Qt::white);

    const QRectF face(kMargin, kMargin, shape.width, kPanelHeight);
    QLinearGradient shade(face.topLeft(), face.bottomLeft());
    shade.setColorAt(0, kPanel.lighter(125));
    shade.setColorAt(1, kPanel);
    p.setPen(QPen(kPanelEdge, 2));
    p.setBrush(shade);
    p.drawRoundedRect(face, 5, 5);
    // Mounting screws in the corners, clear of every label.
    p.setBrush(kMetal);
    p.setPen(QPen(kPanelEdge, 1));
    for (QPointF c : {face.topLeft() + QPointF(7, 7), face.topRight() + QPointF(-7, 7),
                      face.bottomLeft() + QPointF(7, -7), face.bottomRight() + QPointF(-7, -7)})
        p.drawEllipse(c, 2.5, 2.5);
    // The model's name along the top edge, between the screws, where no cable runs.
    p.setFont(LabelFont());
    p.setPen(kMetal);
    p.drawText(QRectF(face.left() + 16, face.top() + 2, face.width() - 32, 14), Qt::AlignCenter,
               QString::fromLatin1(shape.model));

    p.translate(kMargin, kMargin);
    for (const Port& port : shape.ports)
        DrawSocket(p, port);
    const Port& marked = shape.ports[static_cast<size_t>(shape.marked)];
    DrawPlug(p, marked, size.height() - kMargin);

    // The mark: a red frame around the plugged port and its label.
    const QRectF socket = SocketRect(marked);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kMark, 2.5));
    p.drawRoundedRect(QRectF(socket.left() - 12, kLabelTop - 3, socket.width() + 24,
                             socket.bottom() + 10 - (kLabelTop - 3)),
                      4, 4);
    p.restore();
}

QSize WaitingSize() { return QSize(176, 64); }

void DrawWaitingFrame(QPainter& p, int frame)
{
    frame = ((frame % kWaitingFrames) + kWaitingFrames) % kWaitingFrames;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(QPoint(0, 0), WaitingSize()), Qt::white);
    const QColor ink(0, 0, 0), body(0x3a, 0x3f, 0x47), grey(0x80, 0x88, 0x94), screen(0x9a, 0xd0, 0xf0);

    // The PC: a screen on a stand.
    p.setPen(ink);
    p.setBrush(body);
    p.drawRect(QRectF(8.5, 10.5, 40, 28));
    p.setBrush(screen);
    p.drawRect(QRectF(12.5, 14.5, 32, 20));
    p.setBrush(grey);
    p.drawRect(QRectF(24.5, 39.5, 8, 6));
    p.drawRect(QRectF(16.5, 45.5, 24, 4));

    // The ACU: a box with a row of sockets and a status lamp that blinks.
    p.setBrush(body);
    p.drawRect(QRectF(124.5, 14.5, 44, 34));
    p.setBrush(kSocket);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(130.5 + i * 12, 34.5, 8, 6));
    const bool lampOn = (frame / 2) % 2 == 0;
    p.setBrush(lampOn ? QColor(0x30, 0xa0, 0x40) : grey);
    p.drawEllipse(QRectF(156, 19, 6, 6));

    // The cable from the PC to the ACU's socket, and the pulse running along it with its tail.
    QPainterPath cable;
    cable.moveTo(48, 30);
    cable.cubicTo(80, 58, 110, 58, 134, 41);
    p.setPen(QPen(kCable, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    for (int tail = 2; tail >= 0; --tail) {
        const double t = std::fmod((frame - tail * 0.5) / kWaitingFrames + 1.0, 1.0);
        p.setBrush(tail == 0 ? QColor(0x00, 0xc8, 0xe0) : screen);
        const double r = 5 - tail;
        p.drawEllipse(cable.pointAtPercent(t), r, r);
    }
    p.restore();
}

QImage WithCaption(const QPixmap& picture, const QString& title, const QIcon& icon, QFont font)
{
    // Every pixel of the picture, also on a scaled screen (a grab there has a pixel ratio above 1,
    // which would draw it at its smaller logical size).
    QPixmap body = picture;
    body.setDevicePixelRatio(1.0);
    const int caption = 26;
    QImage image(body.width() + 2, body.height() + caption + 1, QImage::Format_RGB32);
    image.fill(QColor(0x9a, 0xa4, 0xb0));
    QPainter p(&image);
    QLinearGradient bar(0, 0, 0, caption);
    bar.setColorAt(0, QColor(0xe4, 0xe8, 0xee));
    bar.setColorAt(1, QColor(0xc8, 0xcf, 0xd8));
    p.fillRect(QRect(1, 1, body.width(), caption - 1), bar);
    int titleAt = 8;
    if (!icon.isNull()) {
        p.drawPixmap(6, (caption - 16) / 2 + 1, icon.pixmap(16, 16));
        titleAt = 28;
    }
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x24, 0x2a));
    p.drawText(QRect(titleAt, 1, body.width() - titleAt - 4, caption - 1), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.drawPixmap(1, caption, body);
    return image;
}

} // namespace artwork

CPanelPicture::CPanelPicture(artwork::Panel panel, QWidget* parent) : QWidget(parent), m_panel(panel)
{
    setFixedSize(artwork::PanelSize(panel));
}

QSize CPanelPicture::sizeHint() const { return artwork::PanelSize(m_panel); }

void CPanelPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    artwork::DrawPanel(p, m_panel);
}

CWaitingAnimation::CWaitingAnimation(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(artwork::WaitingSize());
    m_timer->setInterval(artwork::kWaitingFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % artwork::kWaitingFrames;
        ++m_shown;
        update();
    });
}

QSize CWaitingAnimation::sizeHint() const { return artwork::WaitingSize(); }

void CWaitingAnimation::Start()
{
    if (!m_timer->isActive())
        m_timer->start();
}

void CWaitingAnimation::Stop() { m_timer->stop(); }

bool CWaitingAnimation::Running() const { return m_timer->isActive(); }

void CWaitingAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    artwork::DrawWaitingFrame(p, m_frame);
}
