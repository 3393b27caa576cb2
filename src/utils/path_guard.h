#pragma once
// Containment checks for paths that come from outside (the assistant, the
// server, downloads): a path counts as inside a folder only when it stays
// inside after symbolic links are resolved, so a link planted in a project
// cannot carry a write, delete or move out of it.
#include <QString>

// The absolute, canonical form of `path` even when its last parts do not
// exist yet: the deepest existing ancestor is resolved through symbolic links
// (dangling links are followed by their target text) and the missing rest is
// appended. Empty when a link chain is too long to resolve.
QString canonical_path_allowing_missing(const QString& path);

// True when `target` is `root` itself or lies below it once both are
// canonicalised. Letter case is compared as the host file system does.
bool path_is_inside(const QString& root, const QString& target);
