#include "app/startup_id.h"

// Built without XCB: a panel on X11 raises its window without the startup id.

void useStartupId(QWidget *, const QByteArray &) {}
