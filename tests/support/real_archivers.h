#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

// The archivers people make library archives with, and the methods each of them writes:
// the one table the tests draw on. Each row makes an archive of the folder `content` inside
// `parent` (names stored as "content/..."), written to `archive`.
struct RealArchiver {
    QString tool;
    QString method;
    std::function<QString(const QString& parent, const QString& archive)> make;  // error text, or empty
};

const QList<RealArchiver>& real_archivers();

// A small tree with what decoders find hard: text, incompressible bytes, long runs, repeats
// further back than 32 KiB (Deflate's window) and up to 64 KiB (Deflate64's), an empty file,
// files on both sides of the engine's piece size, and deep folders. Relative path -> content.
QMap<QString, QByteArray> varied_tree();

// Writes `tree` below `parent`/content.
void write_tree(const QString& parent, const QMap<QString, QByteArray>& tree);

// Each file of `tree` as 7-Zip compresses it with Deflate64: entry name -> the raw stream.
// 7-Zip stores what doesn't compress; those files are left out. The error text, or empty.
QString seven_zip_deflate64_streams(const QMap<QString, QByteArray>& tree, QMap<QString, QByteArray>& streams);

// Runs a program to its end; the error text (with what it printed), or empty on success.
QString run_program(const QString& program, const QStringList& arguments, const QString& folder,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
