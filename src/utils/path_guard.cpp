#include "utils/path_guard.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The kernel's own limit for nested links; a longer chain is a loop.
constexpr int kMaxLinkHops = 40;

Qt::CaseSensitivity host_case()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

fs::path to_fs(const QString& path)
{
    return fs::path(path.toStdU16String());
}

QString from_fs(const fs::path& path)
{
    return QDir::cleanPath(QString::fromStdU16String(path.generic_u16string()));
}

QString append_missing(QString base, const QStringList& missing_reversed)
{
    for (auto it = missing_reversed.crbegin(); it != missing_reversed.crend(); ++it) {
        base = QDir(base).filePath(*it);
    }
    return QDir::cleanPath(base);
}

QString resolve(const QString& absolute_path, int hops_left)
{
    if (hops_left < 0) {
        return {};
    }
    QString existing = QDir::cleanPath(absolute_path);
    QStringList missing;
    while (true) {
        std::error_code code;
        const fs::file_status link_status = fs::symlink_status(to_fs(existing), code);
        // Anything is there, a dangling link included (status() would follow it).
        if (!code && fs::exists(link_status)) {
            const fs::path canonical = fs::canonical(to_fs(existing), code);
            if (!code) {
                return append_missing(from_fs(canonical), missing);
            }
            if (!fs::is_symlink(link_status)) {
                return {};
            }
            // A dangling link, or a loop: go on from what it points at.
            const fs::path target = fs::read_symlink(to_fs(existing), code);
            if (code) {
                return {};
            }
            // A relative target counts from the link's real folder, which
            // exists (it was walked through) and may itself be behind links.
            const fs::path real_parent = fs::canonical(to_fs(QFileInfo(existing).path()), code);
            if (code) {
                return {};
            }
            const QString parent = from_fs(real_parent);
            const QString next = target.is_absolute() ? from_fs(target)
                                                      : QDir(parent).filePath(from_fs(target));
            const QString base = resolve(next, hops_left - 1);
            return base.isEmpty() ? QString() : append_missing(base, missing);
        }
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) {
            // Nothing of the path exists, not even its root.
            return append_missing(existing, missing);
        }
        missing.append(QFileInfo(existing).fileName());
        existing = parent;
    }
}

}  // namespace

QString canonical_path_allowing_missing(const QString& path)
{
    return resolve(QDir(path).absolutePath(), kMaxLinkHops);
}

bool path_is_inside(const QString& root, const QString& target)
{
    const QString canonical_root = canonical_path_allowing_missing(root);
    const QString canonical_target = canonical_path_allowing_missing(target);
    if (canonical_root.isEmpty() || canonical_target.isEmpty()) {
        return false;
    }
    if (canonical_target.compare(canonical_root, host_case()) == 0) {
        return true;
    }
    const QString prefix = canonical_root.endsWith(u'/') ? canonical_root : canonical_root + u'/';
    return canonical_target.startsWith(prefix, host_case());
}
