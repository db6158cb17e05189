#pragma once

class QWidget;

// What a screen reader says about the panel's controls: each slider's name
// and its position in the unit of its scale, the input buttons as radio
// buttons, the hidden field as editable text, and the status panels with
// their texts. Names come from one table here rather than from the form, so
// the form stays the design alone.
void setUpAccessibility(QWidget *window);
