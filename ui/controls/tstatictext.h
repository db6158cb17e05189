#pragma once

#include <QLabel>

// A one-line caption that is always exactly as wide as its text, so that a
// scale caption never covers the slider beside it.
class TStaticText : public QLabel
{
    Q_OBJECT

public:
    explicit TStaticText(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void fitWidth();
};
