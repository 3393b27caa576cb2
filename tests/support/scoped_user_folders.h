#pragma once
// Points the per-user folder and the source root of a test at a fresh
// temporary folder, so config files, logs and .env lookups never touch the
// real ones. Restores the real roots when it goes out of scope.
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ScopedUserFolders {
public:
    ScopedUserFolders()
    {
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QDir(dir_.path()).mkpath(QStringLiteral("source"));
        override_user_config_base_for_tests(home());
        override_source_root_for_tests(source());
        set_resources_folder({});
    }
    ~ScopedUserFolders()
    {
        set_resources_folder({});
        override_user_config_base_for_tests({});
        override_source_root_for_tests({});
    }
    ScopedUserFolders(const ScopedUserFolders&) = delete;
    ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

    // The folder the per-user "Zentrova" folder is made in.
    QString home() const { return dir_.filePath(QStringLiteral("home")); }
    // The stand-in source root of a development run.
    QString source() const { return dir_.filePath(QStringLiteral("source")); }
    QString user_folder() const { return home() + QStringLiteral("/Zentrova"); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // The stand-in source root holds no assets, so icons draw as nothing;
    // a test that compares what icons draw links the shipped ones in.
    void link_shipped_icons() const
    {
        QDir(source()).mkpath(QStringLiteral("assets"));
        QFile::link(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/icons"), source() + QStringLiteral("/assets/icons"));
    }

private:
    QTemporaryDir dir_;
};
