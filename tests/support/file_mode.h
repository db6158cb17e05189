#pragma once

#include <QString>

// The permission bits of path (07777 of st_mode), or -1 when it cannot be
// looked at.
int fileMode(const QString &path);
