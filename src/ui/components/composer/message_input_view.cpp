/*
 * Builds the chat composer: a text editor with a row of controls laid over its bottom edge, and
 * the rules for which LLM mode that row shows and saves. Code that changes the selection goes
 * through set_selected_llm_mode, which picks a row that exists while combo signals are blocked, so
 * only a pick by the user reaches handle_llm_mode_changed. That handler caps the pick at the
 * account plan and stores it per project or in the app settings. saved_llm_mode merges the
 * project's stored mode, the plan, the Auto flag and the app setting. Profile replies go through
 * refresh_usage into apply_profile, which updates the plan, the usage and the balance, and then
 * the label.
 */
#include "ui/components/composer/message_input_view.h"

#include "api/account_endpoints.h"
#include "core/composer/llm_mode_policy.h"
#include "services/settings_manager.h"
#include "services/ui/theme_icon_provider.h"
#include "ui/components/button_factory.h"
#include "ui/components/composer/inline_autocomplete_text_edit.h"
#include "ui/components/composer/project_index_source_bar.h"
#include "ui/components/theme_icon_button.h"
#include "utils/async/spawn.h"
#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QThread>

namespace {

constexpr int kSendButtonSize = 40;
constexpr int kAttachButtonSize = 28;
constexpr int kAttachIconSize = 17;
constexpr int kComboWidth = 120;
constexpr int kControlHeight = 28;
constexpr int kModeIconSize = 14;
constexpr int kUsageLabelMinWidth = 68;

// One mode choice: value is stored as the combo row's data, label is only marked for translation
// and is translated when the row is added, icon is a path the theme provider resolves.
struct ModeEntry {
    QString value;
    const char* label;
    const char* icon;
};

const QList<ModeEntry>& mode_entries()
{
    // Auto must stay first: sync_auto_mode_feature takes first() as the Auto entry when it inserts
    // it at row 0.
    static const QList<ModeEntry> entries{
        {llm_mode::kAuto, N_("Auto"), "assets/icons/mode_auto.svg"},
        {llm_mode::kFree, N_("Lite"), "assets/icons/mode_economy.svg"},
        {llm_mode::kCheap, N_("Balance"), "assets/icons/mode_balanced.svg"},
        {llm_mode::kFull, N_("Pro"), "assets/icons/mode_maximum.svg"},
    };
    return entries;
}

QIcon mode_icon(const ModeEntry& entry)
{
    return ThemeIconProvider::icon(QString::fromLatin1(entry.icon));
}

// A negative position appends the row; any other position inserts it there, which puts Auto in
// front of the other modes.
void add_mode(QComboBox* combo, const ModeEntry& entry, int position = -1)
{
    const QIcon icon = mode_icon(entry);
    const QString label = _(QString::fromLatin1(entry.label));
    if (position < 0) {
        combo->addItem(icon, label, entry.value);
    } else {
        combo->insertItem(position, icon, label, entry.value);
    }
}

}  // namespace

// Each lookup and store goes to the ProjectManager singleton and profiles come from the free
// ::profile(); signals_from is set, so build connects the project and feature signals.
ComposerServices ComposerServices::live()
{
    ComposerServices services;
    services.signals_from = ProjectManager::instance();
    services.project_id = [] { return ProjectManager::instance()->project_id(); };
    services.stored_mode = [](QString project_id) {
        return ProjectManager::instance()->get_project_llm_mode(project_id);
    };
    services.store_mode = [](QString project_id, QString mode) {
        ProjectManager::instance()->set_project_llm_mode(project_id, mode);
    };
    services.app_features = [] { return ProjectManager::instance()->app_features(); };
    services.profile = [] { return ::profile(); };
    return services;
}

// Delegates to the full constructor with the live index source calls.
MessageInputView::MessageInputView(QWidget* parent, ComposerServices services)
    : MessageInputView(parent, std::move(services), IndexSourceCalls::live())
{
}

MessageInputView::MessageInputView(QWidget* parent, ComposerServices services, IndexSourceCalls index_calls)
    : QWidget(parent), services_(std::move(services))
{
    build(std::move(index_calls));
}

void MessageInputView::build(IndexSourceCalls index_calls)
{
    // Without an app_features callback the features are empty, so Auto stays off.
    const AppFeatures features = services_.app_features ? services_.app_features() : AppFeatures{};

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 0, 2, 2);
    grid->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    message_input = new InlineAutocompleteTextEdit(this);
    message_input->setObjectName(QStringLiteral("MessageInput"));
    message_input->setPlaceholderText(_("Message to Ostrel"));
    // The editor's events go to the parent's event filter when there is a parent, otherwise to
    // this view's.
    message_input->installEventFilter(parentWidget() != nullptr ? static_cast<QObject*>(parentWidget()) : this);
    grid->addWidget(message_input, 0, 0);

    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(6, 0, 6, 6);
    row->setSpacing(8);
    grid->addWidget(controls, 0, 0, Qt::AlignBottom);

    mode_combo = new QComboBox(controls);
    mode_combo->setObjectName(QStringLiteral("OstrelModeCombo"));
    mode_combo->setCursor(Qt::PointingHandCursor);
    mode_combo->setToolTip(_("Ostrel mode"));
    mode_combo->setFixedSize(kComboWidth, kControlHeight);
    mode_combo->setIconSize(QSize(kModeIconSize, kModeIconSize));
    // Auto is left out here; sync_auto_mode_feature inserts it only while the feature flag is on.
    for (const ModeEntry& entry : mode_entries()) {
        if (entry.value != llm_mode::kAuto) {
            add_mode(mode_combo, entry);
        }
    }
    // Runs after the fixed modes exist and before the saved mode is chosen, so auto_mode_enabled_
    // is known when a saved "auto" is checked.
    sync_auto_mode_feature(features);

    free_usage_label = new QLabel(controls);
    free_usage_label->setObjectName(QStringLiteral("FreeUsageLabel"));
    free_usage_label->setAlignment(Qt::AlignCenter);
    free_usage_label->setFixedHeight(kControlHeight);
    free_usage_label->setMinimumWidth(kUsageLabelMinWidth);
    free_usage_label->setToolTip(_("Free Lite glyphs left today"));
    free_usage_label->hide();

    set_selected_llm_mode(saved_llm_mode(services_.project_id ? services_.project_id() : std::nullopt));
    connect(mode_combo, &QComboBox::currentIndexChanged, this, [this] { handle_llm_mode_changed(); });
    if (services_.signals_from != nullptr) {
        connect(services_.signals_from, &ProjectManager::selectedProjectChanged, this,
                [this](const std::optional<ProjectModel>& project) {
                    on_selected_project_changed(project ? std::optional(project->id) : std::nullopt);
                });
        // Each later change to the feature flags adds or removes the Auto row.
        connect(services_.signals_from, &ProjectManager::appFeaturesUpdated, this,
                &MessageInputView::sync_auto_mode_feature);
    }

    index_source_bar = new ProjectIndexSourceBar(controls, std::move(index_calls));
    if (services_.signals_from != nullptr) {
        connect(services_.signals_from, &ProjectManager::selectedProjectChanged, index_source_bar,
                [bar = index_source_bar](const std::optional<ProjectModel>& project) {
                    bar->set_project(project ? std::optional(project->id) : std::nullopt);
                });
    }
    attach_button = create_icon_button(QStringLiteral("assets/icons/attachment.svg"), QStringLiteral("AttachButton"),
                                       {}, kAttachButtonSize, kAttachIconSize, _("Attach file"), controls);
    stop_button = create_icon_button(QStringLiteral("assets/icons/stop.svg"), QStringLiteral("StopFlowButton"), {},
                                     kSendButtonSize, std::nullopt, _("Stop"), controls);
    stop_button->hide();
    send_button = create_icon_button(QStringLiteral("assets/icons/send.png"), QStringLiteral("SendButton"), {},
                                     kSendButtonSize, std::nullopt, _("Send"), controls);

    row->addWidget(index_source_bar);
    row->addStretch(1);
    row->addWidget(mode_combo);
    row->addWidget(free_usage_label);
    row->addWidget(attach_button);
    row->addWidget(stop_button);
    row->addWidget(send_button);
    message_input->set_bottom_reserve(controls->sizeHint().height());

    sync_attachment_controls();
}

// Rows are looked up by value because Auto may be missing; a value with no row is skipped.
void MessageInputView::onApplicationThemeChanged()
{
    for (const ModeEntry& entry : mode_entries()) {
        const int index = mode_combo->findData(entry.value);
        if (index >= 0) {
            mode_combo->setItemIcon(index, mode_icon(entry));
        }
    }
}

// Empty or unknown row data, such as an empty combo, gives kCheap.
QString MessageInputView::selected_llm_mode() const
{
    const auto mode = llm_mode::normalize(mode_combo->currentData().toString());
    return mode.value_or(llm_mode::kCheap);
}

bool MessageInputView::selected_llm_mode_supports_images() const
{
    return llm_mode::accepts_images(selected_llm_mode());
}

// The stored mode is only read when there is a project and a stored_mode callback;
// llm_mode::saved_mode decides between the sources.
QString MessageInputView::saved_llm_mode(const std::optional<QString>& project_id) const
{
    const std::optional<QString> stored =
        project_id && services_.stored_mode ? services_.stored_mode(*project_id) : std::nullopt;
    return llm_mode::saved_mode(project_id.has_value(), llm_mode::normalize(stored), account_llm_mode_,
                                auto_mode_enabled_, SettingsManager::instance().app_settings.llm_mode());
}

// Fallback chain: "auto" asked for while Auto is off becomes kCheap; if no row holds the wanted
// value, the kCheap row is used, and if that is missing too, row 0.
void MessageInputView::set_selected_llm_mode(const QString& mode)
{
    QString wanted = llm_mode::normalize(mode).value_or(llm_mode::kCheap);
    if (wanted == llm_mode::kAuto && !auto_mode_enabled_) {
        wanted = llm_mode::kCheap;
    }
    int index = mode_combo->findData(wanted);
    if (index < 0) {
        index = mode_combo->findData(llm_mode::kCheap);
    }
    if (index < 0) {
        index = 0;
    }
    {
        // Blocked so that a change made in code does not run handle_llm_mode_changed and store it
        // as a user choice.
        const QSignalBlocker blocker(mode_combo);
        mode_combo->setCurrentIndex(index);
    }
    // Needed here because the blocked signal would otherwise have left the attach button stale.
    sync_attachment_controls();
}

void MessageInputView::handle_llm_mode_changed()
{
    const QString mode = selected_llm_mode();
    // A mode above the account plan is reverted to the plan's mode and nothing is stored.
    if (llm_mode::exceeds_plan(mode, account_llm_mode_)) {
        set_selected_llm_mode(*account_llm_mode_);
        update_usage_label();
        return;
    }
    sync_attachment_controls();
    update_usage_label();
    const auto project_id = services_.project_id ? services_.project_id() : std::nullopt;
    // With a project, only the per-project mode is written; the app setting is left as it is.
    if (project_id) {
        if (services_.store_mode) {
            services_.store_mode(*project_id, mode);
        }
        return;
    }
    auto& settings = SettingsManager::instance();
    // Without a project the global setting is written and saved, but only when it differs, so
    // reselecting the same mode does no file write.
    if (settings.app_settings.llm_mode() != mode) {
        settings.app_settings.set_llm_mode(mode);
        settings.save_settings();
    }
}

void MessageInputView::sync_attachment_controls()
{
    // Null during build, when set_selected_llm_mode runs before the buttons exist.
    if (attach_button == nullptr) {
        return;
    }
    // Shown and enabled only for modes that accept images.
    const bool images = selected_llm_mode_supports_images();
    attach_button->setVisible(images);
    attach_button->setEnabled(images);
}

void MessageInputView::sync_auto_mode_feature(const AppFeatures& features)
{
    // A missing flag counts as off.
    const bool enabled = features.value(QStringLiteral("auto_llm_mode"), false);
    auto_mode_enabled_ = enabled;
    const int auto_index = mode_combo->findData(llm_mode::kAuto);
    const auto project_id = services_.project_id ? services_.project_id() : std::nullopt;
    // Auto is inserted at row 0 with signals blocked, then the saved mode is applied again,
    // because it may be "auto" and could not be shown before.
    if (enabled && auto_index < 0) {
        {
            const QSignalBlocker blocker(mode_combo);
            add_mode(mode_combo, mode_entries().first(), 0);
        }
        set_selected_llm_mode(saved_llm_mode(project_id));
    } else if (!enabled && auto_index >= 0) {
        const bool was_selected = mode_combo->currentIndex() == auto_index;
        {
            const QSignalBlocker blocker(mode_combo);
            mode_combo->removeItem(auto_index);
        }
        if (was_selected) {
            set_selected_llm_mode(saved_llm_mode(project_id));
        }
    }
}

// An empty plan removes the cap but keeps the current selection.
void MessageInputView::apply_account_llm_mode(const std::optional<QString>& plan)
{
    account_llm_mode_ = plan;
    if (plan) {
        // A new plan may lower the cap, so the saved mode is run through saved_llm_mode and
        // clamped again.
        set_selected_llm_mode(saved_llm_mode(services_.project_id ? services_.project_id() : std::nullopt));
        update_usage_label();
    }
}

void MessageInputView::on_selected_project_changed(const std::optional<QString>& project_id)
{
    // The new project's stored mode replaces the old one; the label follows because its text
    // depends on the mode.
    set_selected_llm_mode(saved_llm_mode(project_id));
    update_usage_label();
}

void MessageInputView::refresh_free_message_usage()
{
    // Skipped when the current thread has no event dispatcher or there is no profile callback; the
    // task is spawned with this view as owner.
    if (QAbstractEventDispatcher::instance(QThread::currentThread()) == nullptr || !services_.profile) {
        return;
    }
    spawn(this, [this](CancelToken alive) { return refresh_usage(std::move(alive)); },
          QStringLiteral("Refreshing the free usage"));
}

QCoro::Task<> MessageInputView::refresh_usage(CancelToken alive)
{
    Json reply;
    try {
        // A view closed meanwhile (a logout, the chat window going) drops
        // the answer instead of receiving it.
        reply = co_await race(services_.profile(), alive);
    } catch (const std::exception&) {
        // The label keeps what it showed; the next reply tries again.
        co_return;
    }
    apply_profile(reply);
}

// A reply that is not an object clears the usage but keeps the last balance, since no balance is
// passed.
void MessageInputView::apply_profile(const Json& profile)
{
    if (!profile.is_object()) {
        set_free_glyph_usage(nullptr, std::nullopt);
        return;
    }
    // The plan is applied first, so the mode is capped before the usage text is built from it.
    apply_account_llm_mode(llm_mode::plan_mode(profile));
    const Json usage = llm_mode::usage_record(profile);
    const auto balance = profile.find("glyph_balance");
    // Listeners get the whole profile before the label is updated.
    emit profileUpdated(profile);
    // Without the balance the last known one stays.
    set_free_glyph_usage(usage, balance == profile.end() ? std::nullopt : std::optional<Json>(*balance));
}

void MessageInputView::set_free_glyph_usage(const Json& usage, const std::optional<Json>& glyph_balance)
{
    // Any usage that is not an object is stored as null.
    free_glyph_usage_ = usage.is_object() ? usage : Json(nullptr);
    if (glyph_balance) {
        // The balance only changes when one was given; with nullopt the previous value is kept.
        glyph_balance_ = llm_mode::glyph_balance(*glyph_balance);
    }
    update_usage_label();
}

void MessageInputView::update_usage_label()
{
    // Null before build creates the label.
    if (free_usage_label == nullptr) {
        return;
    }
    const QString text = llm_mode::free_usage_text(selected_llm_mode(), free_glyph_usage_, glyph_balance_);
    free_usage_label->setText(text);
    // An empty text from free_usage_text hides the label.
    free_usage_label->setVisible(!text.isEmpty());
}
