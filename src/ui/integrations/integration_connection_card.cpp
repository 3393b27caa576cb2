/*
 * Builds one card from a JSON record, replacing a non-object record with an empty object so every
 * lookup falls back to its default. The constructor lays out the icon, a title row and a status
 * row, and a menu button. The static helpers turn record fields into the shown texts and can be
 * called without a card. Presses, double-clicks and menu choices become signals carrying record_,
 * which the card never changes. A theme switch redraws only the icon.
 */
#include "ui/integrations/integration_connection_card.h"

#include "models/integration_records.h"
#include "services/ui/dialog_service.h"
#include "services/ui/styles_service.h"
#include "ui/components/default_menu.h"
#include "ui/integrations/integration_icon.h"
#include "ui/integrations/kept_tail_label.h"
#include "ui/utils/fitted_tooltip.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace ir = integration_records;

namespace {

const char* const kCardStyle = R"(
QFrame#IntegrationConnectionCard { background: #181819; border: 1px solid #2C2C2E; border-radius: 9px; }
QFrame#IntegrationConnectionCard:hover { background: #1D1D1F; border: 1px solid #2C2C2E; }
QFrame#IntegrationConnectionCard QLabel { background: transparent; border: none; }
QToolButton#IntegrationCardMenuButton { color: #B6B6BC; background: transparent; border: none; border-radius: 7px;
  font-size: 18px; font-weight: 700; padding-bottom: 4px; }
QToolButton#IntegrationCardMenuButton:hover { color: white; background: rgba(255,255,255,0.07); }
)";

}  // namespace

IntegrationConnectionCard::IntegrationConnectionCard(Json record, bool project_mode, QWidget* parent)
    : QFrame(parent), record_(record.is_object() ? std::move(record) : Json::object()), project_mode_(project_mode)
{
    setObjectName(QStringLiteral("IntegrationConnectionCard"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);

    // Missing keys default to "custom_mcp", and the key is trimmed and lower-cased, so " GitHub "
    // becomes "github". Here the key only feeds the fallback service name derived by
    // ir::capitalised_words.
    const QString key = ir::text_of(record_, "integration_key", QStringLiteral("custom_mcp")).trimmed().toLower();
    const QString service = ir::text_of(record_, "service_name", ir::capitalised_words(key));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    icon_label_ = new QLabel(this);
    icon_label_->setObjectName(QStringLiteral("IntegrationProviderIcon"));
    icon_label_->setFixedSize(28, 28);
    icon_label_->setAlignment(Qt::AlignCenter);
    icon_label_->setAccessibleName(format_named(_("{service} icon"), {{"service", service}}));
    row->addWidget(icon_label_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(8);
    title_label_ = new QLabel(
        ir::text_of(record_, "display_name", ir::text_of(record_, "connection_name", _("Connection"))), this);
    title_label_->setStyleSheet(QStringLiteral("color: #F4F4F5; font-size: 13px; font-weight: 650;"));
    // The labels showing record text are set to plain text so that text is never rendered as
    // markup.
    title_label_->setTextFormat(Qt::PlainText);
    service_label_ = new QLabel(service, this);
    service_label_->setStyleSheet(QStringLiteral("color: #8F8F96; font-size: 11px;"));
    service_label_->setTextFormat(Qt::PlainText);
    // Who uses the connection sits at the right of the name, so the line
    // below keeps its room for the status and the whole time of the check.
    use_label_ = new QLabel(use_text(record_, project_mode_), this);
    use_label_->setStyleSheet(QStringLiteral("color: #88888F; font-size: 11px;"));
    use_label_->setTextFormat(Qt::PlainText);
    use_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title_row->addWidget(title_label_);
    title_row->addWidget(service_label_);
    title_row->addStretch(1);
    title_row->addWidget(use_label_);
    auto* meta_row = new QHBoxLayout;
    meta_row->setSpacing(7);
    const auto [status_text, status_color] = status_of(record_);
    // The bullet before the text is drawn in the status colour set just below.
    status_label_ = new QLabel(QStringLiteral("●  ") + status_text, this);
    status_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(status_color));
    status_label_->setAccessibleName(format_named(_("Connection status: {status}"), {{"status", status_text}}));
    // Only a card narrower than any dialog makes them cuts the time.
    metadata_label_ = new KeptTailLabel(checked_text(record_), QString(), this);
    metadata_label_->setStyleSheet(QStringLiteral("color: #88888F; font-size: 11px;"));
    // One tooltip, fitted by fitted_tooltip, serves both the check-time label and the usage label,
    // so hovering either shows the projects and the last error.
    const QString tooltip = fitted_tooltip(metadata_tooltip(record_), this);
    metadata_label_->setToolTip(tooltip);
    use_label_->setToolTip(tooltip);
    meta_row->addWidget(status_label_);
    meta_row->addWidget(metadata_label_);
    meta_row->addStretch(1);
    column->addLayout(title_row);
    column->addLayout(meta_row);
    row->addLayout(column, 1);

    menu_button_ = new QToolButton(this);
    menu_button_->setObjectName(QStringLiteral("IntegrationCardMenuButton"));
    menu_button_->setText(QStringLiteral("⋯"));
    menu_button_->setFixedSize(30, 28);
    menu_button_->setAutoRaise(true);
    menu_button_->setCursor(Qt::PointingHandCursor);
    menu_button_->setToolTip(_("Connection actions"));
    menu_button_->setAccessibleName(_("Connection actions"));
    // The menu opens on click rather than through a QToolButton menu, so open_menu decides which
    // actions appear each time.
    connect(menu_button_, &QToolButton::clicked, this, [this] { open_menu(); });
    row->addWidget(menu_button_, 0, Qt::AlignVCenter);

    // Applied after every child exists so the sheet's selectors reach the menu button and the
    // labels.
    StylesService::setThemedStyleSheet(this, QString::fromLatin1(kCardStyle));
    draw_icon();
}

std::pair<QString, QString> IntegrationConnectionCard::status_of(const Json& record)
{
    const ir::StatusDisplay status = ir::card_status(record);
    // When card_status gives no colour, the status falls back to #929299.
    return {status.text, status.color.isEmpty() ? QStringLiteral("#929299") : status.color};
}

QString IntegrationConnectionCard::checked_text(const Json& record)
{
    // A last success wins over a last validation. A record with both shows only "Last success …".
    if (const QString success = ir::text_of(record, "last_success_at"); !success.isEmpty()) {
        return format_named(_("Last success {value}"), {{"value", ir::card_time(success)}});
    }
    if (const QString validated = ir::text_of(record, "last_validated_at"); !validated.isEmpty()) {
        return format_named(_("Checked {value}"), {{"value", ir::card_time(validated)}});
    }
    return _("Not checked yet");
}

QString IntegrationConnectionCard::use_text(const Json& record, bool project_mode)
{
    if (project_mode) {
        // Only the visibility "private" gives "Only me". Any other value, or none, gives "Everyone
        // in project".
        return ir::text_of(record, "visibility") == QLatin1String("private") ? _("Only me") : _("Everyone in project");
    }
    // A missing or non-numeric project_count counts as 0. The plural form follows the number: 1
    // gives "1 project", 3 gives "3 projects".
    const Json count = record.is_object() ? record.value("project_count", Json(0)) : Json(0);
    const qint64 projects = count.is_number() ? count.get<qint64>() : 0;
    return format_named(_n("{count} project", "{count} projects", projects), {{"count", QString::number(projects)}});
}

QString IntegrationConnectionCard::metadata_tooltip(const Json& record)
{
    QStringList lines;
    QStringList projects;
    // Blank names are dropped, so ["A", " ", "B"] gives "Used in: A, B".
    for (const QString& name : ir::text_list_of(record, "project_names")) {
        if (!name.trimmed().isEmpty()) projects << name;
    }
    if (!projects.isEmpty()) {
        lines << format_named(_("Used in: {projects}"), {{"projects", projects.join(QStringLiteral(", "))}});
    }
    if (const QString error = ir::text_of(record, "last_error").trimmed(); !error.isEmpty()) {
        lines << format_named(_("Last error: {error}"), {{"error", error}});
    }
    // With no projects and no error the result is empty, and the labels get an empty tooltip.
    return lines.join(u'\n');
}

void IntegrationConnectionCard::draw_icon()
{
    // A 26 px pixmap centred in the 28 px label.
    icon_label_->setPixmap(
        integration_icon(ir::text_of(record_, "integration_key", QStringLiteral("custom_mcp"))).pixmap(26, 26));
}

void IntegrationConnectionCard::onApplicationThemeChanged()
{
    draw_icon();
}

void IntegrationConnectionCard::open_menu()
{
    // The menu lives on the stack because execMenu blocks until the user picks or dismisses.
    DefaultMenu menu(this);
    QAction* edit = nullptr;
    QAction* scenarios = nullptr;
    QAction* remove = nullptr;
    // In project mode there is no "Allowed actions" entry, and a missing can_edit or can_delete
    // flag counts as true.
    if (project_mode_) {
        edit = menu.addAction(_("Edit access"));
        edit->setEnabled(ir::flag_of(record_, "can_edit", true));
        menu.addSeparator();
        remove = menu.addAction(_("Remove from project"));
        remove->setEnabled(ir::flag_of(record_, "can_delete", true));
    } else {
        edit = menu.addAction(_("Edit connection"));
        scenarios = menu.addAction(_("Allowed actions"));
        menu.addSeparator();
        remove = menu.addAction(_("Remove connection"));
    }
    // The menu opens at the bottom-right corner of the "⋯" button, in global coordinates.
    QAction* chosen =
        DialogService::instance().execMenu(menu, menu_button_->mapToGlobal(menu_button_->rect().bottomRight()));
    // A dismissed menu emits nothing. Since chosen is non-null from here on, the scenarios
    // pointer, which stays null in project mode, can never match.
    if (!chosen) return;
    if (chosen == edit) emit actionRequested(QStringLiteral("edit"), record_);
    else if (chosen == scenarios) emit actionRequested(QStringLiteral("scenarios"), record_);
    else if (chosen == remove) emit actionRequested(QStringLiteral("remove"), record_);
}

void IntegrationConnectionCard::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit clicked(record_);
    }
    // Ignoring the event lets Qt pass it on to the parent, so the list under the card still sees
    // the press after the card has emitted its own signal.
    event->ignore();
}

void IntegrationConnectionCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    QFrame::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked(record_);
    }
    event->ignore();
}
