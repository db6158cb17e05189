#include "main/start_hooks.h"

void applyStartHooks(StartOptions &) {}

void installStartHooks(QApplication &) {}
