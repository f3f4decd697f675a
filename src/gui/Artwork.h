#pragma once
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include "console/ConsoleView.h"

class QPainter;
class QTimer;

// The console's pictures, drawn with QPainter when they are shown, so that they stay sharp at any
// screen scale: the lamps, the application icon, the ACU rear panels with a port marked and a
// cable plugged into it, and the port check's waiting animation.
namespace artwork {

// A lamp image of `logical` size for a screen of the given device pixel ratio.
QPixmap LampPixmap(Lamp lamp, qreal devicePixelRatio, int logical = 16);
QIcon ApplicationIcon();

// Which rear panel, and which of its ports is plugged.
enum class Panel { WidePcPort, CompactPcPort, WideDnPort };
QSize PanelSize(Panel panel);
// Draws the panel into a painter whose logical coordinates span PanelSize(panel).
void DrawPanel(QPainter& painter, Panel panel);

// The waiting animation: a PC and an ACU joined by a cable, a pulse running along the cable and
// the ACU's lamp blinking. `frame` counts 0 .. kWaitingFrames-1 and wraps.
inline constexpr int kWaitingFrames = 10;
inline constexpr int kWaitingFrameMs = 120;
QSize WaitingSize();
void DrawWaitingFrame(QPainter& painter, int frame);

// A window's picture under a caption bar with its icon (when it has one) and title in bold, as a
// desktop would frame it: a bare X server draws no window frames.
QImage WithCaption(const QPixmap& body, const QString& title, const QIcon& icon, QFont font);

} // namespace artwork

// A rear-panel picture as a widget.
class CPanelPicture : public QWidget {
    Q_OBJECT
public:
    CPanelPicture(artwork::Panel panel, QWidget* parent);
    QSize sizeHint() const override;
    artwork::Panel Panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    artwork::Panel m_panel;
};

// The waiting animation as a widget: runs from Start() until Stop(), looping.
class CWaitingAnimation : public QWidget {
    Q_OBJECT
public:
    explicit CWaitingAnimation(QWidget* parent);
    QSize sizeHint() const override;
    void Start();
    void Stop();
    bool Running() const;
    int Frame() const { return m_frame; }
    // Frames shown since Start (it keeps counting past the last frame of a loop).
    int FramesShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    int m_frame = 0;
    int m_shown = 0;
};
