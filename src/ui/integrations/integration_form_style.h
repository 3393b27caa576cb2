#pragma once
// The style sheet shared by the integration dialogs (connection, scenarios,
// project integration), written for the dark theme; each dialog adds the
// object names of its own frame, content and viewport.
#include <QString>
#include <QStringList>

// `surfaces` are the selectors painted #242424 ("QFrame#FormContainer", ...).
QString integration_form_style(const QStringList& surfaces);
