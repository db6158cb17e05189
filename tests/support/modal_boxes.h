#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Catches every message box that becomes modal while it lives, records what
// it said and presses its button, so a box never blocks a test.
class ModalBoxes : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        bool applicationModal = false;
    };

    explicit ModalBoxes(QObject *parent = nullptr);

    int count() const { return static_cast<int>(m_boxes.size()); }
    const Box &at(int index) const { return m_boxes.at(index); }
    QList<Box> takeAll();
    QString texts() const;  // for failure messages

    // While true, boxes are recorded but left open (to look at one that is
    // still up); pressKey() then answers it the way a user would.
    void setHolding(bool holding) { m_holding = holding; }
    QMessageBox *openBox() const;

private:
    void poll();

    QTimer m_timer;
    QList<Box> m_boxes;
    QMessageBox *m_lastSeen = nullptr;
    bool m_holding = false;
};
