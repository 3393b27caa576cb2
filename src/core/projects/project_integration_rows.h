#pragma once
// The rows of a project's Integrations page, built from the three lists the
// server gives: the catalogue, the user's connections and the project's
// integrations. Records are passed through as the server sent them, with
// the fields the list shows added.
#include "utils/json.h"

#include <QString>

// Trimmed, lower-cased, with the database keys read as their catalogue keys
// (db_postgres -> postgresql, db_mysql -> mysql, ...).
QString canonical_integration_key(const QString& key);

// The connection a project integration uses: the user's connection with its
// `connection_id`, else the first embedded `connection` summary of a project
// integration with that id; null when neither exists.
Json project_integration_connection(const Json& connection_id, const Json& connections, const Json& integrations);

// One record per project integration, in the server's order, with
// integration_key, service_name, display_name, connection_status,
// last_validated_at and last_success_at filled in.
Json project_integration_rows(const Json& catalog, const Json& connections, const Json& integrations);

// "Try in chat: ..." with the first three example prompts of the row's
// service, else the hint to select a connection.
QString integration_examples_text(const Json& row, const Json& catalog, const Json& connections,
                                  const Json& integrations);

// A JSON id as text ("12" for 12 and for "12"); empty for null.
QString json_id_text(const Json& value);
