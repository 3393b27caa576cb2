#include "core/project_runner/stdin_wait_probe.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX

// A tree of a few dozen processes at most is walked; a runaway one is not
// walked to its end.
constexpr int kMaxTreeSize = 512;

QByteArray read_small_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Files under /proc report no size: read until the end.
    return file.read(4096);
}

QByteArray link_target(const QString& path)
{
    char buffer[256];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer) - 1);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

QList<qint64> numbers_in(const QByteArray& text)
{
    QList<qint64> numbers;
    for (const QByteArray& word : text.simplified().split(' ')) {
        bool ok = false;
        const qint64 number = word.toLongLong(&ok);
        if (ok) {
            numbers << number;
        }
    }
    return numbers;
}

// The children of every thread of `pid`; empty when the kernel does not
// list them.
std::optional<QList<qint64>> listed_children(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> children;
    bool listed = false;
    for (const QString& thread : threads) {
        QFile file(tasks + u'/' + thread + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        listed = true;
        children << numbers_in(file.readAll());
    }
    if (!listed) {
        return std::nullopt;
    }
    return children;
}

// The parent of every process, from the whole process table: for kernels
// that do not list children.
QHash<qint64, QList<qint64>> children_by_parent()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray stat = read_small_file(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype name_end = stat.lastIndexOf(')');
        if (name_end < 0) {
            continue;
        }
        const QList<QByteArray> fields = stat.mid(name_end + 2).split(' ');
        if (fields.size() > 1) {
            children[fields[1].toLongLong()] << pid;
        }
    }
    return children;
}

QList<qint64> process_tree(qint64 root)
{
    QList<qint64> tree{root};
    QSet<qint64> seen{root};
    std::optional<QHash<qint64, QList<qint64>>> table;
    for (qsizetype i = 0; i < tree.size() && tree.size() < kMaxTreeSize; ++i) {
        std::optional<QList<qint64>> children = table ? std::nullopt : listed_children(tree[i]);
        if (!children) {
            if (!table) {
                table = children_by_parent();
            }
            children = table->value(tree[i]);
        }
        for (const qint64 child : *children) {
            if (!seen.contains(child)) {
                seen.insert(child);
                tree << child;
            }
        }
    }
    return tree;
}

bool is_read_call(qint64 number)
{
    return number == SYS_read || number == SYS_readv
#ifdef SYS_pread64
           || number == SYS_pread64
#endif
        ;
}

// The thread sleeps in a read of `pipe`: /proc/…/syscall gives the call's
// number and then its arguments in hexadecimal, the descriptor first.
bool thread_reads(const QString& thread_dir, qint64 pid, const QByteArray& pipe)
{
    const QList<QByteArray> fields = read_small_file(thread_dir + QStringLiteral("/syscall")).simplified().split(' ');
    if (fields.size() < 2) {
        return false;
    }
    bool ok = false;
    const qint64 number = fields[0].toLongLong(&ok);
    if (!ok || !is_read_call(number)) {
        return false;
    }
    const qint64 descriptor = fields[1].toLongLong(&ok, 16);
    return ok && link_target(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(descriptor)) == pipe;
}

#endif

}  // namespace

StdinWaitProbe::StdinWaitProbe(qint64 root_pid) : root_pid_(root_pid)
{
#ifdef Q_OS_LINUX
    const QByteArray input = link_target(QStringLiteral("/proc/%1/fd/0").arg(root_pid));
    // Only a pipe is ours alone: a terminal or a file says nothing.
    if (input.startsWith("pipe:")) {
        stdin_pipe_ = input;
    }
#endif
}

bool StdinWaitProbe::reading() const
{
#ifdef Q_OS_LINUX
    if (!available()) {
        return false;
    }
    for (const qint64 pid : process_tree(root_pid_)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (thread_reads(tasks + u'/' + thread, pid, stdin_pipe_)) {
                return true;
            }
        }
    }
#endif
    return false;
}
