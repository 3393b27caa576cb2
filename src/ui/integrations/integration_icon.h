#pragma once
// The provider icon of an integration key (assets/icons/integrations/):
// trimmed and lower-cased, legacy database keys included; any other key
// gets the custom MCP icon. GitHub's follows the theme.
#include <QIcon>
#include <QString>

QIcon integration_icon(const QString& integration_key);
// The asset path behind it ("assets/icons/integrations/jira.svg").
QString integration_icon_path(const QString& integration_key);
