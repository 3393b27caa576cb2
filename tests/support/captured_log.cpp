#include "support/captured_log.h"

#include "utils/logger.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

CapturedLog::CapturedLog()
{
    ensure_logger();
    m_path = get_log_file_path();
    // The log file of a run lives in the user folders of the test that
    // first logged; once a later test has removed them, the lines reach
    // only the standard output.
    if (!m_path.isEmpty() && QFileInfo::exists(m_path)) {
        m_offset = QFileInfo(m_path).size();
        return;
    }
    m_path.clear();
    m_file.open();
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    dup2(m_file.handle(), STDOUT_FILENO);
}

CapturedLog::~CapturedLog()
{
    restore();
}

QString CapturedLog::text()
{
    restore();
    if (!m_path.isEmpty()) {
        QFile log(m_path);
        log.open(QIODevice::ReadOnly);
        log.seek(m_offset);
        return QString::fromUtf8(log.readAll());
    }
    m_file.seek(0);
    return QString::fromUtf8(m_file.readAll());
}

void CapturedLog::restore()
{
    if (m_saved >= 0) {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
}
