#pragma once

#include <QString>

#include <string>

// Both throw SettingsError, with the table text for the errno behind the
// failure.

// The bytes as stored, with no line-end translation. Only a regular file is
// read: a folder, a pipe or a device in its place is "File access denied".
std::string readSettingsFile(const QString &path);

// Replaces the file in one step, so whatever goes wrong the file holds
// either all of the old content or all of the new. A file that could not be
// written in place is refused even where the replacement could go through.
void writeSettingsFile(const QString &path, const std::string &content);
