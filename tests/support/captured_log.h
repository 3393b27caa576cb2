#pragma once
// Collects the lines the log writes while it lives: from the log file, or
// from the standard output the log falls back to.
#include <QString>
#include <QTemporaryFile>

class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything written since the capture began; ends the capture of the
    // standard output.
    QString text();

private:
    void restore();

    QString m_path;
    qint64 m_offset = 0;
    QTemporaryFile m_file;
    int m_saved = -1;
};
