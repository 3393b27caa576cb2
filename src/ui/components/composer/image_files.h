#pragma once
// Which local paths the composer treats as images it can attach.
#include <QString>
#include <QStringList>

class QMimeData;

// The extensions, lower case with the dot.
const QStringList& image_extensions();
// By extension only; whether the file exists plays no part.
bool is_image_file(const QString& path);
// The local paths of the data's URLs that are image files by extension and
// exist, in order.
QStringList existing_image_files(const QMimeData& data);
