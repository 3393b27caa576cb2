#pragma once
// The texts of a file-change item, built from one `file_change` record. The
// records may come from the server, so every field is read leniently and
// every text from the record is escaped before it reaches HTML.
#include "utils/json.h"

#include <QString>

// "{old_path} -> {path}" for a move, else the path; plain text.
QString file_change_path_text(const Json& change);

// Rich text: "+N" in green and "-N" in red (each only above 0, joined by a
// grey slash, on one line); without either, the escaped status in grey.
QString file_change_counts_html(const Json& change);

// The diff table of the record: one row per diff row with old and new line
// numbers, "unchanged lines" for skipped runs and a notice when the diff was
// cut short; a short note instead when the record has no diff rows.
QString file_change_diff_html(const Json& change);
