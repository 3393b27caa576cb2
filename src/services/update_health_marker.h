#pragma once
// The new build's side of the update health handshake: as soon as it has
// started it writes "ready\n" to the marker the update helper waits for.
#include <QString>

// The folder every marker must lie in: the per-user (0700) update folder
// "update-health" below the temp folder, created when missing.
QString update_health_folder();

// Writes the marker through a temporary file and an atomic replace. False,
// with nothing written, for a path outside the health folder (at any depth
// after links are resolved; "~" means the home folder); false on any file
// error.
bool mark_update_startup_success(const QString& marker_path);
