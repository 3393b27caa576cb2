/*
 * Builds and runs a modal form that creates a focus or edits an existing one in a project. The
 * constructor looks up the entry to edit through find_focus, lays out the widgets, fills them,
 * records a snapshot of the untouched form and then starts loading project members into the
 * assignee box in the background. Saving validates the fields, sends an update or create request
 * through the FocusManager and accepts the dialog only when that call succeeds. Cancel, the close
 * button and closing the window all go through confirm_discard, which compares the form against
 * the starting snapshot before asking.
 */
#include "ui/focus/focus_editor_dialog.h"

#include "api/project_endpoints.h"
#include "core/focus/focus_status.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/close_button.h"
#include "ui/components/default_button.h"
#include "ui/components/stable_paste_text_edit.h"
#include "ui/ka_draggable/drag_filter.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

namespace {

// The dialog can shrink to this size but no smaller, never grows wider than kMaximumWidth, and
// starts at kInitialSize, which is also what sizeHint returns.
constexpr QSize kMinimumSize{560, 600};
constexpr int kMaximumWidth = 720;
constexpr QSize kInitialSize{620, 760};

// These rules are selected by the object names set in build and field_column, so changing a
// widget's object name drops its styling.
const char* const kStyle = R"(
QDialog, QFrame#FormContainer, QWidget#FocusEditorBody, QWidget#FocusEditorViewport {
    background: #242424; color: #FFFFFF;
}
QFrame#FormContainer { border-radius: 12px; }
QScrollArea#FocusEditorScrollArea { background: transparent; border: none; }
QLabel#DialogTitle { color: #FFFFFF; font-size: 20px; font-weight: 600; }
QLabel#InputLabel { color: rgba(255, 255, 255, 0.66); font-size: 13px; }
QLineEdit#TextInput, QPlainTextEdit#PlanInput, QPlainTextEdit#DescriptionInput, QComboBox#StatusInput,
QComboBox#AssigneeInput, QSpinBox#PriorityInput {
    background: #1A1A1A; border: 1px solid #3D3D3D; border-radius: 6px; color: #FFFFFF;
    padding: 8px 10px; selection-background-color: #6127D6;
}
QLineEdit#TextInput:focus, QPlainTextEdit#PlanInput:focus, QPlainTextEdit#DescriptionInput:focus,
QComboBox#StatusInput:focus, QComboBox#AssigneeInput:focus, QSpinBox#PriorityInput:focus {
    border-color: #6127D6;
}
QWidget#ActivityPanel { background: #1F1F1F; border: 1px solid #3D3D3D; border-radius: 6px; }
QCheckBox#SetActiveCheckbox { color: #FFFFFF; spacing: 8px; }
QLabel#FormHint { color: rgba(255, 255, 255, 0.52); font-size: 12px; }
QLabel#FormError { color: #FF7A7A; font-size: 12px; }
)";

// Small wrapped text shown under a field or under the activity checkbox; the FormHint object name
// picks its style.
QLabel* hint_label(const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setObjectName(QStringLiteral("FormHint"));
    hint->setWordWrap(true);
    return hint;
}

// A label above the field and an optional hint below it.
QWidget* field_column(const QString& label, QWidget* field, const QString& hint, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label, column);
    caption->setObjectName(QStringLiteral("InputLabel"));
    layout->addWidget(caption);
    field->setParent(column);
    layout->addWidget(field);
    if (!hint.isEmpty()) {
        layout->addWidget(hint_label(hint, column));
    }
    return column;
}

// Shows only the last six characters after an ellipsis, e.g. an id ending in 9f3a21 becomes
// …9f3a21; an id shorter than six characters is shown whole after the ellipsis.
QString short_user_id(const QString& user_id)
{
    return QStringLiteral("…") + user_id.right(6);
}

// Returns nothing for a missing or null key, the text itself for a string, and the JSON text of
// any other value, so a numeric 42 comes back as "42".
std::optional<QString> summary_text(const Json& summary, const char* key)
{
    const auto it = summary.find(key);
    if (it == summary.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump());
}

// The summary of the active focus, as far as it describes the focus.
FocusEntry entry_from_summary(const Json& summary, const QString& project_id)
{
    FocusEntry entry;
    entry.id = summary_text(summary, "id").value_or(QString());
    entry.project_id = project_id;
    entry.title = summary_text(summary, "title").value_or(QString());
    entry.plan_text = summary_text(summary, "plan_text").value_or(QString());
    entry.description = summary_text(summary, "description");
    entry.status = summary_text(summary, "status").value_or(QString());
    entry.assigned_user_id = summary_text(summary, "assigned_user_id");
    entry.assigned_user_label = summary_text(summary, "assignee_label");
    // Every entry built from the summary is treated as active and manageable, whatever the summary
    // holds.
    entry.is_active = true;
    entry.is_default = summary.value("is_default", false);
    entry.can_manage = true;
    const auto priority = summary.find("priority");
    // A missing or non-numeric priority falls back to 3, the middle of the 1–5 scale the form
    // uses.
    entry.priority = priority != summary.end() && priority->is_number() ? priority->get<qint64>() : 3;
    return entry;
}

} // namespace

// Searches the cached focus list first and returns the first entry with the same id. Only when
// none matches is the active summary checked, and only an object whose id text equals focus_id
// becomes an entry; both misses give nullopt, which handle_submit treats as a focus that must not
// be saved.
std::optional<FocusEntry> FocusEditorDialog::find_focus(FocusManager& focus, const QString& project_id,
                                                        const QString& focus_id)
{
    for (const FocusEntry& entry : focus.get_focuses(project_id)) {
        if (entry.id == focus_id) {
            return entry;
        }
    }
    const std::optional<Json> summary = focus.get_active_summary(project_id);
    // A summary without an id gives nullopt here, which never compares equal to focus_id.
    if (summary && summary->is_object() && summary_text(*summary, "id") == focus_id) {
        return entry_from_summary(*summary, project_id);
    }
    return std::nullopt;
}

// A null focus manager falls back to FocusManager::instance(), and an empty member loader to
// project_user_list for the project id.
FocusEditorDialog::FocusEditorDialog(QWidget* parent, const QString& project_id,
                                     const std::optional<QString>& focus_id, FocusManager* focus,
                                     MemberLoader load_members)
    : BaseDialog(parent)
    , project_id_(project_id)
    , focus_id_(focus_id)
    , focus_(focus ? focus : FocusManager::instance())
    , load_members_(load_members ? std::move(load_members)
                                 : MemberLoader([](QString id) { return project_user_list(std::move(id)); }))
{
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(_(QStringLiteral("Focus editor")));
    setMinimumSize(kMinimumSize);
    setMaximumWidth(kMaximumWidth);
    resize(kInitialSize);
    // Only an existing focus is looked up; a new focus leaves focus_entry_ empty, which fill_form
    // reads as a blank draft form.
    if (focus_id_) {
        focus_entry_ = find_focus(*focus_, project_id_, *focus_id_);
    }
    // Order matters: build creates the widgets the next calls write to, and the snapshot is taken
    // only after the assignee and the fields are filled, so an untouched dialog compares equal to
    // it and closes without asking.
    build();
    set_initial_assignee();
    fill_form();
    initial_snapshot_ = form_snapshot();
    title_->setFocus();
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kStyle));
    make_widget_draggable(this);
    // Runs last and in the background; the assignee box stays disabled until it finishes.
    load_assignees();
}

QSize FocusEditorDialog::sizeHint() const
{
    return kInitialSize;
}

// Lays out a header with the heading and a close button, a scrolling form body, and a button row
// below the scroll area, so Cancel and Save stay visible however long the plan grows. Field
// widgets are created without a parent; field_column reparents them into their column.
void FocusEditorDialog::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* container = new QFrame(this);
    container->setObjectName(QStringLiteral("FormContainer"));
    outer->addWidget(container);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(32, 0, 0, 0);
    header->setSpacing(10);
    // The heading and the save button's text depend on whether a focus id was given, not on
    // whether the focus was found.
    dialog_title_ = new QLabel(focus_id_ ? _(QStringLiteral("Focus")) : _(QStringLiteral("New focus")), container);
    dialog_title_->setObjectName(QStringLiteral("DialogTitle"));
    header->addWidget(dialog_title_);
    header->addStretch(1);
    header->addWidget(new CloseButton(container, [this] { close(); }));
    layout->addLayout(header);

    auto* scroll = new QScrollArea(container);
    scroll->setObjectName(QStringLiteral("FocusEditorScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body is resized with the viewport and never scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName(QStringLiteral("FocusEditorViewport"));
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("FocusEditorBody"));
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(32, 0, 32, 0);
    form->setSpacing(14);

    title_ = new QLineEdit();
    title_->setObjectName(QStringLiteral("TextInput"));
    title_->setPlaceholderText(_(QStringLiteral("e.g., Ship onboarding docs")));
    // Typing is capped at kTitleMaxChars; the minimum length is checked only when saving.
    title_->setMaxLength(kTitleMaxChars);
    form->addWidget(field_column(_(QStringLiteral("Title")), title_, {}, body));

    description_ = new PlainTextField();
    description_->setObjectName(QStringLiteral("DescriptionInput"));
    description_->setPlaceholderText(_(QStringLiteral("Why this matters, constraints, or expected result.")));
    description_->setMinimumHeight(88);
    description_->setMaximumHeight(132);
    form->addWidget(field_column(_(QStringLiteral("Description (optional)")), description_, {}, body));

    plan_ = new PlainTextField();
    plan_->setObjectName(QStringLiteral("PlanInput"));
    plan_->setPlaceholderText(_(QStringLiteral(
        "[WAITING] Define the scope\n[WAITING] Implement the change\n[WAITING] Verify the result")));
    plan_->setMinimumHeight(180);
    form->addWidget(field_column(
        _(QStringLiteral("Plan (optional)")), plan_,
        _(QStringLiteral("One step per line. Status markers such as [WAITING], [IN_PROGRESS], and [DONE] are supported.")),
        body));

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    status_ = new QComboBox();
    status_->setObjectName(QStringLiteral("StatusInput"));
    // Words in the list, the status code as each entry's data.
    for (const QString& status : EDITABLE_FOCUS_STATUSES) {
        status_->addItem(focus_status_label(status), status);
    }
    priority_ = new QSpinBox();
    priority_->setObjectName(QStringLiteral("PriorityInput"));
    // The spin box itself keeps the priority within 1–5; 3 is the value for a new focus.
    priority_->setRange(1, 5);
    priority_->setValue(3);
    // The same scale as the priority badges of the list and the card.
    priority_->setToolTip(_(QStringLiteral("1 - critical, 5 - minimal")));
    row->addWidget(field_column(_(QStringLiteral("Status")), status_, {}, body), 1);
    row->addWidget(field_column(_(QStringLiteral("Priority (1–5)")), priority_, {}, body), 1);
    form->addLayout(row);

    // Filled by set_initial_assignee and later by load_assignees_task; each item's data is a user
    // id, and an empty id stands for the current user.
    assignee_ = new QComboBox();
    assignee_->setObjectName(QStringLiteral("AssigneeInput"));
    form->addWidget(field_column(_(QStringLiteral("Assignee")), assignee_, {}, body));

    // The error label and Retry button stay hidden until loading members fails; Retry starts the
    // load again.
    auto* error_row = new QHBoxLayout();
    error_ = new QLabel(body);
    error_->setObjectName(QStringLiteral("FormError"));
    error_->setWordWrap(true);
    // Plain text keeps an error message taken from an exception from being read as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->hide();
    retry_ = new DefaultButton(_(QStringLiteral("Retry")), ButtonType::Secondary, body);
    retry_->hide();
    error_row->addWidget(error_, 1);
    error_row->addWidget(retry_);
    form->addLayout(error_row);

    auto* activity = new QWidget(body);
    activity->setObjectName(QStringLiteral("ActivityPanel"));
    activity->setAttribute(Qt::WA_StyledBackground, true);
    auto* activity_layout = new QVBoxLayout(activity);
    activity_layout->setContentsMargins(12, 10, 12, 10);
    activity_layout->setSpacing(4);
    set_active_ = new QCheckBox(_(QStringLiteral("Set as active focus")), activity);
    set_active_->setObjectName(QStringLiteral("SetActiveCheckbox"));
    // Checked by default; fill_form and handle_status_changed may change it afterwards.
    set_active_->setChecked(true);
    activity_layout->addWidget(set_active_);
    activity_layout->addWidget(
        hint_label(_(QStringLiteral("New messages and tracked changes will be attributed to this focus.")), activity));
    form->addWidget(activity);
    form->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(32, 0, 32, 24);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new DefaultButton(_(QStringLiteral("Cancel")), ButtonType::Secondary, container);
    save_ = new DefaultButton(focus_id_ ? _(QStringLiteral("Save changes")) : _(QStringLiteral("Create focus")),
                              ButtonType::Primary, container);
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel, &DefaultButton::clicked, this, [this] { reject(); });
    connect(save_, &DefaultButton::clicked, this, [this] { submit(); });
    connect(retry_, &DefaultButton::clicked, this, [this] { load_assignees(); });
    // Keeps the set-active checkbox in line with the chosen status on every change.
    connect(status_, &QComboBox::currentIndexChanged, this, [this] { handle_status_changed(); });
}

// Without an entry the form becomes a draft with priority 3 that will be made active. With one,
// every field is copied from it; the checkbox is set before the status so that a closed status can
// still uncheck and disable it, and a closed status also locks the status box.
void FocusEditorDialog::fill_form()
{
    if (!focus_entry_) {
        set_status_value(QStringLiteral("DRAFT"));
        priority_->setValue(3);
        set_active_->setChecked(true);
        return;
    }
    const FocusEntry& entry = *focus_entry_;
    title_->setText(entry.title);
    set_active_->setChecked(entry.is_active);
    set_status_value(entry.status);
    // A priority of 0 reads as unset and becomes 3; other values are clamped, e.g. 9 shows as 5
    // and -2 as 1.
    priority_->setValue(entry.priority == 0 ? 3 : static_cast<int>(std::clamp<qint64>(entry.priority, 1, 5)));
    plan_->setPlainText(entry.plan_text);
    description_->setPlainText(entry.description.value_or(QString()));
    if (is_closed_focus_status(entry.status)) {
        status_->setEnabled(false);
    }
}

// Normalises the code by trimming and upper-casing it, e.g. " done " becomes DONE, and an empty
// code becomes DRAFT. A code outside EDITABLE_FOCUS_STATUSES is appended as an extra item, so the
// current value still shows and is sent back unchanged.
void FocusEditorDialog::set_status_value(const QString& status)
{
    QString value = status.trimmed().toUpper();
    if (value.isEmpty()) {
        value = QStringLiteral("DRAFT");
    }
    int index = status_->findData(value);
    if (index < 0) {
        status_->addItem(focus_status_label(value), value);
        index = status_->count() - 1;
    }
    status_->setCurrentIndex(index);
    // Called directly because setCurrentIndex emits no change signal when the index is already
    // selected, and the checkbox must follow the status either way.
    handle_status_changed();
}

// A closed status both unchecks and disables the checkbox; leaving a closed status only enables it
// again, so the user has to re-check it by hand.
void FocusEditorDialog::handle_status_changed()
{
    if (is_closed_focus_status(status_->currentData().toString())) {
        set_active_->setChecked(false);
        set_active_->setEnabled(false);
    } else {
        set_active_->setEnabled(true);
    }
}

// A placeholder until members load: the assigned user's shortened id, or Current user with an
// empty id. The box stays disabled so no choice can be made before the real list arrives.
void FocusEditorDialog::set_initial_assignee()
{
    assignee_->clear();
    if (focus_entry_ && focus_entry_->assigned_user_id && !focus_entry_->assigned_user_id->isEmpty()) {
        assignee_->addItem(short_user_id(*focus_entry_->assigned_user_id), *focus_entry_->assigned_user_id);
    } else {
        assignee_->addItem(_(QStringLiteral("Current user")), QString());
    }
    assignee_->setEnabled(false);
}

void FocusEditorDialog::load_assignees()
{
    // Hands the coroutine to spawn together with this dialog and a description of the work; Retry
    // calls this again.
    spawn(this, [this]() -> QCoro::Task<> { co_await load_assignees_task(); }, QStringLiteral("Loading project members"));
}

// Hides any earlier error and disables the box while loading. The QPointer is checked after the
// await because the dialog deletes itself on close and may be gone by the time the members arrive.
QCoro::Task<> FocusEditorDialog::load_assignees_task()
{
    QPointer<FocusEditorDialog> self(this);
    retry_->hide();
    error_->hide();
    assignee_->setEnabled(false);
    const QString assigned = focus_entry_ && focus_entry_->assigned_user_id ? *focus_entry_->assigned_user_id
                                                                            : QString();
    QList<ProjectMemberModel> members;
    QString failure;
    try {
        QCoro::Task<QList<ProjectMemberModel>> request = load_members_(project_id_);
        members = co_await std::move(request);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isNull()) {
        error_->setText(format_named(_(QStringLiteral("Could not load project members: {error}")),
                                     {{QStringLiteral("error"), failure}}));
        error_->show();
        retry_->show();
        assignee_->setEnabled(true);
        co_return;
    }
    // Rebuilds the list: Current user first only when nothing is assigned, then every member by
    // email. With an assignment the first member with the same id is selected, and an id missing
    // from the list is appended in shortened form so saving keeps it. With no assignment, selected
    // stays -1 and max picks index 0, Current user.
    assignee_->clear();
    int selected = -1;
    if (assigned.isEmpty()) {
        assignee_->addItem(_(QStringLiteral("Current user")), QString());
    }
    for (const ProjectMemberModel& member : members) {
        assignee_->addItem(member.email, member.user_id);
        if (!assigned.isEmpty() && member.user_id == assigned && selected < 0) {
            selected = assignee_->count() - 1;
        }
    }
    if (!assigned.isEmpty() && selected < 0) {
        assignee_->addItem(short_user_id(assigned), assigned);
        selected = assignee_->count() - 1;
    }
    assignee_->setCurrentIndex(std::max(selected, 0));
    assignee_->setEnabled(true);
}

void FocusEditorDialog::submit()
{
    // Saving runs in the background through spawn, so the click handler returns at once.
    spawn(this, [this]() -> QCoro::Task<> { co_await handle_submit(); }, QStringLiteral("Saving a focus"));
}

void FocusEditorDialog::warn(const QString& title, const QString& text)
{
    DialogService::instance().messageBox(this, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Reads every field first, then checks title, description and plan in that order and stops at the
// first failure with a warning. E.g. a title of "ab " trims to two characters and fails the
// three-character minimum.
QCoro::Task<> FocusEditorDialog::handle_submit()
{
    QPointer<FocusEditorDialog> self(this);
    const QString title = title_->text().trimmed();
    const QString status_text = status_->currentData().toString().trimmed().toUpper();
    const QString plan_text = plan_->toPlainText().trimmed();
    const QString description = description_->toPlainText().trimmed();
    const QString assignee = assignee_->currentData().toString();
    const int priority = priority_->value();

    struct Check {
        bool failed;
        const char* message;
        QWidget* field;
    };
    const Check checks[] = {
        {title.size() < kTitleMinChars, N_("Title must be at least 3 characters"), title_},
        {description.size() > kDescriptionMaxChars, N_("Description must be 4000 characters or fewer"), description_},
        {plan_text.size() > kPlanMaxChars, N_("Plan must be 20000 characters or fewer"), plan_},
    };
    for (const Check& check : checks) {
        if (check.failed) {
            // The messages are only marked with N_ above and are translated here, when shown.
            warn(_(QStringLiteral("Validation")), _(QString::fromLatin1(check.message)));
            // The dialog may be gone by the time the warning box returns, so the field is focused
            // only while it still exists.
            if (self) {
                check.field->setFocus();
            }
            co_return;
        }
    }
    // This check runs only after validation, so an invalid form is reported before a missing
    // focus.
    if (focus_id_ && !focus_entry_) {
        // The focus is neither on the cached list page nor the active one:
        // saving now would write fields the user never saw over it.
        warn(_(QStringLiteral("Error")),
             _(QStringLiteral("This focus is no longer loaded. Close the editor, refresh the list and try again.")));
        co_return;
    }

    // The save button shows loading while the request runs and is reset only on failure; on
    // success the dialog closes instead.
    save_->setLoading(true);
    QString failure;
    try {
        if (focus_id_) {
            // An update sends status and assignee only when they are non-empty, so an empty
            // assignee is left out of the request, while a create always sends both fields.
            FocusUpdateRequest request;
            request.focus_id = Json(toStd(*focus_id_));
            request.title = title;
            request.plan_text = plan_text;
            request.description = description;
            request.priority = priority;
            request.is_active = set_active_->isChecked();
            if (!status_text.isEmpty()) {
                request.status = status_text;
            }
            if (!assignee.isEmpty()) {
                request.assigned_user_id = assignee;
            }
            QCoro::Task<Json> call = focus_->update_focus(std::move(request));
            co_await std::move(call);
        } else {
            FocusCreateRequest request;
            request.project_id = project_id_;
            request.title = title;
            request.plan_text = plan_text;
            request.description = description;
            request.status = status_text;
            request.assigned_user_id = assignee;
            request.set_active = set_active_->isChecked();
            request.priority = priority;
            QCoro::Task<Json> call = focus_->create_focus(std::move(request));
            co_await std::move(call);
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        // An exception with an empty message still counts as a failure through the Unknown error
        // text.
        if (failure.isEmpty()) {
            failure = _(QStringLiteral("Unknown error"));
        }
    }
    if (!self) {
        co_return;
    }
    if (!failure.isNull()) {
        save_->setLoading(false);
        warn(_(QStringLiteral("Error")), failure);
        co_return;
    }
    // Setting allow_close_ first makes confirm_discard return true, so any close or reject that
    // follows does not ask about discarding.
    allow_close_ = true;
    accept();
}

// Captures the visible values in a fixed order; status and assignee use the items' data, not their
// labels.
FocusEditorDialog::Snapshot FocusEditorDialog::form_snapshot() const
{
    return {title_->text(),
            description_->toPlainText(),
            plan_->toPlainText(),
            status_->currentData().toString(),
            priority_->value(),
            assignee_->currentData().toString(),
            set_active_->isChecked()};
}

// Closes without asking once a save or discard has been settled, or when no field differs from the
// starting snapshot; otherwise No is the default answer.
bool FocusEditorDialog::confirm_discard()
{
    if (allow_close_ || form_snapshot() == initial_snapshot_) {
        return true;
    }
    const QMessageBox::StandardButton answer = DialogService::instance().messageBox(
        this, QMessageBox::Question, _(QStringLiteral("Discard changes")),
        _(QStringLiteral("Discard unsaved focus changes?")), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void FocusEditorDialog::reject()
{
    if (!confirm_discard()) {
        return;
    }
    // Setting the flag before the base reject means any close that follows from it is not asked
    // about again.
    allow_close_ = true;
    BaseDialog::reject();
}

void FocusEditorDialog::closeEvent(QCloseEvent* event)
{
    if (!confirm_discard()) {
        event->ignore();
        return;
    }
    // QDialog's close handling can call reject, which then passes confirm_discard at once instead
    // of asking a second time.
    allow_close_ = true;
    BaseDialog::closeEvent(event);
}
