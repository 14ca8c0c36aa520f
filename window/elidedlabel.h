#pragma once

#include <QLabel>
#include <QString>

// A one-line plain-text label that never cuts its text mid-letter: a text wider than the
// label is shown elided at the right with "…", and the whole text becomes the tool tip; a
// text that fits is shown unchanged, with no tool tip. text() is always the whole text.
//
// The shown form follows the label's width and font, so it is recomputed when the window's
// layout resizes or re-fonts the label. Internal to the window library (status and result
// lines), which sets texts through this class: QLabel::setText() called on a QLabel pointer
// would leave the tool tip behind.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent);

    void setText(const QString &text);
    // The text as painted: text() when it fits the contents width, else its elided form.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateToolTip();
};
