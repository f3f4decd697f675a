// report_picture: a report page as Qt's QTextBrowser shows it, saved as a PNG, for the README.
//
//   QT_QPA_PLATFORM=offscreen build/bin/report_picture REPORT.html OUT.png [WIDTH]
//
// QTextBrowser knows a subset of HTML and CSS: the page's print rules and the SHA-256's
// shortening on screen are a browser's, so here the hash shows whole, as in print.
#include <QApplication>
#include <QFile>
#include <QTextBrowser>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: report_picture REPORT.html OUT.png [WIDTH]\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int width = argc > 3 ? QByteArray(argv[3]).toInt() : 1100;
    QTextBrowser browser;
    browser.setOpenLinks(false);
    browser.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser.setHtml(QString::fromUtf8(file.readAll()));
    browser.resize(width, 400);
    browser.document()->setTextWidth(browser.viewport()->width());
    const int height = static_cast<int>(browser.document()->size().height()) + 2 * browser.frameWidth() + 8;
    browser.resize(width, qMin(height, 1400));
    browser.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    if (!browser.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
