#pragma once
// The gate in front of the chat window: when the server says the user has not
// accepted the current user agreement, the documents are fetched in the
// interface language, shown with two consent boxes that must both be ticked,
// and the acceptance is posted. The server alone decides what is required.
#include "utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the consent dialog shows; the dialog itself is built by the widget
// layer, which installs it with AgreementService::set_asker.
struct AgreementPrompt {
    struct Consent {
        QString id;
        QString text;
    };

    QString title;
    // Rich text: every part that came from the server is escaped.
    QString detail;
    QString accept_text;
    QString cancel_text;
    // Each box starts unticked and must be ticked before accepting works.
    QList<Consent> consents;
};

class AgreementService {
public:
    static const QString TERMS_TOOL_ID;
    static const QString PERSONAL_DATA_TOOL_ID;

    // Shows the prompt (window-modal over `parent`, else over the active
    // window) and completes with true when the user accepted.
    using Asker = std::function<QCoro::Task<bool>(AgreementPrompt prompt, QWidget* parent)>;
    // Returns the previous asker.
    static Asker set_asker(Asker asker);
    static bool has_asker();

    // The profile unchanged when no acceptance is required, the acceptance
    // reply when the user accepted, none when the user declined. Raises the
    // server calls' errors, and "Failed to load agreement documents" for
    // documents that do not fit the interface language.
    static QCoro::Task<std::optional<Json>> ensure_current(Json profile_data, QWidget* parent = nullptr);

    // A missing `agreement_required` counts as required; false, null, 0 and
    // empty values do not.
    static bool agreement_required(const Json& profile_data);
    // Trimmed, lower-cased, "-" read as "_", the part before the first "_";
    // "en" for an empty locale.
    static QString locale_prefix(const QString& locale);
    // True when the manifest has documents, all in the language of `locale`,
    // none of them a fallback translation.
    static bool _manifest_matches_locale(const Json& manifest, const QString& locale);
    static AgreementPrompt build_prompt(const Json& manifest);
    // The dialog's rich text: version line, the documents, the closing note.
    static QString build_agreement_text(const Json& manifest);
};
