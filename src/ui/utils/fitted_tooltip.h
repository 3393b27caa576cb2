#pragma once
// Tooltips that show text from the user or a server (a project name, a
// queued message, a service's error) can be of any length: a 10,000
// character name made a tooltip taller than the screen. The tooltip text is
// wrapped to a readable width and cut, with an ellipsis, to a share of the
// screen; text that could be taken for markup is escaped.
#include <QString>

class QWidget;

// The tooltip for `text` shown over `widget` (its screen; the primary one
// without a widget): plain text with line breaks, or escaped rich text when
// the text looks like markup. Empty for an empty text; a short plain text
// comes back as it is.
QString fitted_tooltip(const QString& text, const QWidget* widget = nullptr);
