/*
 * Shows the transcript as a scroll area over a vertical layout of entry widgets, with a bottom
 * spacer that stays last and an optional thinking dock that new entries go above. New entries pass
 * through dispatch_entry, which picks a widget from the role tokens, then _insert_widget. They are
 * recorded in entries_, which drives avatar grouping, script binding, layout refreshes and
 * tracking of the reading position. Scrolling runs as a small state machine: following_ says
 * whether output pulls the view down, dispatch_timer_ merges follow requests into one animated or
 * direct scroll, and finalize_timer_ re-checks until the bottom holds. When not following, range
 * changes restore the entry being read; history prepends are compensated by content growth;
 * inserts while the dock shows keep the dock at its on-screen y. Update batches defer repaints,
 * follow and dock restores to the outermost end.
 */
#include "ui/components/transcript/native_chat_thread.h"

#include "services/ui/styles_service.h"
#include "ui/components/transcript/activity_widgets.h"
#include "ui/components/transcript/attachment_gallery.h"
#include "ui/components/transcript/html_message_view.h"
#include "ui/components/transcript/bubble_widget.h"
#include "ui/components/transcript/message_body_widget.h"
#include "ui/components/transcript/message_html.h"
#include "ui/components/transcript/message_row_widget.h"
#include "ui/components/transcript/script_bound_widgets.h"
#include "ui/components/transcript/system_message_widget.h"
#include "ui/components/transcript/transcript_cards.h"
#include "ui/components/transcript/transcript_layout.h"
#include "utils/translation.h"

#include <QAbstractSlider>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// Qt's largest widget size, used to lift a temporary maximum height.
constexpr int kMaxWidgetHeight = 16777215;
constexpr int kFinalizeAfterForcedJumpMs = 48;
constexpr int kFinalizeAfterAnimationMs = 72;
constexpr int kFinalizeRetestMs = 80;
constexpr int kFinalizeInitialLoadMs = 36;
constexpr int kFinalizeReaimExtraMs = 60;
// Restoring again at 0, 24 and 80 ms after the immediate pass catches layout passes that land on
// later event-loop turns.
constexpr int kDockRestoreDelays[] = {0, 24, 80};
// Together with the immediate step and the final step at kPrependRestoreFinalMs, the last of which
// ends the restore.
constexpr int kPrependRestoreDelays[] = {24, 80, 160};
constexpr int kPrependRestoreFinalMs = 260;

const QString kBackground = QStringLiteral("#1A1A1A");

const QStringList kBubbleRoles = {QStringLiteral("bot"), QStringLiteral("tool"), QStringLiteral("user"),
                                  QStringLiteral("assistant")};

// "bot quick_replies" gives "bot"; a blank role has no tokens and is returned as it is.
QString primary_role_of(const QStringList& tokens, const QString& role)
{
    return tokens.isEmpty() ? role : tokens.first();
}

// A widget added to a visible layout is shown only on a later event-loop
// turn, and until then it counts for nothing in the content's size. Scroll
// positions are computed right after inserts, so entries are shown at once.
void show_now(QWidget* widget)
{
    // A widget that was shown or hidden explicitly is left as it is, so one hidden on purpose
    // stays hidden.
    if (widget->parentWidget() != nullptr && widget->parentWidget()->isVisible() &&
        !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        widget->show();
    }
}

// Non-string items are skipped; anything that is not an array gives an empty list.
QStringList texts_of(const Json& array)
{
    QStringList texts;
    if (!array.is_array()) {
        return texts;
    }
    for (const Json& item : array) {
        if (item.is_string()) {
            texts.append(QString::fromStdString(item.get<std::string>()));
        }
    }
    return texts;
}

// An entry already bound to a script is recognised by its widget type.
bool is_script_bound(QWidget* widget)
{
    return dynamic_cast<ScriptBoundMessageRowWidget*>(widget) != nullptr ||
           dynamic_cast<ScriptBoundInfoWidget*>(widget) != nullptr;
}

} // namespace

NativeChatThread::NativeChatThread(QWidget* parent) : ChatTranscript(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_area_ = new QScrollArea(this);
    // Resizable, so the content follows the viewport's size; content_ ignores its own width hint
    // (below) for the same reason.
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The transcript paints its background itself (paintEvent) and the
    // sheets above the rows hold no colour: a theme switch then sets no sheet
    // on an ancestor of the rows, which would make Qt re-polish every row
    // below it. The viewport's sheet applies to everything inside it, so no
    // row part takes a background from the application sheet. Menus and
    // tool tips are children of the widgets they serve (a code block's or a
    // diagram source's context menu, a diagram's Save menu, a button's tip)
    // but windows of their own: a transparent one shows black, so they keep
    // a background, named by the palette so the sheet reads the same in
    // every theme.
    StylesService::setThemedStyleSheet(
        scroll_area_,
        QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                       "QScrollBar:vertical { background: transparent; }\n"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    StylesService::setThemedStyleSheet(
        scroll_area_->viewport(),
        QStringLiteral("* { background: transparent; }\nQMenu { background-color: palette(window); }\n"
                       "QToolTip { background-color: palette(alternate-base); }"));
    outer->addWidget(scroll_area_);

    // Created without a parent; setWidget below reparents it into the viewport.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("NativeChatContent"));
    // The content is as wide as the view, whatever a row asks for: a row
    // wider than the view (a wide diagram before the layout refresh fixes
    // its width) would otherwise widen it, and with the sideways bar off a
    // focus change or a sideways wheel could then scroll every row out of
    // the view until the window grew.
    content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setAlignment(Qt::AlignTop);
    content_layout_->setContentsMargins(CONTENT_SIDE_MARGIN, 0, CONTENT_SIDE_MARGIN, 0);
    content_layout_->setSpacing(ENTRY_SPACING);

    // Its height is the base padding plus bottom_inset_, and every append is inserted before it,
    // so it stays the last item.
    bottom_spacer_ = new QWidget(content_);
    bottom_spacer_->setObjectName(QStringLiteral("NativeChatBottomSpacer"));
    bottom_spacer_->setFixedHeight(TRANSCRIPT_BASE_BOTTOM_PADDING);
    bottom_spacer_->setAttribute(Qt::WA_TranslucentBackground);
    content_layout_->addWidget(bottom_spacer_);
    scroll_area_->setWidget(content_);
    StylesService::setLazyThemeArea(scroll_area_);

    // The overlays are children of the thread rather than of the content, so they stay in place
    // while the content scrolls; resizeEvent places them.
    scroll_button_ = new ScrollToBottomButton(this);
    connect(scroll_button_, &QToolButton::clicked, this, [this] { scroll_to_latest(true); });
    history_loader_ = new HistoryLoaderWidget(this);

    // Both timers are single-shot; _schedule_bottom_follow restarts dispatch_timer_, so a burst of
    // appends gives one scroll.
    dispatch_timer_.setSingleShot(true);
    connect(&dispatch_timer_, &QTimer::timeout, this, [this] { _dispatch_bottom_follow(); });
    finalize_timer_.setSingleShot(true);
    connect(&finalize_timer_, &QTimer::timeout, this, [this] { _finalize_bottom_follow(); });

    QScrollBar* bar = scroll_area_->verticalScrollBar();
    // Every value change checks for history, updates following_ and records the reading position,
    // except while _restore_reading_position sets the value itself.
    connect(bar, &QScrollBar::valueChanged, this, [this](int) {
        _maybe_request_history();
        _update_scroll_state();
        if (!restoring_reading_) {
            _record_reading_position();
        }
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) { _handle_scroll_range_changed(); });
    QScrollBar* sideways = scroll_area_->horizontalScrollBar();
    // The sideways bar is switched off, yet focus changes or sideways wheels can still move it, so
    // any offset is reset to 0.
    connect(sideways, &QScrollBar::valueChanged, sideways, [sideways](int value) {
        if (value != 0) {
            sideways->setValue(0);
        }
    });
    // Only upward actions on the bar arm history loading; a scroll to the top by code alone does
    // not request older messages.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub ||
            action == QAbstractSlider::SliderToMinimum) {
            _arm_history_load();
        }
    });
    connect(bar, &QAbstractSlider::sliderPressed, this, [this] { _arm_history_load(); });
    // Wheel and key events on the viewport, the area and the bar are only watched; see
    // eventFilter.
    scroll_area_->viewport()->installEventFilter(this);
    scroll_area_->installEventFilter(this);
    bar->installEventFilter(this);

    // Deferred to the next turn so the first scroll to the bottom sees a laid-out content.
    QTimer::singleShot(0, this, [this] { _scroll_to_bottom(false); });
}

NativeChatThread::~NativeChatThread()
{
    // Animations are stopped here because their handlers call back into this object.
    for (auto& group : live_animations_) {
        if (group) {
            group->stop();
        }
    }
}

QScrollBar* NativeChatThread::vertical_scroll_bar() const
{
    return scroll_area_->verticalScrollBar();
}

int NativeChatThread::row_width() const
{
    // The floor of 1 keeps setFixedWidth positive while the viewport has no width yet.
    return std::max(1, scroll_area_->viewport()->width() - 2 * CONTENT_SIDE_MARGIN);
}

int NativeChatThread::layout_index_of(QWidget* widget) const
{
    return widget == nullptr ? -1 : content_layout_->indexOf(widget);
}

bool NativeChatThread::is_thinking_shown() const
{
    return !dock_.isNull();
}

bool NativeChatThread::is_autoscroll_running() const
{
    return autoscroll_ && autoscroll_->state() == QAbstractAnimation::Running;
}

// ---- role dispatch ---------------------------------------------------------

bool NativeChatThread::show_avatar_for(const QString& primary_role) const
{
    // The first entry always gets an avatar; after that, only a message right after one of the
    // same primary role goes without, so a second consecutive "bot" reply has none, while a system
    // line in between brings the avatar back.
    if (entries_.isEmpty()) {
        return true;
    }
    const MessageEntry& newest = entries_.last();
    return !(newest.kind == QStringLiteral("message") && newest.role == primary_role);
}

NativeChatThread::Dispatched NativeChatThread::dispatch_entry(const QString& role, const QString& html_content,
                                                              const QStringList& attachments,
                                                              const QString& script_code, const QString& sent_at,
                                                              const QString& llm_mode)
{
    const QStringList tokens = role.split(u' ', Qt::SkipEmptyParts);
    const QString primary = primary_role_of(tokens, role);
    if (kBubbleRoles.contains(primary)) {
        const bool show_avatar = show_avatar_for(primary);
        const bool assistant = primary == QStringLiteral("bot") || primary == QStringLiteral("assistant");
        MessageRowWidget* row = nullptr;
        // A script-bound row is used only for an assistant message that carries script code and no
        // attachments; any other bubble gets a plain row with a body, and attachments go under the
        // body.
        if (!script_code.isEmpty() && assistant && attachments.isEmpty()) {
            row = new ScriptBoundMessageRowWidget(primary, show_avatar, html_content, script_code, content_, sent_at,
                                                  llm_mode);
        } else {
            row = new MessageRowWidget(primary, show_avatar, content_, MessageRowWidget::kDefaultMaxRatio, sent_at,
                                       llm_mode);
            // Attached before being added to the bubble's layout, as attach_content_view expects.
            auto* body = new MessageBodyWidget(html_content, row->bubble(), sent_at);
            row->attach_content_view(body);
            row->bubble()->content_layout()->addWidget(body);
        }
        if (!attachments.isEmpty()) {
            row->bubble()->content_layout()->addWidget(new AttachmentGallery(attachments, row->bubble()));
        }
        return {row, QStringLiteral("message"), primary};
    }
    // Roles without a bubble are tried in order: an integration_confirmation token, shell-script
    // disclosure markup, a script-bound line for sys, info or Error, then a plain system line; the
    // last three are recorded with kind "system".
    if (tokens.contains(QStringLiteral("integration_confirmation"))) {
        return {create_integration_confirmation(html_content, content_), QStringLiteral("integration_confirmation"),
                primary};
    }
    if (const auto disclosure = find_script_disclosure(html_content)) {
        return {new ShellScriptDisclosureWidget(disclosure->label, disclosure->code, content_),
                QStringLiteral("system"), primary};
    }
    if (!script_code.isEmpty() && (primary == QStringLiteral("sys") || primary == QStringLiteral("info") ||
                                   primary == QStringLiteral("Error"))) {
        return {new ScriptBoundInfoWidget(role, html_content, script_code, content_), QStringLiteral("system"),
                primary};
    }
    return {new SystemMessageWidget(role, html_content, content_), QStringLiteral("system"), primary};
}

void NativeChatThread::record_entry(const QString& kind, const QString& role, QWidget* widget,
                                    const QString& terminal_id, const QStringList& attachments)
{
    // The dock and the spacer are never recorded; a deleted entry widget reads as null, and the
    // loops below skip it.
    MessageEntry entry;
    entry.kind = kind;
    entry.role = role;
    entry.widget = widget;
    entry.terminal_id = terminal_id;
    entry.attachments = attachments;
    entries_.append(entry);
}

void NativeChatThread::append_message(const QString& role, const QString& html_content,
                                      const QStringList& attachments, const QString& script_code,
                                      const QString& sent_at, const QString& llm_mode)
{
    // Decided before inserting, because the insert grows the range and would make _at_bottom
    // false.
    const bool follow = _should_follow_output();
    const QStringList tokens = role.split(u' ', Qt::SkipEmptyParts);
    bool anchored = false;
    // Each paragraph becomes a reply button; the callback holds a guarded pointer, so a click
    // after the thread is gone emits nothing.
    if (tokens.contains(QStringLiteral("quick_replies"))) {
        QPointer<NativeChatThread> self = this;
        QWidget* widget = create_quick_reply_widget(
            paragraph_texts(html_content),
            [self](const QString& text) {
                if (self) {
                    emit self->quickReplyClicked(text);
                }
            },
            content_);
        anchored = _insert_widget_preserving_thinking_anchor(widget);
        record_entry(QStringLiteral("quick_replies"), role, widget);
    } else {
        const Dispatched dispatched = dispatch_entry(role, html_content, attachments, script_code, sent_at, llm_mode);
        // While the dock shows, tool and progress rows grow in with an animation instead of
        // appearing at full height at once.
        if (dock_ && (tokens.contains(QStringLiteral("tool")) || tokens.contains(QStringLiteral("progress")))) {
            _prepare_smooth_live_insert(dispatched.widget);
        }
        anchored = _insert_widget_preserving_thinking_anchor(dispatched.widget);
        record_entry(dispatched.kind, dispatched.role, dispatched.widget, {}, attachments);
    }
    // An insert above the dock keeps the dock's on-screen position instead, so no follow runs then
    // and only the button is updated.
    if (follow && !anchored) {
        _run_follow_step(true);
    } else {
        _update_scroll_button();
    }
}

bool NativeChatThread::replace_thinking_with_message(const QString& role, const QString& html_content,
                                                     const QStringList& attachments, const QString& script_code,
                                                     const QString& sent_at, const QString& llm_mode)
{
    if (!dock_) {
        append_message(role, html_content, attachments, script_code, sent_at, llm_mode);
        return true;
    }
    const bool follow = _should_follow_output();
    const int position = content_layout_->indexOf(dock_);
    const Dispatched dispatched = dispatch_entry(role, html_content, attachments, script_code, sent_at, llm_mode);
    // A dock that is missing from the layout is just deleted, and the message goes in above the
    // spacer.
    if (position < 0) {
        dock_->deleteLater();
        dock_ = nullptr;
        _insert_widget(dispatched.widget);
        record_entry(dispatched.kind, dispatched.role, dispatched.widget, {}, attachments);
        if (follow) {
            _run_follow_step(true);
        } else {
            _update_scroll_button();
        }
        return true;
    }
    // The message takes the dock's slot before the dock leaves, so the content height never drops
    // between the two steps.
    content_layout_->insertWidget(position, dispatched.widget);
    show_now(dispatched.widget);
    LiveConversationDock* dock = dock_;
    // Cleared before removal so no later insert aims at the departing dock.
    dock_ = nullptr;
    content_layout_->removeWidget(dock);
    dock->hide();
    dock->deleteLater();
    record_entry(dispatched.kind, dispatched.role, dispatched.widget, {}, attachments);
    request_layout_refresh();
    // With follow false this only updates the scroll button.
    _run_follow_step(follow);
    return true;
}

void NativeChatThread::prepend_message(const QString& role, const QString& html_content,
                                       const QStringList& attachments, const QString& sent_at,
                                       const QString& llm_mode)
{
    // History rows always show an avatar, carry their attachments above the body rather than
    // below, and are recorded with kind "message" whatever their role; they go in at index 0
    // without following, and the caller keeps the view steady through capture_scroll_state and
    // restore_scroll_after_prepend.
    const QStringList tokens = role.split(u' ', Qt::SkipEmptyParts);
    const QString primary = primary_role_of(tokens, role);
    QWidget* widget = nullptr;
    if (kBubbleRoles.contains(primary)) {
        auto* row = new MessageRowWidget(primary, true, content_, MessageRowWidget::kDefaultMaxRatio, sent_at,
                                         llm_mode);
        if (!attachments.isEmpty()) {
            row->bubble()->content_layout()->addWidget(new AttachmentGallery(attachments, row->bubble()));
        }
        auto* body = new MessageBodyWidget(html_content, row->bubble(), sent_at);
        row->attach_content_view(body);
        row->bubble()->content_layout()->addWidget(body);
        widget = row;
    } else {
        widget = new SystemMessageWidget(role, html_content, content_);
    }
    _insert_widget(widget, true);
    MessageEntry entry;
    entry.kind = QStringLiteral("message");
    entry.role = primary;
    entry.widget = widget;
    entries_.prepend(entry);
}

void NativeChatThread::append_integration_discovery(const Json& services, const Json& examples,
                                                    bool has_available_integrations, bool has_project_content)
{
    // Converts the JSON arrays to string lists, keeping only string items.
    append_integration_discovery(texts_of(services), texts_of(examples), has_available_integrations,
                                 has_project_content);
}

void NativeChatThread::append_integration_discovery(const QStringList& services, const QStringList& examples,
                                                    bool has_available_integrations, bool has_project_content)
{
    const bool follow = _should_follow_output();
    QPointer<NativeChatThread> self = this;
    QWidget* widget = create_integration_discovery(
        services, examples, has_available_integrations, has_project_content,
        [self](const QString& text) {
            if (self) {
                emit self->integrationExampleClicked(text);
            }
        },
        [self] {
            if (self) {
                emit self->integrationSetupClicked();
            }
        },
        content_);
    _insert_widget(widget);
    record_entry(QStringLiteral("integration_discovery"), QStringLiteral("sys"), widget);
    _run_follow_step(follow);
}

void NativeChatThread::append_file_changes(const Json& file_changes, const QString& sent_at)
{
    // A non-array or an empty array adds no row.
    if (!file_changes.is_array() || file_changes.empty()) {
        return;
    }
    const bool follow = _should_follow_output();
    QWidget* widget = create_file_changes_row(file_changes, sent_at, content_);
    _insert_widget(widget);
    record_entry(QStringLiteral("file_changes"), QStringLiteral("assistant"), widget);
    _run_follow_step(follow);
}

// ---- terminals -------------------------------------------------------------

TerminalCard* NativeChatThread::terminal(const QString& terminal_id) const
{
    // An id whose card widget has been deleted counts as unknown, so ensure_terminal builds a new
    // card for it.
    const auto found = terminals_.constFind(terminal_id);
    if (found == terminals_.constEnd() || found->first.isNull()) {
        return nullptr;
    }
    return found->second;
}

TerminalCard* NativeChatThread::ensure_terminal(const QString& role, const QString& terminal_id,
                                                const QString& title, const QString& status)
{
    // For a known id only a non-empty status is applied; the role and title are ignored.
    if (TerminalCard* card = terminal(terminal_id)) {
        if (!status.isEmpty()) {
            card->set_status(status);
        }
        return card;
    }
    const bool follow = _should_follow_output();
    const QString entry_role = role.isEmpty() ? QStringLiteral("tool") : role;
    auto* row = new TerminalRowWidget(entry_role, content_);
    // The terminal bubble has no border, background or margins, so the card fills the row.
    row->bubble()->setStyleSheet(QStringLiteral("QFrame#MessageBubble { border: none; background: transparent; }"));
    row->bubble()->content_layout()->setContentsMargins(0, 0, 0, 0);
    QPointer<NativeChatThread> self = this;
    TerminalCard* card = create_terminal_card(
        terminal_id, title.isEmpty() ? _(QStringLiteral("Terminal output")) : title,
        status.isEmpty() ? _(QStringLiteral("Running")) : status,
        [self](const QString& id, const QString& text) {
            if (self) {
                emit self->terminalInputSubmitted(id, text);
            }
        },
        row->bubble());
    row->bubble()->content_layout()->addWidget(card->widget());
    _insert_widget(row);
    // The card's widget is tracked by a guarded pointer so terminal() notices its deletion.
    terminals_.insert(terminal_id, {QPointer<QWidget>(card->widget()), card});
    record_entry(QStringLiteral("terminal"), entry_role, row, terminal_id);
    _run_follow_step(follow);
    return card;
}

void NativeChatThread::append_terminal_output(const QString& role, const QString& terminal_id, const QString& title,
                                              const QString& chunk, const QString& status)
{
    // Taken before ensure_terminal may insert a row; that call runs its own follow step, and the
    // second one only restarts the coalescing timer.
    const bool follow = _should_follow_output();
    TerminalCard* card = ensure_terminal(role, terminal_id, title, status);
    if (!chunk.isEmpty()) {
        card->append_output(chunk);
    }
    _run_follow_step(follow);
}

void NativeChatThread::finalize_terminal_output(const QString& terminal_id, const QString& status)
{
    if (TerminalCard* card = terminal(terminal_id)) {
        card->finalize(status);
    }
}

void NativeChatThread::set_terminal_input_state(const QString& terminal_id, bool waiting, const QString& prompt_text,
                                                bool secret)
{
    TerminalCard* card = terminal(terminal_id);
    if (card == nullptr) {
        // Input state for an unknown id creates a card with the default title and a status taken
        // from `waiting`.
        card = ensure_terminal(QStringLiteral("tool"), terminal_id, _(QStringLiteral("Terminal output")),
                               waiting ? _(QStringLiteral("Running")) : _(QStringLiteral("Finished")));
    }
    card->set_input_state(waiting, prompt_text, secret);
}

// ---- inserting -------------------------------------------------------------

void NativeChatThread::_insert_widget(QWidget* widget, bool prepend)
{
    // Index 0 for a prepend; otherwise just above the dock when it is in the layout, else above
    // the spacer, else at the end. With [a, b, dock, spacer] a new entry lands at 2, giving [a, b,
    // new, dock, spacer].
    int position = content_layout_->count();
    if (prepend) {
        position = 0;
    } else if (dock_ && content_layout_->indexOf(dock_) >= 0) {
        position = content_layout_->indexOf(dock_);
    } else if (content_layout_->indexOf(bottom_spacer_) >= 0) {
        position = content_layout_->indexOf(bottom_spacer_);
    }
    content_layout_->insertWidget(position, widget);
    show_now(widget);
}

void NativeChatThread::_settle_content() const
{
    // Activates the layout and resizes the content at once, so sizes and the scroll range are
    // current without waiting for the event loop; the height is at least the viewport's.
    content_layout_->activate();
    const int height = std::max(content_->sizeHint().height(), scroll_area_->viewport()->height());
    content_->resize(scroll_area_->viewport()->width(), height);
}

std::optional<int> NativeChatThread::dock_viewport_y() const
{
    if (!dock_) {
        return std::nullopt;
    }
    // The dock's top in viewport coordinates; it moves when content above it grows or the view
    // scrolls.
    return dock_->mapTo(scroll_area_->viewport(), QPoint(0, 0)).y();
}

bool NativeChatThread::_insert_widget_preserving_thinking_anchor(QWidget* widget)
{
    if (!dock_) {
        _insert_widget(widget);
        return false;
    }
    // Taken before the insert as the y to keep.
    const std::optional<int> y = dock_viewport_y();
    bool disabled_repaints = false;
    // In a batch only the first insert's y is kept, the position shown before the batch began;
    // end_update_batch restores it.
    if (batch_depth_ > 0) {
        if (!batch_anchor_) {
            batch_anchor_ = true;
            batch_anchor_y_ = y;
        }
    } else if (content_->updatesEnabled()) {
        content_->setUpdatesEnabled(false);
        disabled_repaints = true;
    }
    _insert_widget(widget);
    if (batch_depth_ == 0) {
        _settle_content();
        _schedule_dock_restore(y);
        if (disabled_repaints) {
            content_->setUpdatesEnabled(true);
            content_->repaint();
        }
    }
    // true tells the caller the dock anchor handled the scroll, so no follow runs.
    return true;
}

void NativeChatThread::_restore_dock_now(const QPointer<LiveConversationDock>& dock, std::optional<int> target_y)
{
    // Restores scheduled for a dock that has since been replaced or removed do nothing.
    if (!dock || dock != dock_ || !target_y) {
        return;
    }
    const std::optional<int> current = dock_viewport_y();
    // The bar moves by the drift: with a target of 400 and the dock now at 460 after a 60-pixel
    // row above it, the value grows by 60 and the dock is back at 400.
    if (!current || *current == *target_y) {
        return;
    }
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    bar->setValue(bar->value() + (*current - *target_y));
}

void NativeChatThread::_schedule_dock_restore(std::optional<int> target_y)
{
    QPointer<LiveConversationDock> dock = dock_;
    _restore_dock_now(dock, target_y);
    for (int delay : kDockRestoreDelays) {
        QTimer::singleShot(delay, this, [this, dock, target_y] { _restore_dock_now(dock, target_y); });
    }
}

void NativeChatThread::_prepare_smooth_live_insert(QWidget* widget)
{
    // Content and widget take their final widths first, so the measured height is the one the row
    // will have after the animation.
    content_->resize(scroll_area_->viewport()->width(), content_->height());
    widget->setFixedWidth(row_width());
    if (auto* hooks = dynamic_cast<TranscriptEntryHooks*>(widget)) {
        hooks->_sync_view_width();
    }
    widget->ensurePolished();
    widget->adjustSize();
    // The largest of 1, the size hint and the minimum size hint, so the animation never ends below
    // what the layout needs.
    const int target = std::max({1, widget->sizeHint().height(), widget->minimumSizeHint().height()});
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    // Collapsed to zero height and fully transparent; the animation starts on the next turn, once
    // the widget has been laid out.
    widget->setMinimumHeight(0);
    widget->setMaximumHeight(0);
    QPointer<QWidget> guarded = widget;
    QTimer::singleShot(0, this, [this, guarded, target] { _start_live_insert_animation(guarded, target); });
}

void NativeChatThread::_start_live_insert_animation(QPointer<QWidget> widget, int target_height)
{
    if (!widget) {
        return;
    }
    // If the dock left meanwhile, the widget is shown at full size without animating.
    if (!dock_ || content_layout_->indexOf(dock_) < 0) {
        widget->setMaximumHeight(kMaxWidgetHeight);
        widget->setGraphicsEffect(nullptr);
        return;
    }
    const std::optional<int> y = dock_viewport_y();
    auto* group = new QParallelAnimationGroup(this);
    auto* height = new QPropertyAnimation(widget, "maximumHeight", group);
    height->setDuration(LIVE_INSERT_ANIMATION_MS);
    height->setStartValue(0);
    height->setEndValue(target_height);
    height->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<LiveConversationDock> dock = dock_;
    // Each frame grows the content, so the content is settled and the dock pulled back to the y it
    // had when the animation started.
    connect(height, &QPropertyAnimation::valueChanged, this, [this, dock, y](const QVariant&) {
        _settle_content();
        _restore_dock_now(dock, y);
    });
    group->addAnimation(height);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) {
        auto* opacity = new QPropertyAnimation(effect, "opacity", group);
        opacity->setDuration(LIVE_INSERT_ANIMATION_MS);
        opacity->setStartValue(0.0);
        opacity->setEndValue(1.0);
        opacity->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(opacity);
    }
    QWidget* key = widget;
    // Kept so withdraw_last_user_message, clear and the destructor can stop a running animation.
    live_animations_.insert(key, group);
    connect(group, &QParallelAnimationGroup::finished, this, [this, widget, group, dock, y] {
        live_animations_.remove(widget.data());
        group->deleteLater();
        if (!widget) {
            return;
        }
        // Lifts the height cap and drops the effect so the widget lays out normally, then restores
        // the dock again at the usual delays.
        widget->setMaximumHeight(kMaxWidgetHeight);
        widget->setGraphicsEffect(nullptr);
        _settle_content();
        _restore_dock_now(dock, y);
        for (int delay : kDockRestoreDelays) {
            QTimer::singleShot(delay, this, [this, dock, y] { _restore_dock_now(dock, y); });
        }
    });
    group->start();
}

// ---- thinking dock ---------------------------------------------------------

void NativeChatThread::show_thinking()
{
    // At most one dock exists; repeated calls do nothing.
    if (dock_) {
        return;
    }
    const bool follow = _should_follow_output();
    auto* dock = new LiveConversationDock(content_);
    _insert_widget(dock);
    dock_ = dock;
    dock->show_thinking();
    request_layout_refresh();
    _run_follow_step(follow);
}

void NativeChatThread::hide_thinking()
{
    if (!dock_) {
        return;
    }
    const bool follow = _should_follow_output();
    LiveConversationDock* dock = dock_;
    // Cleared first so later inserts go above the spacer again.
    dock_ = nullptr;
    content_layout_->removeWidget(dock);
    dock->hide();
    dock->deleteLater();
    _settle_content();
    _run_follow_step(follow);
}

// ---- scripts ---------------------------------------------------------------

void NativeChatThread::replace_entry_widget(MessageEntry& entry, QWidget* replacement)
{
    // The replacement takes the old widget's slot; if the old widget is not in the layout, the
    // replacement is deleted and the entry stays as it was.
    const int position = content_layout_->indexOf(entry.widget);
    if (position < 0) {
        delete replacement;
        return;
    }
    content_layout_->insertWidget(position, replacement);
    show_now(replacement);
    QWidget* old = entry.widget;
    content_layout_->removeWidget(old);
    old->hide();
    old->deleteLater();
    entry.widget = replacement;
}

bool NativeChatThread::withdraw_last_user_message(const QString& html_content, const QStringList& attachments)
{
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        const MessageEntry& entry = entries_.at(i);
        if (entry.kind != QStringLiteral("message") || entry.role != QStringLiteral("user")) {
            continue;
        }
        // Only the newest user row can be the send that failed; an older one
        // with the same text is a message the server has.
        const auto* row = dynamic_cast<MessageRowWidget*>(entry.widget.data());
        // Both the source HTML of the row's content and the attachments must match the failed
        // send; otherwise nothing is withdrawn.
        if (row == nullptr || row->content() == nullptr || row->content()->content_html() != html_content ||
            entry.attachments != attachments) {
            return false;
        }
        QWidget* widget = entry.widget;
        entries_.removeAt(i);
        // A grow-in animation of the row is stopped before the row goes.
        if (const auto animation = live_animations_.take(widget)) {
            animation->stop();
            animation->deleteLater();
        }
        content_layout_->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
        request_layout_refresh();
        _update_scroll_button();
        return true;
    }
    return false;
}

bool NativeChatThread::bind_script_to_last_message(const QString& script_code)
{
    if (script_code.isEmpty()) {
        return false;
    }
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        MessageEntry& entry = entries_[i];
        // Only message and system entries are considered, newest first; the search stops at the
        // first already-bound widget, and non-assistant rows are passed over.
        if (entry.kind != QStringLiteral("message") && entry.kind != QStringLiteral("system")) {
            continue;
        }
        QWidget* widget = entry.widget;
        if (widget == nullptr) {
            continue;
        }
        if (is_script_bound(widget)) {
            return true;
        }
        if (auto* row = dynamic_cast<MessageRowWidget*>(widget)) {
            const bool assistant = entry.role == QStringLiteral("bot") || entry.role == QStringLiteral("assistant");
            if (!assistant || row->content() == nullptr) {
                continue;
            }
            // The bound row is rebuilt from the stored source HTML with the same avatar flag and
            // mode, and an empty sent time.
            auto* bound = new ScriptBoundMessageRowWidget(entry.role, row->shows_avatar(), row->content()->content_html(),
                                                          script_code, content_, {}, row->llm_mode());
            replace_entry_widget(entry, bound);
            request_layout_refresh();
            return true;
        }
        if (auto* line = dynamic_cast<SystemMessageWidget*>(widget)) {
            auto* bound = new ScriptBoundInfoWidget(line->role(), line->view()->toHtml(), script_code, content_);
            replace_entry_widget(entry, bound);
            request_layout_refresh();
            return true;
        }
    }
    return false;
}

// ---- batches and layout ----------------------------------------------------

void NativeChatThread::begin_update_batch()
{
    // Only the outermost batch switches repaints off.
    ++batch_depth_;
    if (batch_depth_ == 1) {
        content_->setUpdatesEnabled(false);
    }
}

void NativeChatThread::end_update_batch()
{
    // An end without a matching begin is ignored.
    if (batch_depth_ == 0) {
        return;
    }
    if (--batch_depth_ > 0) {
        return;
    }
    bool restored = false;
    // A dock anchor taken during the batch is restored first and wins over any follow request made
    // in the batch.
    if (batch_anchor_) {
        _settle_content();
        _schedule_dock_restore(batch_anchor_y_);
        batch_anchor_ = false;
        batch_anchor_y_.reset();
        restored = true;
    }
    content_->setUpdatesEnabled(true);
    _settle_content();
    content_->update();
    if (restored) {
        batch_follow_ = false;
    } else if (batch_follow_) {
        batch_follow_ = false;
        // Otherwise a follow requested inside the batch is scheduled now.
        _schedule_bottom_follow();
    }
}

void NativeChatThread::request_layout_refresh()
{
    // Merges many requests into one refresh on the next event-loop turn.
    if (layout_refresh_pending_) {
        return;
    }
    layout_refresh_pending_ = true;
    QTimer::singleShot(0, this, [this] { refresh_layout(); });
}

void NativeChatThread::refresh_layout()
{
    layout_refresh_pending_ = false;
    // The content takes the viewport's width first, so row_width and the layout agree.
    content_->resize(scroll_area_->viewport()->width(), content_->height());
    const int width = row_width();
    content_layout_->activate();
    for (const MessageEntry& entry : entries_) {
        QWidget* widget = entry.widget;
        if (widget == nullptr) {
            continue;
        }
        // Every entry is pinned to the row width; the hooks then let rows size their bubbles,
        // views and code blocks to it.
        if (widget->width() != width || widget->minimumWidth() != width || widget->maximumWidth() != width) {
            widget->setFixedWidth(width);
        }
        if (auto* hooks = dynamic_cast<TranscriptEntryHooks*>(widget)) {
            hooks->_update_bubble_width();
            hooks->_sync_view_width();
            hooks->_update_code_width();
        }
        widget->updateGeometry();
    }
    // The dock is not in entries_, so it is pinned separately.
    if (dock_) {
        dock_->setFixedWidth(width);
    }
    _settle_content();
    if (history_loader_->isVisible()) {
        _place_history_pill();
    }
    _update_scroll_button();
}

void NativeChatThread::clear()
{
    entries_.clear();
    terminals_.clear();
    dock_ = nullptr;
    // Every layout item except the spacer is taken out and its widget deleted later; the state
    // returns to that of an initial load, with initializing_history_ set.
    for (int i = content_layout_->count() - 1; i >= 0; --i) {
        QLayoutItem* item = content_layout_->itemAt(i);
        QWidget* widget = item->widget();
        if (widget == bottom_spacer_) {
            continue;
        }
        delete content_layout_->takeAt(i);
        if (widget != nullptr) {
            widget->hide();
            widget->deleteLater();
        }
    }
    history_load_requested_ = false;
    following_ = true;
    history_armed_ = false;
    initializing_history_ = true;
    force_scroll_after_history_ = false;
    dispatch_timer_.stop();
    pending_follow_animation_ = false;
    follow_pending_ = false;
    finalize_timer_.stop();
    prepend_restore_value_.reset();
    prepend_restore_height_.reset();
    restoring_prepend_ = false;
    // Bumping the generation makes prepend-restore steps that are still scheduled do nothing.
    ++prepend_generation_;

    batch_depth_ = 0;
    batch_follow_ = false;
    batch_anchor_ = false;
    batch_anchor_y_.reset();
    // A batch cut short by clear would otherwise leave repaints off.
    content_->setUpdatesEnabled(true);
    for (auto& group : live_animations_) {
        if (group) {
            group->stop();
            group->deleteLater();
        }
    }
    live_animations_.clear();
    bottom_spacer_->setFixedHeight(TRANSCRIPT_BASE_BOTTOM_PADDING + bottom_inset_);
    history_loader_->hide();
    _update_scroll_button();
}

void NativeChatThread::set_bottom_inset(int pixels)
{
    pixels = std::max(0, pixels);
    if (pixels == bottom_inset_) {
        return;
    }
    // Checked before the spacer grows, so a view that was at the bottom stays there after the
    // inset changes.
    const bool following = _at_bottom();
    bottom_inset_ = pixels;
    bottom_spacer_->setFixedHeight(TRANSCRIPT_BASE_BOTTOM_PADDING + bottom_inset_);
    if (following) {
        force_scroll_to_bottom();
    }
}

// ---- scrolling -------------------------------------------------------------

bool NativeChatThread::_at_bottom() const
{
    const QScrollBar* bar = scroll_area_->verticalScrollBar();
    // Within AT_BOTTOM_DISTANCE of the maximum counts as the bottom.
    return bar->maximum() - bar->value() <= AT_BOTTOM_DISTANCE;
}

bool NativeChatThread::_should_follow_output() const
{
    // following_ stays true while a scroll toward the bottom is still on its way, even though the
    // bar is not there yet.
    return following_ || _at_bottom();
}

void NativeChatThread::_run_follow_step(bool follow)
{
    if (!follow) {
        _update_scroll_button();
        return;
    }
    // Inside a batch the request is only flagged; end_update_batch schedules it.
    if (batch_depth_ > 0) {
        batch_follow_ = true;
    } else {
        _schedule_bottom_follow();
    }
}

void NativeChatThread::_schedule_bottom_follow()
{
    following_ = true;
    // The later dispatch reads this flag to decide whether to animate.
    pending_follow_animation_ = true;
    dispatch_timer_.start(AUTOSCROLL_COALESCE_DELAY_MS);
}

void NativeChatThread::_dispatch_bottom_follow()
{
    const bool animated = pending_follow_animation_;
    pending_follow_animation_ = false;
    ++follow_dispatch_count_;
    _scroll_to_bottom(animated);
    _arm_bottom_follow_finalize(AUTOSCROLL_FINALIZE_DELAY_MS);
}

void NativeChatThread::_scroll_to_bottom(bool animated)
{
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    const int target = bar->maximum();
    // A direct jump cancels a running autoscroll so the animation cannot pull the bar back.
    if (!animated && autoscroll_) {
        autoscroll_->stop();
        autoscroll_->deleteLater();
        autoscroll_ = nullptr;
    }
    // Distances of up to ANIMATION_THRESHOLD are jumped directly rather than animated.
    if (animated && target - bar->value() > ANIMATION_THRESHOLD) {
        // A running autoscroll is re-aimed at the new maximum instead of restarted, keeping the
        // motion continuous.
        if (is_autoscroll_running()) {
            autoscroll_->setEndValue(target);
        } else {
            auto* animation = new QPropertyAnimation(bar, "value", this);
            animation->setDuration(AUTOSCROLL_DURATION_MS);
            animation->setStartValue(bar->value());
            animation->setEndValue(target);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            QPointer<QPropertyAnimation> guarded = animation;
            connect(animation, &QPropertyAnimation::finished, this, [this, guarded] {
                // An animation that is no longer autoscroll_ has been superseded and only deletes
                // itself.
                if (!guarded || guarded != autoscroll_) {
                    if (guarded) {
                        guarded->deleteLater();
                    }
                    return;
                }
                autoscroll_ = nullptr;
                guarded->deleteLater();
                // The animation ends on its old target; the range may have grown meanwhile, so the
                // bar snaps to the maximum and is checked again shortly after.
                if (following_) {
                    QScrollBar* scroll_bar = scroll_area_->verticalScrollBar();
                    scroll_bar->setValue(scroll_bar->maximum());
                    _arm_bottom_follow_finalize(kFinalizeAfterAnimationMs);
                }
            });
            autoscroll_ = animation;
            animation->start();
        }
    } else {
        bar->setValue(target);
    }
    following_ = true;
    _update_scroll_button();
}

void NativeChatThread::_arm_bottom_follow_finalize(int delay_ms)
{
    follow_pending_ = true;
    finalize_timer_.start(std::max(0, delay_ms));
}

void NativeChatThread::_finalize_bottom_follow()
{
    // While a prepend restore owns the scroll position, the finalize step does nothing.
    if (restoring_prepend_) {
        return;
    }
    // An autoscroll still running is checked again after kFinalizeRetestMs.
    if (is_autoscroll_running()) {
        _arm_bottom_follow_finalize(kFinalizeRetestMs);
        return;
    }
    if (following_ || initializing_history_ || force_scroll_after_history_) {
        QScrollBar* bar = scroll_area_->verticalScrollBar();
        const int distance = bar->maximum() - bar->value();
        // A large remaining distance is animated and checked again; a small one is jumped; none
        // needs nothing.
        if (distance > ANIMATION_THRESHOLD) {
            _scroll_to_bottom(true);
            _arm_bottom_follow_finalize(AUTOSCROLL_FINALIZE_DELAY_MS);
            return;
        }
        if (distance > 0) {
            bar->setValue(bar->maximum());
        }
    }
    follow_pending_ = false;
}

void NativeChatThread::_handle_scroll_range_changed()
{
    // Range changes during a prepend restore are left to its own steps.
    if (restoring_prepend_) {
        return;
    }
    // Cases in order: a running follow animation is re-aimed; an initial or forced load finalizes
    // soon; a pending follow is re-armed; an idle follower jumps to the maximum unless a follow is
    // on its way; a reader who is not following keeps the entry being read.
    if (is_autoscroll_running() && following_) {
        autoscroll_->setEndValue(scroll_area_->verticalScrollBar()->maximum());
        _arm_bottom_follow_finalize(AUTOSCROLL_FINALIZE_DELAY_MS + kFinalizeReaimExtraMs);
    } else if (initializing_history_ || force_scroll_after_history_) {
        _arm_bottom_follow_finalize(kFinalizeInitialLoadMs);
    } else if (follow_pending_ && following_) {
        _arm_bottom_follow_finalize(AUTOSCROLL_FINALIZE_DELAY_MS);
    } else if (following_) {
        if (!_follow_on_its_way()) {
            QScrollBar* bar = scroll_area_->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
    } else {
        _restore_reading_position();
    }
}

// An insert that follows the bottom scrolls there itself (animated, after
// coalescing); a range change meanwhile must not jump ahead of it.
bool NativeChatThread::_follow_on_its_way() const
{
    return batch_depth_ > 0 || batch_follow_ || dispatch_timer_.isActive() || follow_pending_ ||
           is_autoscroll_running();
}

void NativeChatThread::_record_reading_position()
{
    const int value = scroll_area_->verticalScrollBar()->value();
    // The first visible entry whose bottom lies below the scroll value is the one at the top: an
    // entry at y 1200 and 500 high, with the value at 1350, is recorded with offset 150.
    reading_entry_ = nullptr;
    for (const MessageEntry& entry : entries_) {
        QWidget* widget = entry.widget;
        if (widget == nullptr || widget->isHidden()) {
            continue;
        }
        if (widget->y() + widget->height() > value) {
            reading_entry_ = widget;
            reading_offset_ = value - widget->y();
            reading_entry_height_ = widget->height();
            return;
        }
    }
}

// Rows above the reader and the one they read change height when the width
// or the theme changes; the scroll value alone would then show another
// message. The offset into the entry scales with its height, so a long
// answer that reflows keeps the same passage at the top.
void NativeChatThread::_restore_reading_position()
{
    QWidget* widget = reading_entry_;
    if (widget == nullptr || content_layout_->indexOf(widget) < 0) {
        return;
    }
    int offset = reading_offset_;
    // Scaled to the new height: offset 150 in a 500-pixel entry that reflows to 750 becomes 225.
    if (offset > 0 && reading_entry_height_ > 0 && widget->height() != reading_entry_height_) {
        offset = static_cast<int>(std::lround(static_cast<double>(offset) * widget->height() /
                                              reading_entry_height_));
    }
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    // Set for this scope only, so the value change does not record itself as a new reading
    // position.
    const QScopedValueRollback<bool> restoring(restoring_reading_, true);
    bar->setValue(widget->y() + offset);
}

void NativeChatThread::_update_scroll_state()
{
    // During an autoscroll or a pending finalize the bar is short of the bottom on purpose, so
    // following_ is kept.
    if (!(is_autoscroll_running() || follow_pending_)) {
        following_ = _at_bottom();
    }
    _update_scroll_button();
}

void NativeChatThread::_update_scroll_button()
{
    // Visible whenever the view is not at the bottom, and raised above the scroll area.
    scroll_button_->setVisible(!_at_bottom());
    scroll_button_->raise();
}

void NativeChatThread::_place_scroll_button()
{
    // Bottom-right corner inset by OVERLAY_MARGIN, clamped so it never leaves the left or top
    // edge.
    const int x = std::max(OVERLAY_MARGIN, width() - scroll_button_->width() - OVERLAY_MARGIN);
    const int y = std::max(OVERLAY_MARGIN, height() - scroll_button_->height() - OVERLAY_MARGIN);
    scroll_button_->move(x, y);
}

void NativeChatThread::_place_history_pill()
{
    history_loader_->adjustSize();
    // Centered horizontally at HISTORY_PILL_TOP, with OVERLAY_MARGIN as the smallest x.
    const int x = std::max(OVERLAY_MARGIN, (width() - history_loader_->width()) / 2);
    history_loader_->move(x, HISTORY_PILL_TOP);
    history_loader_->raise();
}

void NativeChatThread::scroll_to_latest(bool animated)
{
    following_ = true;
    _scroll_to_bottom(animated);
}

void NativeChatThread::force_scroll_to_bottom()
{
    following_ = true;
    dispatch_timer_.stop();
    pending_follow_animation_ = false;
    _scroll_to_bottom(false);
    _arm_bottom_follow_finalize(kFinalizeAfterForcedJumpMs);
}

// ---- history ---------------------------------------------------------------

void NativeChatThread::_arm_history_load()
{
    // Arming is ignored during the initial load, so the load's own scrolling cannot ask for more
    // history.
    if (initializing_history_) {
        return;
    }
    history_armed_ = true;
}

void NativeChatThread::_maybe_request_history()
{
    // History is requested only once an upward action has armed it, none is outstanding, no
    // initial load or prepend restore is running, and the bar is at the top.
    if (initializing_history_ || restoring_prepend_ || !history_armed_ || history_load_requested_) {
        return;
    }
    if (scroll_area_->verticalScrollBar()->value() > 0) {
        return;
    }
    // Disarmed, so the next request needs a new upward action; finish_history_load clears the
    // outstanding flag.
    history_armed_ = false;
    history_load_requested_ = true;
    history_loader_->show();
    _place_history_pill();
    emit loadMoreRequested();
}

bool NativeChatThread::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == scroll_area_->viewport() || watched == scroll_area_->verticalScrollBar() ||
                      watched == scroll_area_;
    if (ours) {
        if (event->type() == QEvent::Wheel) {
            // A positive vertical delta is a wheel turn upward.
            if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0) {
                _arm_history_load();
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_PageUp || key == Qt::Key_Home) {
                _arm_history_load();
            }
        }
    }
    // Only watching: the scroll area still handles every event itself.
    return ChatTranscript::eventFilter(watched, event);
}

std::pair<int, int> NativeChatThread::capture_scroll_state() const
{
    // Settled first so the size hint includes every row; the pair is what
    // restore_scroll_after_prepend takes.
    _settle_content();
    return {scroll_area_->verticalScrollBar()->value(), content_->sizeHint().height()};
}

void NativeChatThread::restore_scroll_after_prepend(int previous_value, int previous_height)
{
    prepend_restore_value_ = previous_value;
    prepend_restore_height_ = previous_height;
    restoring_prepend_ = true;
    // A later restore or a clear bumps the generation and turns these steps into no-ops.
    const int generation = ++prepend_generation_;
    auto step = [this, generation](bool final_step) {
        if (generation == prepend_generation_) {
            _apply_pending_prepend_restore(final_step);
        }
    };
    QTimer::singleShot(0, this, [step] { step(false); });
    for (int delay : kPrependRestoreDelays) {
        QTimer::singleShot(delay, this, [step] { step(false); });
    }
    QTimer::singleShot(kPrependRestoreFinalMs, this, [step] { step(true); });
}

void NativeChatThread::_apply_pending_prepend_restore(bool final_step)
{
    if (!prepend_restore_value_ || !prepend_restore_height_) {
        return;
    }
    _settle_content();
    // Shifting by the growth keeps the same content on screen: value 0 with the height going from
    // 3000 to 4200 becomes 1200.
    const int growth = std::max(0, content_->sizeHint().height() - *prepend_restore_height_);
    scroll_area_->verticalScrollBar()->setValue(*prepend_restore_value_ + growth);
    // Only the final step ends the restore and hides the loading pill.
    if (final_step) {
        restoring_prepend_ = false;
        prepend_restore_value_.reset();
        prepend_restore_height_.reset();
        history_loader_->hide();
    }
}

bool NativeChatThread::has_vertical_scroll() const
{
    _settle_content();
    const int viewport_height = scroll_area_->viewport()->height();
    if (viewport_height <= 0) {
        return false;
    }
    const int content_height = std::max(content_->sizeHint().height(), content_->height());
    // The content must be taller than the viewport by more than SCROLL_TEST_MARGIN to count as
    // scrollable.
    return content_height > viewport_height + SCROLL_TEST_MARGIN;
}

void NativeChatThread::begin_history_initialization()
{
    history_armed_ = false;
    history_load_requested_ = false;
    initializing_history_ = true;
    // The first load ends with a forced jump to the bottom in finish_history_load.
    force_scroll_after_history_ = true;
}

void NativeChatThread::finish_history_load()
{
    history_load_requested_ = false;
    initializing_history_ = false;
    // While a prepend restore is still running, its final step hides the pill instead.
    if (!restoring_prepend_) {
        prepend_restore_value_.reset();
        prepend_restore_height_.reset();
        history_loader_->hide();
    }
    if (force_scroll_after_history_) {
        force_scroll_after_history_ = false;
        force_scroll_to_bottom();
    }
}

void NativeChatThread::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The background is painted here, not through a sheet, as the constructor's comment explains.
    painter.fillRect(event->rect(), QColor(StylesService::themeColor(kBackground)));
}

void NativeChatThread::resizeEvent(QResizeEvent* event)
{
    ChatTranscript::resizeEvent(event);
    _place_scroll_button();
    if (history_loader_->isVisible()) {
        _place_history_pill();
    }
    // The refresh pins every row to the new width.
    request_layout_refresh();
}
