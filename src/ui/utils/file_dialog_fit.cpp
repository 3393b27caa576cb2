/*
 * Resizes a non-native QFileDialog so that its places list and its visible detail columns fit
 * their text, then sizes the dialog to hold both, capped by the free area of its screen. The child
 * views are found by object name, and if any is missing the dialog is left untouched. Columns are
 * widened but never narrowed, and the dialog only grows, except where the screen bounds it.
 */
#include "ui/utils/file_dialog_fit.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace {

// Room for a file name beside the other columns.
constexpr int kNameColumnMinimum = 260;
// Floor for the places pane, which widens further to fit its longest entry.
constexpr int kPlacesMinimum = 170;
// Kept free around the dialog on its screen.
constexpr int kScreenMargin = 48;

} // namespace

void fit_file_dialog(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!tree || !places || !splitter) {
        // A native dialog: the desktop sizes its own.
        return;
    }
    QHeaderView* header = tree->header();
    int columns = 0;
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section)) {
            continue;
        }
        // Each column gets its hinted size plus two average characters, and the name column gets
        // at least 260 pixels. For example, a hint of 180 plus 2 × 7 gives 194, which is raised to
        // 260 for column 0.
        const int needed = std::max(header->sectionSizeHint(section) + header->fontMetrics().averageCharWidth() * 2,
                                    section == 0 ? kNameColumnMinimum : 0);
        if (header->sectionSize(section) < needed) {
            header->resizeSection(section, needed);
        }
        columns += header->sectionSize(section);
    }
    int places_width = kPlacesMinimum;
    for (int row = 0; places->model() && row < places->model()->rowCount(); ++row) {
        const int text = places->sizeHintForIndex(places->model()->index(row, 0)).width();
        places_width = std::max(places_width, text + 2 * places->frameWidth() + places->fontMetrics().averageCharWidth() * 2);
    }
    // What the dialog needs beyond the two panes: its margins, the splitter
    // handle, the frames and a vertical scroll bar.
    const int chrome = dialog.sizeHint().width() - splitter->sizeHint().width() + splitter->handleWidth()
        + 2 * tree->frameWidth() + 2 * places->frameWidth() + tree->verticalScrollBar()->sizeHint().width();
    // The height grows to 160 pixels over the dialog's hint, and never drops below the current
    // height.
    QSize wanted(std::max(dialog.width(), places_width + columns + chrome),
                 std::max(dialog.height(), dialog.sizeHint().height() + 160));
    QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size() - QSize(kScreenMargin, kScreenMargin);
        wanted = wanted.boundedTo(room);
    }
    dialog.resize(wanted);
    // The places pane gets its measured width and the tree pane gets the rest of the new width.
    splitter->setSizes({places_width, std::max(0, wanted.width() - places_width)});
}
