/*
 * Builds solid-colour test images and writes them, or raw bytes, into a directory. Both writers
 * return the file path without checking whether the write worked.
 */
#pragma once
// Small images on disk for the composer tests.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

inline QImage solid_image(int width, int height, const QColor& color)
{
    // ARGB32 keeps an alpha channel, so fill colours are stored exactly as given.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

inline QString write_image(const QDir& dir, const QString& name, const QImage& image, const char* format = nullptr)
{
    const QString path = dir.filePath(name);
    image.save(path, format);
    return path;
}

inline QString write_bytes(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
