#pragma once
// Button labels that show every word they hold: a label wider than the room
// it has breaks between words onto more lines instead of being cut.
#include <QString>

class QAbstractButton;
class QFontMetrics;

// `text` with its '&' doubled: button labels read a single one as a
// mnemonic marker and hide it.
QString literal_button_text(QString text);

// `text` broken between words into lines no wider than `width`; a word wider
// than that keeps a line of its own.
QString wrapped_to(const QString& text, const QFontMetrics& metrics, int width);

// Shows `text` (as written, '&' included) on `button`, on one line when the
// button is then no wider than `width`, else broken between words so that
// it is.
void fit_button_label(QAbstractButton* button, const QString& text, int width);
