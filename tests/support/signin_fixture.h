#pragma once
// A signed-out desktop against the stand-in: the server client points at a
// stand-in on a loopback port, config.json lives in a throwaway folder, the
// session goes to an in-memory credential store, and the interface language
// is the one the test picks.
#include "api/api_test_support.h"
#include "support/fake_credential_store.h"
#include "support/scoped_user_folders.h"
#include "support/standin_fixture.h"
#include "support/unawaited_tasks.h"

#include "api/account_endpoints.h"
#include "core/projects/project_manager.h"
#include "models/config/app_config_model.h"
#include "models/projects_config_model.h"
#include "services/language_service.h"
#include "standin/standin_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class SigninTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        environment = std::make_unique<ScopedApiEnvironment>(server.baseUrl().toString());
        set_credential_store(store);
        AppConfigModel::forget_stored_session();
        // Each config file's loader places its file once, against the roots
        // of its first use; the folders above are new, so the loaders are too.
        AppConfigModel::set_path(AppConfigModel::default_path());
        ProjectsConfigModel::set_path(ProjectsConfigModel::default_path());
        ProjectManager::clear();

        for (const char* name : {"en_US", "ru_RU"}) {
            QDir(locales.path()).mkpath(QString::fromUtf8(name));
        }
        LanguageService::Hooks hooks = LanguageService::default_hooks();
        hooks.saved_language = [this] { return language; };
        hooks.locales_folder = [this] { return locales.path(); };
        LanguageService::set_hooks(hooks);
    }

    // Subclasses close their windows first; what those left running ends
    // here, while the stand-in still answers.
    void TearDown() override
    {
        EXPECT_TRUE(finish_unawaited_tasks()) << detachedTaskCount() << " tasks still running";
        ProjectManager::clear();
        LanguageService::set_hooks(LanguageService::default_hooks());
        AppConfigModel::clear_cache();
        set_credential_store(nullptr);
        environment.reset();
    }

    // A session the stand-in knows, in the client's cookie jar.
    QString signInClient(const QString& email = QStringLiteral("ada@example.com"))
    {
        const QString session = server.createSession(email);
        ApiClient::instance().set_session_id(session);
        return session;
    }

    // Lets the account skip the agreement gate.
    void acceptAgreementFor(const QString& email)
    {
        server.state().user(email.toStdString())["agreement_version"] = server.state().doc()["agreement"]["version"];
    }

    QByteArray configText() const
    {
        QFile file(folders.source() + QStringLiteral("/config.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString storedSession() const { return store->entries.value(QStringLiteral("session_id")); }

    ScopedUserFolders folders;
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::unique_ptr<ScopedApiEnvironment> environment;
    QTemporaryDir locales;
    QString language = QStringLiteral("en_US");
};
