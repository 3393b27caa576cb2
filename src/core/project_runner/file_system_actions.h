#pragma once
// The assistant's file actions on a project folder: create a folder, write,
// delete and move files and folders. Every path is confined to the project
// folder (after symbolic links are resolved); refusals come back as status
// lines, while operating-system failures are raised as FileSystemError.
#include "core/project_runner/return_action.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// An operating-system failure of a file action (permission denied, a target
// that is a folder, a file that is not UTF-8 text, a failed move).
class FileSystemError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A path that must not be acted on; what() is the reason given to the
// assistant ("path escapes the project directory").
class PathRefusal : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

class FileSystemActions
{
public:
    struct ResolvedPath {
        QString rel_path;  // normalised, "/" separators, no "[ROOT]/"
        QString absolute;  // the project folder joined with rel_path
    };

    // Drops one leading "[ROOT]/" (exact, case-sensitive); missing stays missing.
    static std::optional<QString> clear_path(const std::optional<QString>& path);

    // Resolves a tool's path against the project folder or throws PathRefusal.
    // Shared with every tool that saves into the project (web downloads).
    static ResolvedPath _resolve_project_path(const QString& project_dir,
                                              const std::optional<QString>& path);

    // The lexical part of the resolution, with the platform's path rules
    // chosen by `windows`: the normalised relative path with "/" separators,
    // or PathRefusal.
    static QString _normalize_tool_path(const std::optional<QString>& path, bool windows);

    static ReturnActions create_dir(const QString& project_dir, const std::optional<QString>& path);
    static ReturnActions write_file(const QString& project_dir, const std::optional<QString>& path,
                                    const std::optional<QString>& body);
    static ReturnActions delete_path(const QString& project_dir, const std::optional<QString>& path);
    static ReturnActions move_file(const QString& project_dir, const std::optional<QString>& path,
                                   const std::optional<QString>& new_path);

    // Removes one file, link or empty folder while a folder is deleted;
    // answers false with `error` filled when it could not. Replaceable so
    // that tests can make a removal fail without relying on permissions.
    using RemoveEntryFn = std::function<bool(const QString& path, QString& error)>;
    static void set_remove_entry_for_testing(RemoveEntryFn remove_entry);
};

// The extension of a path's final name with its leading dot, or empty text
// when the name has no dot other than leading ones ("Makefile", ".bashrc").
QString path_extension(const QString& rel_path);
