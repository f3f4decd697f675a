#pragma once
#include <QLabel>

// A one-line label for a long text such as a file name: it asks for no more width than
// `widestChars` average characters and draws its text elided in the middle when it has less
// room than the text needs; the whole text is its tooltip. text() stays the whole text.
class CElidedLabel : public QLabel {
public:
    CElidedLabel(int widestChars, QWidget* parent);
    void SetWholeText(const QString& text);
    // The text as drawn now.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_widestChars;
};
