#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

// Between the window's text paths and file names and the file system's own bytes.
inline std::filesystem::path to_native_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline QString from_native_name(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}
