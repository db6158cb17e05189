#pragma once

#include <QFont>

// The window's text face at the given pixel height. Set on widgets as a
// QFont rather than through a style sheet: a sheet is polished into every
// widget one by one and pushes its font into each of them again.
QFont panelFont(int pixelSize);
