// Qt's own file and folder chooser opens wide enough for its places and
// every column heading, in English and in the longer Russian.
#include "ui/utils/file_dialog_fit.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

TEST(FileDialogFit, EveryColumnAndThePlacesShowWhole)
{
    QTemporaryDir folder;
    // The empty heading runs the dialog as it is. The second pass puts a longer translated heading
    // on column 3.
    for (const QString& heading : {QString(), QStringLiteral("Дата изменения")}) {
        SCOPED_TRACE(heading.toStdString());
        QFileDialog dialog(nullptr, QStringLiteral("Select Project Directory"), folder.path());
        // Qt's own dialog is forced so its treeView and sidebar children exist for findChild.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setViewMode(QFileDialog::Detail);
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_TRUE(tree && places);
        if (!heading.isEmpty()) {
            // A longer heading, as a translation has it.
            tree->model()->setHeaderData(3, Qt::Horizontal, heading);
        }
        // Fitting runs before show, as the program does, so the first exposed frame is already
        // sized.
        fit_file_dialog(dialog);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QHeaderView* header = tree->header();
        int columns = 0;
        // Each visible column must be at least its size hint, and together the columns must fit
        // the tree's viewport.
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section)) {
                EXPECT_GE(header->sectionSize(section), header->sectionSizeHint(section)) << section;
                columns += header->sectionSize(section);
            }
        }
        EXPECT_LE(columns, tree->viewport()->width()) << "a column runs past the view";
        // Each place in the sidebar must fit its viewport's width without being cut.
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            EXPECT_LE(places->sizeHintForIndex(places->model()->index(row, 0)).width(), places->viewport()->width())
                << places->model()->index(row, 0).data().toString().toStdString();
        }
    }
}

} // namespace
