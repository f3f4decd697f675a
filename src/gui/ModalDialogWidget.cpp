/*
 * Drives a console modal dialog object through a Qt dialog. Each call into it (init, button press,
 * timer tick) goes through Call, which marks the call as running and then has Refresh copy the
 * dialog's title, text, icon, pictures, buttons, animation and timers into the widgets. Run calls
 * OnInitDialog, enters the Qt loop only if the dialog has not ended yet, and treats a loop ended
 * from outside as Cancel. A press that arrives during a call is posted again, while a tick during
 * a call is dropped. When the dialog ends, Refresh closes the window, Accepted for Ok and Rejected
 * otherwise.
 */
#include "gui/ModalDialogWidget.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/Artwork.h"
#include "gui/ScreenPlace.h"
#include "gui/WhiteBackground.h"

// A caption with an Alt+letter key on its first letter ("OK" -> Alt+O), shown underlined.
QString KeyedCaption(const std::string& caption)
{
    QString text = QString::fromStdString(caption);
    // Ampersands are doubled first, so that only the added leading one marks a key: "R&D" becomes
    // "&R&&D".
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text.isEmpty() ? text : QLatin1Char('&') + text;
}

CModalDialogWidget::CModalDialogWidget(CModalDialog& dialog, QWidget* parent, const QString& note)
    : QDialog(parent), m_dialog(dialog)
{
    setObjectName(dialog.Kind() == DialogKind::UsbPlacement ? QStringLiteral("usbPlaceDialog")
                                                              : QStringLiteral("checkPortDialog"));
    setModal(true);
    PaintWhite(*this);
    auto* layout = new QVBoxLayout(this);

    auto* textRow = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("questionIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    m_icon->setAlignment(Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("dialogText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(380);
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 3); // room for three lines
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textRow->addWidget(m_icon);
    textRow->addWidget(m_text, 1);
    layout->addLayout(textRow);

    m_note = new QLabel(note, this);
    m_note->setObjectName(QStringLiteral("dialogNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setVisible(!note.isEmpty());
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, QColor(0x40, 0x48, 0x54));
    m_note->setPalette(notePalette);
    layout->addWidget(m_note);

    // The PC Port of the two ACU models, with "or" between them.
    m_pcPictures = new QWidget(this);
    m_pcPictures->setObjectName(QStringLiteral("pcPictures"));
    auto* pcRow = new QHBoxLayout(m_pcPictures);
    pcRow->setContentsMargins(0, 0, 0, 0);
    pcRow->addWidget(new CPanelPicture(artwork::Panel::WidePcPort, m_pcPictures), 0, Qt::AlignBottom);
    auto* orLabel = new QLabel(QStringLiteral("or"), m_pcPictures);
    orLabel->setAlignment(Qt::AlignCenter);
    pcRow->addWidget(orLabel);
    pcRow->addWidget(new CPanelPicture(artwork::Panel::CompactPcPort, m_pcPictures), 0, Qt::AlignBottom);
    layout->addWidget(m_pcPictures);

    m_dnPicture = new CPanelPicture(artwork::Panel::WideDnPort, this);
    m_dnPicture->setObjectName(QStringLiteral("dnPicture"));
    layout->addWidget(m_dnPicture, 0, Qt::AlignHCenter);

    m_animation = new CWaitingAnimation(this);
    m_animation->setObjectName(QStringLiteral("animation"));
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch(1);
    layout->addLayout(m_buttonRow);

    m_pcPictures->hide();
    m_dnPicture->hide();
    m_icon->hide();
    m_animation->setVisible(dialog.Kind() == DialogKind::PortCheck);
}

DialogResult CModalDialogWidget::Run()
{
    Call([this] { m_dialog.OnInitDialog(); });
    // OnInitDialog may end the dialog at once; the window is then never shown.
    if (!m_dialog.Ended())
        exec();
    if (!m_dialog.Ended()) // the loop ended from outside
        Call([this] { m_dialog.OnButton(DialogButton::Cancel); });
    return m_dialog.Result();
}

void CModalDialogWidget::Call(const std::function<void()>& call)
{
    // While this is set, Press defers and Tick ignores, so events dispatched by the call cannot
    // reenter the dialog.
    m_inCall = true;
    call();
    m_inCall = false;
    // Refresh follows every call, so the widgets and timers match whatever state the call left.
    Refresh();
}

void CModalDialogWidget::Press(DialogButton button)
{
    if (m_dialog.Ended())
        return;
    if (m_inCall) {
        // A tick is running and dispatching events: the press takes effect when it returns.
        QTimer::singleShot(0, this, [this, button] { Press(button); });
        return;
    }
    Call([this, button] { m_dialog.OnButton(button); });
}

void CModalDialogWidget::Tick(int id)
{
    // A tick can still arrive for an id the dialog no longer asks for, from a timer stopped in
    // this refresh; it is dropped.
    if (m_inCall || m_dialog.Ended() || !m_dialog.Timers().count(id))
        return;
    Call([this, id] { m_dialog.OnTimer(id); });
}

void CModalDialogWidget::Refresh()
{
    setWindowTitle(QString::fromStdString(m_dialog.Title()));
    m_text->setText(QString::fromStdString(m_dialog.Text()));
    m_icon->setVisible(m_dialog.QuestionIcon());
    m_pcPictures->setVisible(m_dialog.Picture() == PortPicture::PcPort);
    m_dnPicture->setVisible(m_dialog.Picture() == PortPicture::DnPort);

    // Buttons, rebuilt only when their captions change.
    const auto& wanted = m_dialog.Buttons();
    // Captions are compared in their keyed form, because the buttons' text holds the added &
    // markers.
    bool same = wanted.size() == m_buttons.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
        same = m_buttons[i]->text() == KeyedCaption(wanted[i].caption);
    if (!same) {
        // Deleting a button also takes it out of m_buttonRow.
        for (QPushButton* b : m_buttons)
            delete b;
        m_buttons.clear();
        for (const auto& b : wanted) {
            auto* button = new QPushButton(KeyedCaption(b.caption), this);
            button->setAutoDefault(false);
            button->setDefault(b.role == DialogButton::Ok); // Enter answers OK, never Cancel
            // The role is copied, so the lambda holds its own value and not a reference into the
            // dialog's list.
            const DialogButton role = b.role;
            connect(button, &QPushButton::clicked, this, [this, role] { Press(role); });
            m_buttonRow->addWidget(button);
            m_buttons.push_back(button);
        }
        // Together with the stretch added at construction, this keeps the buttons away from the
        // edges of the row.
        m_buttonRow->addStretch(1);
        // New captions may widen the dialog: it stays whole on the screen.
        if (isVisible()) {
            layout()->activate();
            KeepInsideScreen(*this, parentWidget());
        }
    }

    if (m_dialog.Animating())
        m_animation->Start();
    else
        m_animation->Stop();

    // Run exactly the timers the dialog asks for.
    const auto& timers = m_dialog.Timers();
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        const auto want = timers.find(it->first);
        // A timer is replaced when its id is gone or its period changed: an id 1 asked at 500 ms
        // and then at 250 ms is stopped and freed here, then made again by the loop below.
        if (want == timers.end() || want->second != it->second.second) {
            // The timer may be the one whose tick brought us here: stop it now, free it later.
            it->second.first->stop();
            it->second.first->deleteLater();
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, period] : timers) {
        // Timers kept above run on without a restart, so their next tick keeps its time.
        if (m_timers.count(id))
            continue;
        auto* timer = new QTimer(this);
        timer->setInterval(period);
        // The binding is copied into a plain int, because a lambda cannot capture a structured
        // binding before C++20.
        const int timerId = id;
        connect(timer, &QTimer::timeout, this, [this, timerId] { Tick(timerId); });
        timer->start();
        m_timers[id] = {timer, period};
    }

    // The isVisible check keeps done from running before exec has shown the window, as when the
    // init call already ended the dialog.
    if (m_dialog.Ended() && isVisible())
        done(m_dialog.Result() == DialogResult::Ok ? QDialog::Accepted : QDialog::Rejected);
}

// Escape goes through Press, so the dialog decides whether to end; the window closes only when
// Refresh sees that it has ended.
void CModalDialogWidget::reject() { Press(DialogButton::Cancel); }

void CModalDialogWidget::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Beside the console where the screen has room, and whole on the screen at any scale.
    if (!event->spontaneous())
        PlaceBesideConsole(*this, parentWidget());
}

void CModalDialogWidget::closeEvent(QCloseEvent* event)
{
    // The dialog may refuse Cancel, or the press may wait for a running call; until the dialog has
    // ended, the close is ignored and the window stays.
    if (!m_dialog.Ended())
        Press(DialogButton::Cancel);
    if (m_dialog.Ended())
        event->accept();
    else
        event->ignore();
}
