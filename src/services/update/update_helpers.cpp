/*
 * Replaces an installation that the running program cannot overwrite itself by handing the swap to
 * a detached shell helper that outlives this process. On Linux, stage_linux_appimage copies the
 * download beside the running AppImage, checks its size and SHA-256, and renames it to a hidden
 * ".new" file; launch_linux_appimage_helper then writes the Linux script and starts it. On macOS,
 * launch_macos_dmg_helper finds the installed bundle, checks that its folder is writable, picks a
 * marker and a mount folder, and starts the disk-image script. Both paths fill the waits from the
 * shared launched_limits, write the script through write_helper_script, and spawn it with this
 * process's id as the first argument. Every failure is thrown as std::runtime_error, and a helper
 * that cannot be spawned has its script and any named left-over file removed.
 */
#include "services/update/update_helpers.h"

#include "services/update/update_manifest.h"
#include "utils/paths.h"
#include "utils/private_temp_dir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
// Passed to posix_spawn so the helper starts with this process's environment; the scripts
// themselves unset the runtime paths that must not reach the new build.
extern char** environ;
#endif

namespace {

// A 1 MiB read step, so copying an AppImage of any size holds only one block in memory at a time.
constexpr qint64 kCopyBlock = 1024 * 1024;

// The helper scripts, held as fixed text and written out for each update;
// @EXIT_WAIT@ and @HEALTH_WAIT@ become the waits in seconds.
const char* const kLinuxHelperScript = R"SH(#!/bin/sh
# Zentrova AppImage update helper: swaps the AppImage once the old program
# has ended, starts the new build and rolls back unless it reports healthy.
set -u
parent_pid="$1"
staged="$2"
target="$3"
version="$4"
marker="$5"
log_file="$6"
script_path="$0"
backup="$target.update-backup-$parent_pid"
failed="$target.update-failed-$parent_pid"

finish() {
    code=$?
    rm -f "$script_path"
    echo "Update helper finished with exit code $code"
}
trap finish EXIT
exec >>"$log_file" 2>&1 </dev/null
echo "[$(date -u +%Y-%m-%dT%H:%M:%SZ)] Linux update helper started for $version"

# A process that has ended but was not reaped yet still answers signal 0.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    if [ -r "/proc/$1/stat" ]; then
        state=$(sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)
        [ "$state" = "Z" ] && return 1
    fi
    return 0
}

waited=0
while alive "$parent_pid"; do
    if [ "$waited" -ge @EXIT_WAIT@ ]; then
        echo "Timed out waiting for process $parent_pid to exit"
        exit 10
    fi
    sleep 1
    waited=$((waited + 1))
done

rm -f "$marker" "$backup" "$failed"
if ! mv -f "$target" "$backup"; then
    echo "Unable to move the current AppImage to $backup"
    exit 11
fi
if ! mv -f "$staged" "$target"; then
    echo "Unable to activate the staged AppImage; restoring the previous build"
    mv -f "$backup" "$target" || true
    exit 12
fi
chmod 0755 "$target"

# The old AppImage's runtime paths must not leak into the new build.
unset APPIMAGE APPDIR LD_LIBRARY_PATH QT_QPA_PLATFORM_PLUGIN_PATH QT_PLUGIN_PATH QML2_IMPORT_PATH \
    LIBENCHANT_LIB_PATH ZENTROVA_ENCHANT_LIBRARY ENCHANT_CONFIG_DIR
"$target" "--updated=$version" "--update-health-marker=$marker" >/dev/null 2>&1 </dev/null &
new_pid=$!

healthy=0
checks=0
while [ "$checks" -lt @HEALTH_WAIT@ ]; do
    if [ -e "$marker" ]; then
        healthy=1
        break
    fi
    alive "$new_pid" || break
    sleep 1
    checks=$((checks + 1))
done

if [ "$healthy" = 1 ]; then
    echo "Zentrova $version started successfully"
    rm -f "$backup" "$marker"
    exit 0
fi

echo "Zentrova $version did not report a healthy startup; rolling back"
kill -TERM "$new_pid" 2>/dev/null || true
sleep 1
kill -KILL "$new_pid" 2>/dev/null || true
mv -f "$target" "$failed" 2>/dev/null || true
if ! mv -f "$backup" "$target"; then
    echo "CRITICAL: rollback failed; previous AppImage remains at $backup"
    exit 20
fi
rm -f "$failed" "$marker"
"$target" >/dev/null 2>&1 </dev/null &
echo "Previous Zentrova AppImage restored and relaunched"
exit 21
)SH";

// Its positional parameters after the parent id are the disk image, bundle, mount folder, version,
// marker and log, in the order launch_macos_dmg_helper passes them. Before anything is swapped,
// the bundle found in the image must pass codesign and Gatekeeper and must match the installed
// bundle's team identifier, bundle identifier and the release version. On any non-zero exit, the
// finish trap detaches the image, removes the mount folder and reopens the installed bundle,
// unless a relaunch already happened. Its exit codes (30 to 51) do not overlap the Linux ones (10
// to 21), so entries in the shared log stay distinguishable.
const char* const kMacosHelperScript = R"SH(#!/bin/sh
# Zentrova disk-image update helper: verifies the bundle in the image, swaps
# it in once the old program has ended, starts it and rolls back unless it
# reports healthy.
set -u
parent_pid="$1"
dmg_path="$2"
app_bundle="$3"
mount_dir="$4"
version="$5"
marker="$6"
log_file="$7"
script_path="$0"
staged="$app_bundle.update-new-$parent_pid"
backup="$app_bundle.update-backup-$parent_pid"
failed="$app_bundle.update-failed-$parent_pid"
mounted=0
relaunched=0

finish() {
    code=$?
    if [ "$mounted" = 1 ]; then
        hdiutil detach "$mount_dir" -quiet >/dev/null 2>&1 || true
    fi
    rmdir "$mount_dir" 2>/dev/null || true
    rm -f "$script_path"
    if [ "$code" -ne 0 ] && [ "$relaunched" = 0 ] && [ -d "$app_bundle" ]; then
        open -n "$app_bundle" >/dev/null 2>&1 || true
    fi
    echo "Update helper finished with exit code $code"
}
trap finish EXIT
exec >>"$log_file" 2>&1 </dev/null
echo "[$(date -u +%Y-%m-%dT%H:%M:%SZ)] macOS update helper started for $version"

waited=0
while kill -0 "$parent_pid" 2>/dev/null; do
    if [ "$waited" -ge @EXIT_WAIT@ ]; then
        echo "Timed out waiting for process $parent_pid to exit"
        exit 30
    fi
    sleep 1
    waited=$((waited + 1))
done

mkdir -p "$mount_dir"
if ! hdiutil attach "$dmg_path" -readonly -nobrowse -mountpoint "$mount_dir" >/dev/null; then
    echo "Unable to mount update disk image"
    exit 31
fi
mounted=1

new_app=""
for candidate in "$mount_dir"/*.app "$mount_dir"/*/*.app; do
    if [ -d "$candidate" ]; then
        new_app="$candidate"
        break
    fi
done
if [ -z "$new_app" ]; then
    echo "The disk image does not contain an application bundle"
    exit 32
fi
if ! codesign --verify --deep --strict --verbose=2 "$new_app"; then
    echo "The application bundle has an invalid code signature"
    exit 33
fi
if ! spctl --assess --type execute --verbose=2 "$new_app"; then
    echo "Gatekeeper rejected the application bundle"
    exit 34
fi

team_of() {
    codesign -dv --verbose=4 "$1" 2>&1 | sed -n 's/^TeamIdentifier=//p' | tail -n 1
}
new_team=$(team_of "$new_app")
installed_team=$(team_of "$app_bundle")
if [ -z "$installed_team" ] || [ "$installed_team" = "not set" ] || [ "$new_team" != "$installed_team" ]; then
    echo "The update signer does not match the installed application"
    exit 35
fi

plist_value() {
    /usr/libexec/PlistBuddy -c "Print :$2" "$1/Contents/Info.plist" 2>/dev/null || true
}
new_id=$(plist_value "$new_app" CFBundleIdentifier)
installed_id=$(plist_value "$app_bundle" CFBundleIdentifier)
if [ -z "$installed_id" ] || [ "$new_id" != "$installed_id" ]; then
    echo "The update bundle identifier does not match the installed application"
    exit 36
fi
short_version=$(plist_value "$new_app" CFBundleShortVersionString)
if [ "$short_version" != "$version" ]; then
    echo "The application bundle version $short_version does not match release $version"
    exit 37
fi

rm -rf "$staged" "$backup" "$failed"
rm -f "$marker"
if ! ditto "$new_app" "$staged"; then
    echo "Unable to stage the application bundle"
    exit 38
fi
if ! codesign --verify --deep --strict --verbose=2 "$staged"; then
    echo "The staged application bundle failed signature verification"
    exit 39
fi
hdiutil detach "$mount_dir" -quiet >/dev/null 2>&1 || true
mounted=0

if ! mv "$app_bundle" "$backup"; then
    echo "Unable to move the installed application to a backup"
    exit 40
fi
if ! mv "$staged" "$app_bundle"; then
    echo "Unable to activate the staged application; restoring the previous build"
    mv "$backup" "$app_bundle" || true
    exit 41
fi
executable_name=$(plist_value "$app_bundle" CFBundleExecutable)
executable="$app_bundle/Contents/MacOS/$executable_name"
if [ -z "$executable_name" ] || [ ! -x "$executable" ]; then
    echo "The updated application executable is missing"
    mv "$app_bundle" "$failed" || true
    mv "$backup" "$app_bundle" || true
    exit 42
fi

unset DYLD_LIBRARY_PATH DYLD_FRAMEWORK_PATH LIBENCHANT_LIB_PATH ZENTROVA_ENCHANT_LIBRARY ENCHANT_CONFIG_DIR
nohup "$executable" "--updated=$version" "--update-health-marker=$marker" >/dev/null 2>&1 </dev/null &
new_pid=$!

# A child that has ended but was not reaped yet still answers signal 0.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    case "$(ps -o stat= -p "$1" 2>/dev/null)" in
        Z*) return 1 ;;
    esac
    return 0
}

healthy=0
checks=0
while [ "$checks" -lt @HEALTH_WAIT@ ]; do
    if [ -e "$marker" ]; then
        healthy=1
        break
    fi
    alive "$new_pid" || break
    sleep 1
    checks=$((checks + 1))
done

if [ "$healthy" = 1 ]; then
    echo "Zentrova $version started successfully"
    rm -rf "$backup"
    rm -f "$marker"
    exit 0
fi

echo "Zentrova $version did not report a healthy startup; rolling back"
kill -TERM "$new_pid" 2>/dev/null || true
sleep 1
kill -KILL "$new_pid" 2>/dev/null || true
mv "$app_bundle" "$failed" 2>/dev/null || true
if ! mv "$backup" "$app_bundle"; then
    echo "CRITICAL: rollback failed; previous app remains at $backup"
    exit 50
fi
rm -rf "$failed"
rm -f "$marker"
open -n "$app_bundle" >/dev/null 2>&1 || true
relaunched=1
echo "Previous Zentrova application restored and relaunched"
exit 51
)SH";

// Holds the default HelperLimits (120 seconds each) until set_helper_limits_for_tests replaces
// them; it is read at each launch, so a change affects only later launches.
HelperLimits& launched_limits()
{
    static HelperLimits limits;
    return limits;
}

// Substitutes the two placeholders with decimal numbers; with exit_wait_seconds 5, "-ge
// @EXIT_WAIT@" becomes "-ge 5".
QString fill_limits(const char* text, const HelperLimits& limits)
{
    QString script = QString::fromUtf8(text);
    script.replace(QStringLiteral("@EXIT_WAIT@"), QString::number(limits.exit_wait_seconds));
    script.replace(QStringLiteral("@HEALTH_WAIT@"), QString::number(limits.health_wait_seconds));
    // One line end after the text, no trailing blanks.
    static const QRegularExpression trailing(QStringLiteral("\\s+$"));
    // Strips the raw string's closing line end and any trailing blanks, so the single '\n' added
    // next gives exactly one final line end, as the header promises.
    script.remove(trailing);
    return script + u'\n';
}

QString random_hex()
{
    // Id128 yields 32 hex digits with no braces or dashes, usable directly in file names, so
    // script, marker and mount paths stay unique even for the same process and version.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString pid_text()
{
    // The helper's first argument, which its wait loop watches; it also appears in every staged,
    // script and marker name.
    return QString::number(QCoreApplication::applicationPid());
}

[[noreturn]] void fail(const QString& message)
{
    // Marked [[noreturn]] so callers such as current_macos_app_bundle may end on fail() without a
    // return statement.
    throw std::runtime_error(message.toStdString());
}

// Whether this user may create files in `folder` (the swap happens there).
bool folder_writable(const QString& folder)
{
#ifdef Q_OS_UNIX
    // access() answers for the process's real user; elsewhere QFileInfo::isWritable is used.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

// Writes the helper script and starts it with this process's id followed by
// `arguments`; when it cannot start, the script and `left_over` go again.
qint64 launch_helper(const QString& prefix, const QString& text, const QStringList& arguments,
                     const QString& left_over = {})
{
    // The script is written before anything is spawned; if writing throws, no process starts and
    // the exception passes straight out.
    const QString script = write_helper_script(prefix, text);
    try {
        // The process id goes first so that the script sees it as $1 and the caller's arguments as
        // $2 onward.
        return start_detached_helper(script, QStringList{pid_text()} + arguments);
    } catch (...) {
        // A helper that never started cannot delete its own script, so it is removed here, along
        // with the staged file when one is named, before the error is rethrown.
        QFile::remove(script);
        if (!left_over.isEmpty()) {
            QFile::remove(left_over);
        }
        throw;
    }
}

// Copies `source` into the new file `part` block by block, synced to disk;
// its length and SHA-256.
std::pair<qint64, QString> copy_synced(const QString& source, const QString& part)
{
    // A missing or unreadable download is reported before any staged file is created.
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Unable to read the downloaded AppImage: ") + input.errorString());
    }
    std::unique_ptr<QFile> output;
    try {
        // The part file is created owner-only (0600); it gains execute permission only after the
        // size and hash checks pass.
        output = create_private_file(part, 0600);
    } catch (const PrivateDirError& error) {
        // PrivateDirError is turned into the std::runtime_error that callers of this file expect.
        fail(QString::fromUtf8(error.what()));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray block;
    // An empty read means either end of file or a read error; the error check after the loop tells
    // the two apart.
    while (!(block = input.read(kCopyBlock)).isEmpty()) {
        // A short write aborts the copy; the partial part file is left for the caller to remove.
        if (output->write(block) != block.size()) {
            fail(QStringLiteral("Unable to write the staged AppImage: ") + output->errorString());
        }
        // Hashing the bytes as they are written covers exactly what lands on disk, without a
        // second pass over the file.
        hash.addData(block);
        total += block.size();
    }
    if (input.error() != QFileDevice::NoError || !output->flush()) {
        fail(QStringLiteral("Unable to copy the downloaded AppImage"));
    }
#ifdef Q_OS_UNIX
    // The data is on disk before the caller renames the file to its staged name, so an interrupted
    // system does not leave a truncated file under that name.
    if (::fsync(output->handle()) != 0) {
        fail(QStringLiteral("Unable to sync the staged AppImage: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
#endif
    output->close();
    // toHex produces lowercase digits, which is why stage_linux_appimage lowercases the expected
    // checksum before comparing.
    return {total, QString::fromLatin1(hash.result().toHex())};
}

} // namespace

// Also usable by tests with their own limits; the launched scripts instead use launched_limits().
QString linux_helper_script(const HelperLimits& limits)
{
    return fill_limits(kLinuxHelperScript, limits);
}

QString macos_helper_script(const HelperLimits& limits)
{
    return fill_limits(kMacosHelperScript, limits);
}

void set_helper_limits_for_tests(const HelperLimits& limits)
{
    // Replaces the shared limits for every later launch_linux_appimage_helper and
    // launch_macos_dmg_helper call.
    launched_limits() = limits;
}

QString new_health_marker_path(const QString& version)
{
    // For version "1.2 beta" and process 4242, this gives ".../update-health/1.2_beta-4242-<32
    // hex>.ready". The helper passes it to the new build as --update-health-marker and counts the
    // build as healthy once the file exists.
    return update_temp_folder(QStringLiteral("update-health")) + u'/' + safe_version(version) + u'-' + pid_text()
           + u'-' + random_hex() + QStringLiteral(".ready");
}

QString update_helper_log_path()
{
    // Each helper appends to this one log (exec >> in the scripts), so runs accumulate rather than
    // overwrite one another.
    return user_config_path(QStringLiteral("update-helper.log"));
}

QString write_helper_script(const QString& prefix, const QString& text)
{
    // Named prefix, process id and a random part, so two helpers never share a script file; the
    // script deletes this path itself when it finishes.
    const QString path = update_temp_folder(QStringLiteral("update-helpers")) + u'/' + prefix + u'-' + pid_text()
                         + u'-' + random_hex() + QStringLiteral(".sh");
    try {
        // Mode 0700 keeps the script owner-only.
        std::unique_ptr<QFile> file = create_private_file(path, 0700);
        const QByteArray bytes = text.toUtf8();
        // On a short write or failed flush, the partial file is closed and removed so that no
        // truncated script remains.
        if (file->write(bytes) != bytes.size() || !file->flush()) {
            file->close();
            QFile::remove(path);
            // This throws std::runtime_error, which the PrivateDirError handler below does not
            // catch, so it leaves the function unchanged.
            fail(QStringLiteral("Unable to write the update helper"));
        }
    } catch (const PrivateDirError& error) {
        fail(QString::fromUtf8(error.what()));
    }
    return path;
}

qint64 start_detached_helper(const QString& script, const QStringList& arguments)
{
#ifdef Q_OS_UNIX
    // The script runs through /bin/sh, so it sees its own path as $0 (which its finish trap
    // deletes) and the arguments as $1 onward. encoded owns the bytes that argv points into, so it
    // must outlive the posix_spawn call.
    std::vector<QByteArray> encoded{QByteArrayLiteral("/bin/sh"), QFile::encodeName(script)};
    for (const QString& argument : arguments) {
        encoded.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& item : encoded) {
        argv.push_back(item.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Standard streams from /dev/null, nothing else of ours inherited, and a
    // session of its own so the helper outlives this process's end.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(Q_OS_MACOS)
    // CLOEXEC_DEFAULT closes every descriptor that the file actions do not name, so only 0 to 2
    // (opened on /dev/null) reach the helper.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    // Elsewhere, descriptors from 3 upward are closed in the child to reach the same result.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
#endif
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, hence strerror(status) below.
    const int status = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    // The action and attribute objects are released whether or not the spawn worked.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        fail(QStringLiteral("Unable to start the update helper: ") + QString::fromLocal8Bit(std::strerror(status)));
    }
    // The pid is only reported; the helper is detached, and this process does not wait for it.
    return pid;
#else
    Q_UNUSED(script);
    Q_UNUSED(arguments);
    // Without a POSIX shell, every call throws.
    fail(QStringLiteral("Update helpers need a POSIX shell"));
#endif
}

std::pair<QString, QString> stage_linux_appimage(const QString& downloaded_path, const QString& version,
                                                 qint64 expected_size, const QString& expected_sha256)
{
    // The path comes only from the APPIMAGE variable; when it is empty, the program is treated as
    // not running from an AppImage.
    const QString named = qEnvironmentVariable("APPIMAGE").trimmed();
    if (named.isEmpty()) {
        fail(QStringLiteral("Automatic Linux update requires an AppImage installation"));
    }
    QString expanded = named;
    // Only a lone "~" or a "~/" prefix is expanded to the home folder; "~name" is left as it is.
    if (expanded == u'~' || expanded.startsWith(QStringLiteral("~/"))) {
        expanded = QDir::homePath() + expanded.mid(1);
    }
    // A relative path is taken against the current folder. canonicalFilePath resolves links and is
    // empty for a missing file, so the swap targets the real file, never a link to it.
    const QFileInfo current_info(QDir::current().absoluteFilePath(expanded));
    const QString current = current_info.canonicalFilePath();
    if (current.isEmpty() || !QFileInfo(current).isFile()) {
        fail(QStringLiteral("The current AppImage cannot be found"));
    }
    const QFileInfo resolved(current);
    const QString folder = resolved.absolutePath();
    // The helper renames the target and the staged file inside this folder, so creating files
    // there must be allowed.
    if (!folder_writable(folder)) {
        fail(QStringLiteral("The current AppImage directory is not writable"));
    }
    // A hidden name in the same folder, so the helper's mv is a rename on one file system; with
    // folder /a, file App.AppImage, version 2.0 and process 4242, it gives
    // "/a/.App.AppImage.2.0.4242.new".
    const QString staged = folder + QStringLiteral("/.") + resolved.fileName() + u'.' + safe_version(version) + u'.'
                           + pid_text() + QStringLiteral(".new");
    // The random part keeps concurrent stagings of the same version from writing into one file.
    const QString part = staged + u'.' + random_hex() + QStringLiteral(".part");
    try {
        const auto [size, sha256] = copy_synced(downloaded_path, part);
        if (size != expected_size) {
            fail(QStringLiteral("The staged AppImage size is invalid"));
        }
        // The manifest's hex may be uppercase; copy_synced returns lowercase.
        if (sha256 != expected_sha256.toLower()) {
            fail(QStringLiteral("The staged AppImage checksum is invalid"));
        }
        // Adds owner read, write and execute, since the staged file must run once it is swapped
        // in; the helper also sets 0755 after the swap.
        QFile::setPermissions(part, QFile::permissions(part) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
        // The verified file appears under the staged name in one step, so the helper never sees a
        // half-written file.
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(staged).constData()) != 0) {
            fail(QStringLiteral("Unable to stage the AppImage: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
    } catch (...) {
        QFile::remove(part);
        QFile::remove(staged);
        throw;
    }
    // The canonical current path and the staged path, in the order launch_linux_appimage_helper
    // takes them.
    return {current, staged};
}

qint64 launch_linux_appimage_helper(const QString& current_appimage, const QString& staged_appimage,
                                    const QString& version)
{
    const QString marker = new_health_marker_path(version);
    // After the pid, the arguments fill the Linux script's $2 to $6 (staged, target, version,
    // marker, log); the staged AppImage is also named as the left-over to delete if the spawn
    // fails.
    return launch_helper(QStringLiteral("linux"), linux_helper_script(launched_limits()),
                         {staged_appimage, current_appimage, version, marker, update_helper_log_path()},
                         staged_appimage);
}

QString current_macos_app_bundle(const QString& executable)
{
    const QString start = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    // Falls back to the absolute path when the file does not exist, so the walk below still has a
    // path to climb.
    QString path = QFileInfo(start).canonicalFilePath();
    if (path.isEmpty()) {
        path = QFileInfo(start).absoluteFilePath();
    }
    // Climbs from the executable itself; for /Applications/X.app/Contents/MacOS/X, the steps are
    // MacOS/X, MacOS, Contents, then X.app, which matches.
    for (QDir candidate(path);;) {
        const QString current = candidate.absolutePath();
        // Requiring a Contents folder keeps a plain folder that merely ends in ".app" from being
        // taken as the bundle.
        if (current.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)
            && QFileInfo(current + QStringLiteral("/Contents")).isDir()) {
            return current;
        }
        // Stops at the root or when cdUp cannot move, and then falls through to the error.
        if (candidate.isRoot() || !candidate.cdUp()) {
            break;
        }
    }
    fail(QStringLiteral("Zentrova is not running from a macOS application bundle"));
}

qint64 launch_macos_dmg_helper(const QString& dmg_path, const QString& version, const QString& app_bundle)
{
    const QString given = app_bundle.isEmpty() ? current_macos_app_bundle() : app_bundle;
    // A canonical path, so the helper swaps the real bundle and not a link to it.
    const QString bundle = QFileInfo(given).canonicalFilePath();
    if (bundle.isEmpty() || !QFileInfo(bundle).isDir()) {
        fail(QStringLiteral("The installed macOS application bundle cannot be found"));
    }
    // The helper moves the bundle to a backup beside it, so its parent folder must accept new
    // entries.
    if (!folder_writable(QFileInfo(bundle).absolutePath())) {
        fail(QStringLiteral("The application directory is not writable; move Zentrova to Applications"));
    }
    const QString marker = new_health_marker_path(version);
    // A unique mount folder, which the script creates with mkdir -p and removes in its finish
    // trap.
    const QString mount = update_temp_folder(QStringLiteral("update-mounts")) + u'/' + pid_text() + u'-' + random_hex();
    // After the pid, the arguments fill the macOS script's $2 to $7; no left-over file is named,
    // so the disk image stays if the spawn fails.
    return launch_helper(QStringLiteral("macos"), macos_helper_script(launched_limits()),
                         {QFileInfo(dmg_path).absoluteFilePath(), bundle, mount, version, marker,
                          update_helper_log_path()});
}
