#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

// From the window's text paths to the file system's own bytes.
inline std::filesystem::path to_native_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
