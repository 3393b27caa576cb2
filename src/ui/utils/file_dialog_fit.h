#pragma once
// Qt's own file and folder chooser (used where the desktop offers none)
// opens at a size of its own that cuts its places and column headings,
// longer in Russian than in English. Fitted here before it is shown.
class QFileDialog;

// Widens the places list and each column of the detail view to what its
// heading needs, and the dialog to hold them, within its screen.
void fit_file_dialog(QFileDialog& dialog);
