/*
 * Creates per-user temporary folders and files limited to their owner. On Unix, private_temp_dir
 * first secures a zentrova-<euid> folder under the system temp folder and then the named folder
 * inside it. Both go through ensure_private_dir, which accepts an existing folder only after
 * checking its type and owner. create_private_file makes a new file with an exclusive, no-follow
 * open. Every failure throws PrivateDirError.
 */
#include "utils/private_temp_dir.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

[[noreturn]] void refuse(const QString& path, const QString& why)
{
    throw PrivateDirError(QStringLiteral("Temporary folder %1 is not private: %2").arg(path, why).toStdString());
}

}  // namespace
#endif

void ensure_private_dir(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // A successful mkdir means the folder is new, and its mode is at most 0700 because the umask
    // can only remove bits.
    if (::mkdir(native.constData(), 0700) == 0) {
        return;
    }
    if (errno != EEXIST) {
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // It was there before us: trust it only when it is our own real folder.
    struct stat info {};
    // lstat is used so that a symbolic link at path is seen as a link, not as the folder it points
    // to.
    if (::lstat(native.constData(), &info) != 0) {
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode)) {
        refuse(path, QStringLiteral("it is a symbolic link"));
    }
    if (!S_ISDIR(info.st_mode)) {
        refuse(path, QStringLiteral("it is not a folder"));
    }
    if (info.st_uid != ::geteuid()) {
        refuse(path, QStringLiteral("it belongs to user %1").arg(info.st_uid));
    }
    // Group or other bits, as in mode 0755, are narrowed to 0700 instead of refusing the folder.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
#else
    // The temp folder of Windows (and its ACL) is per user already.
    if (!QDir().mkpath(path)) {
        throw PrivateDirError(QStringLiteral("Cannot create temporary folder %1").arg(path).toStdString());
    }
#endif
}

QString private_temp_dir(const QString& name)
{
    const QString temp = QDir::cleanPath(QDir::tempPath());
#ifdef Q_OS_UNIX
    // For effective user 1000 and "/tmp" this is "/tmp/zentrova-1000". It is secured first, so the
    // named folder's parent has already passed the checks.
    const QString user_root = temp + QStringLiteral("/zentrova-%1").arg(::geteuid());
    ensure_private_dir(user_root);
    const QString folder = user_root + u'/' + name;
#else
    const QString folder = temp + u'/' + name;
#endif
    ensure_private_dir(folder);
    return folder;
}

std::unique_ptr<QFile> create_private_file(const QString& path, int mode)
{
    auto file = std::make_unique<QFile>(path);
#ifdef Q_OS_UNIX
    // O_EXCL fails if anything already exists at path, and O_NOFOLLOW fails if the last part is a
    // symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        throw PrivateDirError(QStringLiteral("Cannot create %1: %2")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                  .toStdString());
    }
    // With AutoCloseHandle, a successful open makes the QFile own fd; on failure it is closed
    // here.
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PrivateDirError(QStringLiteral("Cannot create %1").arg(path).toStdString());
    }
#else
    Q_UNUSED(mode);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw PrivateDirError(QStringLiteral("Cannot create %1: %2").arg(path, file->errorString()).toStdString());
    }
#endif
    return file;
}
