#pragma once
// Builders of the `file_change` record that describes one change a file
// action made: operation, path, status, line counts, the numbers of added and
// deleted lines, and a line diff in hunks with three lines of context,
// capped at 700 rows (a diff of exactly 700 rows is marked cut).
//
// Lines are matched the way difflib's SequenceMatcher does without junk, so
// the counts and hunks agree with what the server computes for its own
// records.
#include "utils/json.h"

#include <QString>
#include <QStringList>

// Lines of `text` split at every line boundary (LF, CR, CR LF, VT, FF, FS,
// GS, RS, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR), without their ends. A
// final boundary starts no further line; empty text has no lines.
QStringList split_text_lines(const QString& text);

Json build_file_change_summary(const QString& path, const QString& previous_body,
                               const QString& new_body, bool previous_exists,
                               const QString& operation = QStringLiteral("write_file"),
                               const QString& old_path = {});
Json build_delete_summary(const QString& path, const QString& previous_body);
Json build_move_summary(const QString& old_path, const QString& new_path);

// Fields of a record read leniently, as records from the server need: a
// count is a whole number, whole-number text (spaces around it allowed) or a
// number cut toward zero, anything else 0; a text field is its text, empty
// when missing or null, and any other value in its JSON form.
long long file_change_count(const Json& record, const char* key);
QString file_change_text(const Json& record, const char* key);

// The short text of a list of records for the assistant: a "Changed files"
// line with the totals, then one line per record. Reads records leniently
// (they may come from the server).
QString summarize_file_changes_for_llm(const QList<Json>& changes);

// The record as one line of JSON with ", " and ": " separators and text
// outside ASCII written as itself: the form that travels to the server.
QString file_change_record_text(const Json& record);
