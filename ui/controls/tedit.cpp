// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/tedit.h"

#include <QLineEdit>

TEdit::TEdit(QWidget *parent)
    : QWidget(parent)
{
    // What a line edit asks for, so a shown field takes focus and room as
    // one would.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
}

void TEdit::setText(const QString &text)
{
    if (m_editor)
        m_editor->setText(text);
    takeText(text);
}

QSize TEdit::sizeHint() const
{
    return m_editor ? m_editor->sizeHint() : QWidget::sizeHint();
}

QSize TEdit::minimumSizeHint() const
{
    return m_editor ? m_editor->minimumSizeHint() : QWidget::minimumSizeHint();
}

void TEdit::showEvent(QShowEvent *event)
{
    if (!m_editor)
        buildEditor();
    QWidget::showEvent(event);
}

void TEdit::resizeEvent(QResizeEvent *event)
{
    if (m_editor)
        m_editor->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TEdit::buildEditor()
{
    m_editor = new QLineEdit(m_text, this);
    m_editor->setGeometry(rect());
    // In the tab order where the field stands, before the field hands its
    // focus on: Tab passes over a widget with a focus proxy.
    setTabOrder(this, m_editor);
    setFocusProxy(m_editor);
    connect(m_editor, &QLineEdit::textChanged, this, &TEdit::takeText);
    m_editor->show();
    // Layouts asked before there was anything to measure.
    updateGeometry();
}

// The one place the text changes: the editor's own textChanged, for a text
// set by the program, comes here before setText() does and finds nothing new.
void TEdit::takeText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}
