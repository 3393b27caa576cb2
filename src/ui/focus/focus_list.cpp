/*
 * Shows one page of focuses as custom row widgets, with a completion counter, refresh and create
 * buttons, search and filter controls and paging. The owner feeds pages through render_list or
 * clear and learns of user actions through the on_ callbacks, each called only when set. Filter
 * and paging changes are reported through on_filters_changed with the offset to load, not fetched
 * here. A row with an open menu or question takes a hold; while any hold lives, a new page waits
 * in pending_ and is drawn when the last hold ends.
 */
#include "ui/focus/focus_list.h"

#include "ui/components/base_label.h"
#include "ui/components/button_factory.h"
#include "ui/components/pie_indicator.h"
#include "ui/components/theme_icon_button.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kHeaderButtonSize = 36;
constexpr int kHeaderIconSize = 20;
constexpr int kPageButtonSize = 32;
constexpr int kPageIconSize = 18;
constexpr int kFilterSideMargin = 16;
constexpr int kFilterSpacing = 8;
constexpr int kFilterMinimumWidth = 40;
// QLineEdit's size hint is room for this many "x" plus its frame, padding,
// text margins and the clear button's place.
constexpr int kLineEditHintCharacters = 17;

// Pairs a text marked for translation with the fixed value reported to on_filters_changed.
struct Choice {
    const char* text;
    const char* value;
};
const Choice kScopes[] = {{N_("My focuses"), "mine"}, {N_("All people"), "all"}};
const Choice kStates[] = {
    {N_("All states"), "all"}, {N_("Open"), "open"}, {N_("Closed"), "closed"}, {N_("Archived"), "archived"}};

// The shown text is translated while the item data keeps the untranslated value, so the filters
// report the same value in any language.
QComboBox* make_combo(const Choice* choices, std::size_t count, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    for (std::size_t i = 0; i < count; ++i) {
        combo->addItem(_(QString::fromLatin1(choices[i].text)), QString::fromLatin1(choices[i].value));
    }
    return combo;
}

// An item without data falls back to the given default, mine for scope and all for state as the
// callers pass them.
QString combo_value(const QComboBox* combo, const char* fallback)
{
    const QString value = combo->currentData().toString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString empty_text()
{
    return _(QStringLiteral("No focuses yet. Create one to get started."));
}

} // namespace

FocusList::FocusList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FocusList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* counter = new QHBoxLayout();
    counter->setContentsMargins(16, 0, 16, 0);
    counter->setSpacing(8);
    pie_ = new PieIndicator(this);
    pie_->setFixedSize(16, 16);
    counter->addWidget(pie_);
    completed_label_ = new BaseLabel(this, {}, TextStyles::hdln17, QStringLiteral("#FFFFFF"));
    counter->addWidget(completed_label_, 1);
    layout->addLayout(counter);
    layout->addSpacing(16);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 0, 16, 16);
    header->setSpacing(8);
    header->addStretch(1);
    // Refresh reports the project id of the page last drawn; with no callback set, refresh and
    // create do nothing.
    refresh_ = create_icon_button(QStringLiteral("assets/icons/focus/action_refresh.svg"),
                                  QStringLiteral("FocusIconButton"),
                                  [this] {
                                      if (on_refresh_requested) {
                                          on_refresh_requested(project_id_);
                                      }
                                  },
                                  kHeaderButtonSize, kHeaderIconSize, _(QStringLiteral("Refresh")), this);
    create_ = create_icon_button(QStringLiteral("assets/icons/add.svg"), QStringLiteral("FocusIconButton"),
                                 [this] {
                                     if (on_create_requested) {
                                         on_create_requested();
                                     }
                                 },
                                 kHeaderButtonSize, kHeaderIconSize, _(QStringLiteral("New focus")), this);
    header->addWidget(refresh_);
    header->addWidget(create_);
    layout->addLayout(header);

    filters_ = new QVBoxLayout();
    filters_->setContentsMargins(kFilterSideMargin, 0, kFilterSideMargin, 12);
    filters_->setSpacing(kFilterSpacing);
    search_ = new QLineEdit(this);
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(_(QStringLiteral("Search focuses")));
    scope_ = make_combo(kScopes, std::size(kScopes), this);
    state_ = make_combo(kStates, std::size(kStates), this);
    // Their room comes from arrange_filters: a minimum from their texts
    // would keep the pane from narrowing to where they move apart.
    for (QWidget* filter : std::initializer_list<QWidget*>{search_, scope_, state_}) {
        filter->setMinimumWidth(kFilterMinimumWidth);
    }
    // Arranged once here with the current width; resizeEvent arranges them again.
    arrange_filters();
    layout->addLayout(filters_);

    list_ = new QListWidget(this);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(1); // 2 px between items: QListWidget puts the spacing on both sides
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // set_loading flips this property along with the controls' enabled state.
    list_->setProperty("loading", false);
    layout->addWidget(list_, 1);

    empty_label_ = new QLabel(empty_text(), this);
    empty_label_->setObjectName(QStringLiteral("FocusListEmpty"));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    layout->addWidget(empty_label_);

    auto* paging = new QHBoxLayout();
    paging->setContentsMargins(16, 10, 16, 0);
    range_label_ = new QLabel(QStringLiteral("0–0 of 0"), this);
    paging->addWidget(range_label_);
    paging->addStretch(1);
    previous_ = create_icon_button(QStringLiteral("assets/icons/focus/action_previous.svg"),
                                   QStringLiteral("FocusIconButton"), [this] { previous_page(); }, kPageButtonSize,
                                   kPageIconSize, _(QStringLiteral("Previous")), this);
    next_ = create_icon_button(QStringLiteral("assets/icons/focus/action_next.svg"), QStringLiteral("FocusIconButton"),
                               [this] { next_page(); }, kPageButtonSize, kPageIconSize, _(QStringLiteral("Next")),
                               this);
    paging->addWidget(previous_);
    paging->addWidget(next_);
    layout->addLayout(paging);

    // Finishing a search edit reports the filters with the current offset kept, while a scope or
    // state change goes back to the first page first.
    connect(search_, &QLineEdit::editingFinished, this, [this] { emit_filters(); });
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] { reset_and_emit_filters(); });
    connect(state_, &QComboBox::currentIndexChanged, this, [this] { reset_and_emit_filters(); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { handle_item_clicked(item); });
    connect(list_, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { open_context_menu(position); });

    // Shows 0–0 of 0 and the empty text until the first page arrives.
    update_paging();
    update_empty_state();
}

FocusListItemWidget* FocusList::row_widget(int row) const
{
    // The cast relies on draw_page having set a FocusListItemWidget on every row; a row without a
    // widget yields null.
    return static_cast<FocusListItemWidget*>(list_->itemWidget(list_->item(row)));
}

void FocusList::render_list(const QString& project_id, const QList<FocusEntry>& entries,
                            const std::optional<FocusListMeta>& meta)
{
    show_page({project_id, entries, meta});
}

FocusListHold FocusList::hold_redraw()
{
    // Each call raises the count; the returned hold carries a deleter that calls release_hold only
    // while the list still exists.
    ++holds_;
    const QPointer<FocusList> list(this);
    return FocusListHold(nullptr, [list](void*) {
        if (list) {
            list->release_hold();
        }
    });
}

void FocusList::release_hold()
{
    // Holds may end in any order; only the last one draws, and only if a page is waiting. E.g.
    // with two holds and a page pending, the page is drawn when the count drops from 1 to 0.
    if (--holds_ > 0 || !pending_) {
        return;
    }
    // The page is moved out and pending_ cleared before drawing, so a hold taken during the draw
    // starts with nothing pending.
    const Page page = std::move(*pending_);
    pending_.reset();
    draw_page(page);
}

void FocusList::show_page(Page page)
{
    if (holds_ > 0) {
        // A row's menu or the question its entry asks is up: the periodic
        // refresh must not delete the row under it. The newest page waits.
        if (!page.meta && pending_) {
            // A newer page without paging data keeps the paging of the page it replaces, so that
            // data is not lost.
            page.meta = pending_->meta;
        }
        pending_ = std::move(page);
        return;
    }
    draw_page(page);
}

void FocusList::draw_page(const Page& page)
{
    const QList<FocusEntry>& entries = page.entries;
    project_id_ = page.project_id;
    focuses_ = entries;
    // Paging values change only when the page carries meta; otherwise the previous total, offset
    // and limit stay.
    if (page.meta) {
        total_ = static_cast<int>(page.meta->total);
        offset_ = static_cast<int>(page.meta->offset);
        limit_ = static_cast<int>(page.meta->limit);
    }

    // Deleting the rows' widgets is deferred: a click handler of one of
    // them may be what led here.
    for (int row = 0; row < list_->count(); ++row) {
        if (QWidget* widget = list_->itemWidget(list_->item(row))) {
            list_->removeItemWidget(list_->item(row));
            widget->hide();
            widget->deleteLater();
        }
    }
    list_->clear();
    // Each row widget forwards its actions to the list's callbacks by focus id and can take a hold
    // on the list itself; the widget's size hint sets its item's height.
    for (const FocusEntry& entry : entries) {
        auto* item = new QListWidgetItem(list_);
        auto* widget = new FocusListItemWidget(entry, list_);
        widget->on_edit = [this](const QString& id) { forward(on_edit_requested, id); };
        widget->on_set_active = [this](const QString& id) { forward(on_set_active_requested, id); };
        widget->on_deactivate = [this](const QString& id) { forward(on_deactivate_requested, id); };
        widget->on_reopen = [this](const QString& id) { forward(on_reopen_requested, id); };
        widget->on_archive = [this](const QString& id) { forward(on_archive_requested, id); };
        widget->hold_list = [this] { return hold_redraw(); };
        widget->adjustSize();
        item->setSizeHint(widget->sizeHint());
        list_->setItemWidget(item, widget);
    }

    // Default focuses are left out of both counts, and an entry with no steps is never complete.
    // E.g. four non-default entries, one with 5 of 5 steps done, give 1/4 completed and a pie at
    // 0.25.
    int all = 0;
    int completed = 0;
    for (const FocusEntry& entry : entries) {
        if (entry.is_default) {
            continue;
        }
        ++all;
        const auto [done, steps] = entry.progress();
        if (steps > 0 && done == steps) {
            ++completed;
        }
    }
    completed_label_->setText(format_named(_(QStringLiteral("{count}/{all} completed")),
                                           {{QStringLiteral("count"), QString::number(completed)},
                                            {QStringLiteral("all"), QString::number(all)}}));
    pie_->setPercent(all == 0 ? 0.0 : double(completed) / double(all));
    // A page without project id, as clear sends, leaves the counter text empty, and its zero
    // entries put the pie at 0.
    if (!page.project_id) {
        completed_label_->clear();
    }
    update_paging();
    update_empty_state();
}

void FocusList::update_paging()
{
    // E.g. offset 20, limit 10 and total 25 show 21–25 of 25 with Previous enabled and Next
    // disabled; a total of 0 shows 0–0 of 0. Both buttons are off while loading.
    const int start = total_ > 0 ? offset_ + 1 : 0;
    const int end = std::min(offset_ + limit_, total_);
    range_label_->setText(format_named(_(QStringLiteral("{start}–{end} of {total}")),
                                       {{QStringLiteral("start"), QString::number(start)},
                                        {QStringLiteral("end"), QString::number(end)},
                                        {QStringLiteral("total"), QString::number(total_)}}));
    previous_->setEnabled(!loading_ && offset_ > 0);
    next_->setEnabled(!loading_ && offset_ + limit_ < total_);
}

void FocusList::update_empty_state()
{
    // Exactly one of the list and the empty text is visible; the text is reset because set_loading
    // may have replaced it.
    const bool has_rows = list_->count() > 0;
    list_->setVisible(has_rows);
    empty_label_->setVisible(!has_rows);
    if (!has_rows) {
        empty_label_->setText(empty_text());
    }
}

void FocusList::set_loading(bool is_loading)
{
    loading_ = is_loading;
    // Disables the list and every control that could start another request, and shows the loading
    // text in the empty label; ending the load restores the list-or-empty choice.
    for (QWidget* widget : std::initializer_list<QWidget*>{list_, create_, refresh_, search_, scope_, state_}) {
        widget->setEnabled(!is_loading);
    }
    update_paging();
    list_->setProperty("loading", is_loading);
    if (is_loading) {
        empty_label_->setText(_(QStringLiteral("Loading focuses…")));
        empty_label_->setVisible(true);
    } else {
        update_empty_state();
    }
}

void FocusList::clear()
{
    // Draws an empty page with no project at offset 0, keeping the current page size; holds delay
    // it like any other page.
    show_page({std::nullopt, {}, FocusListMeta{0, 0, limit_}});
}

void FocusList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange_filters();
}

int FocusList::search_needed_width() const
{
    // The size hint minus the width of the 17 x characters it is built from leaves only the frame
    // and margins; the placeholder's own width is added back, giving room for the whole
    // placeholder.
    const QFontMetrics metrics = search_->fontMetrics();
    const int chrome = search_->sizeHint().width() - kLineEditHintCharacters * metrics.horizontalAdvance(u'x');
    return chrome + metrics.horizontalAdvance(search_->placeholderText());
}

// The search box and the two filters share one row while the search
// placeholder and the filters' choices fit in full. A narrower pane, or the
// longer words of another language, gives the search box a row of its own
// and the filters the row below, or each filter a row when even two do not
// fit side by side. The search box takes what its row leaves; filters on a
// row of their own share it in proportion to their texts.
void FocusList::arrange_filters()
{
    QWidget* const filters[] = {search_, scope_, state_};
    const std::array<int, 3> needed = {search_needed_width(), scope_->sizeHint().width(),
                                       state_->sizeHint().width()};
    // E.g. a 400 px pane leaves 368; with needs of 200, 90 and 100 the filters take 198 and the
    // full row 406 does not fit, so the search box gets row 0 and both filters share row 1.
    const int available = width() - 2 * kFilterSideMargin;
    const int both_filters = needed[1] + kFilterSpacing + needed[2];
    std::array<int, 3> rows{0, 1, 2};
    if (needed[0] + kFilterSpacing + both_filters <= available) {
        rows = {0, 0, 0};
    } else if (both_filters <= available) {
        rows = {0, 1, 1};
    }
    // Rebuilding only when the row plan changes keeps ordinary resizes from tearing the layout
    // down.
    if (rows == filter_rows_) {
        return;
    }
    filter_rows_ = rows;
    // Deleting a row deletes its layout items; the filters stay children of
    // the list.
    while (QLayoutItem* line = filters_->takeAt(0)) {
        delete line;
    }
    QHBoxLayout* line = nullptr;
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (i == 0 || rows[i] != rows[i - 1]) {
            line = new QHBoxLayout();
            line->setSpacing(kFilterSpacing);
            filters_->addLayout(line);
        }
        // The search box always takes the rest of its row, filters beside it keep their size
        // hints, and filters on a row of their own get a stretch equal to their needed width, e.g.
        // 90:100.
        const bool beside_search = i > 0 && rows[i] == rows[0];
        line->addWidget(filters[i], i == 0 ? 1 : (beside_search ? 0 : needed[i]));
    }
}

void FocusList::emit_filters()
{
    // Reports scope, state, the trimmed search text and the current offset; nothing happens
    // without a callback.
    if (on_filters_changed) {
        on_filters_changed(combo_value(scope_, "mine"), combo_value(state_, "all"), search_->text().trimmed(),
                           offset_);
    }
}

void FocusList::reset_and_emit_filters()
{
    offset_ = 0;
    emit_filters();
}

void FocusList::previous_page()
{
    // E.g. offset 5 with limit 10 goes back to 0 rather than below it.
    offset_ = std::max(0, offset_ - limit_);
    emit_filters();
}

void FocusList::next_page()
{
    // On the last page, e.g. offset 20, limit 10 and total 25, nothing is reported.
    if (offset_ + limit_ >= total_) {
        return;
    }
    offset_ += limit_;
    emit_filters();
}

void FocusList::forward(const FocusIdCallback& callback, const QString& focus_id)
{
    if (callback) {
        callback(focus_id);
    }
}

void FocusList::handle_item_clicked(QListWidgetItem* item)
{
    const int row = list_->row(item);
    // Clicks on rows outside the current entries are ignored; only a manageable focus opens the
    // editor.
    if (row < 0 || row >= focuses_.size()) {
        return;
    }
    // The item view goes on with the clicked item after this returns; a
    // warning the editor request shows must not let a refresh delete it.
    const FocusListHold hold = hold_redraw();
    const FocusEntry entry = focuses_[row];
    if (is_manageable_focus(entry) && on_edit_requested) {
        on_edit_requested(entry.id);
    }
}

void FocusList::open_context_menu(const QPoint& position)
{
    // Clicks on empty space open no menu; the position is mapped from the viewport to screen
    // coordinates for the menu.
    QListWidgetItem* item = list_->itemAt(position);
    if (!item) {
        return;
    }
    open_context_menu_for_row(list_->row(item), list_->viewport()->mapToGlobal(position));
}

void FocusList::open_context_menu_for_row(int row, const QPoint& global_position)
{
    // Rows outside the current entries and focuses with no menu entries open nothing.
    if (row < 0 || row >= focuses_.size()) {
        return;
    }
    const FocusEntry entry = focuses_[row];
    const QList<FocusMenuEntry> entries = focus_menu_entries(entry, is_manageable_focus(entry));
    if (entries.isEmpty()) {
        return;
    }
    // Taken before the menu opens, so a refresh arriving while it is up waits instead of deleting
    // this row.
    const FocusListHold hold = hold_redraw();
    const QString action = choose_focus_action(this, entries, global_position);
    const QHash<QString, FocusIdCallback*> callbacks{
        {QStringLiteral("edit"), &on_edit_requested},
        {QStringLiteral("set_active"), &on_set_active_requested},
        {QStringLiteral("deactivate"), &on_deactivate_requested},
        {QStringLiteral("reopen"), &on_reopen_requested},
        {QStringLiteral("archive"), &on_archive_requested},
    };
    // An action name not in the table, or no choice at all, gives a null pointer and nothing is
    // called.
    if (FocusIdCallback* callback = callbacks.value(action)) {
        forward(*callback, entry.id);
    }
}
