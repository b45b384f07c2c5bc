#pragma once

#include "install/engine/install_run.h"
#include "zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>

#include <optional>
#include <vector>

struct FixtureArchive {
    QString zip_name;
    std::vector<RawEntry> entries;
};
using ArchiveSet = std::vector<FixtureArchive>;
// Relative path -> content; folders end with '/' and have no content.
using Tree = QMap<QString, QByteArray>;

inline Tree snapshot(const QString& root)
{
    Tree tree;
    const QDir dir(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = dir.relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            tree.insert(relative, "link to " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            tree.insert(relative + '/', {});
        else if (!info.isFile())
            tree.insert(relative, "not a regular file");  // opening a FIFO would wait for a writer
        else
            tree.insert(relative, read_file(path));
    }
    return tree;
}

// The tree that installing `files` (relative path -> content) makes: the files and every
// folder above them.
inline Tree with_folders(const QMap<QString, QByteArray>& files)
{
    Tree tree;
    for (auto it = files.begin(); it != files.end(); ++it) {
        tree.insert(it.key(), it.value());
        for (qsizetype slash = it.key().indexOf('/'); slash >= 0; slash = it.key().indexOf('/', slash + 1))
            tree.insert(it.key().left(slash + 1), {});
    }
    return tree;
}

// A folder that archives lie in and install into. It sits one level down inside a scratch
// folder, so anything written outside it shows up there.
class InstallSandbox {
public:
    InstallSandbox() : base_(scratch_.filePath("library")) { QDir().mkpath(base_); }

    const QString& base() const { return base_; }
    QString path(const QString& relative) const { return base_ + '/' + relative; }
    QString scratch() const { return scratch_.path(); }

    std::vector<std::string> put_archives(const ArchiveSet& archives) const
    {
        std::vector<std::string> names;
        for (const FixtureArchive& archive : archives) {
            write_file(path(archive.zip_name), raw_zip(archive.entries));
            names.push_back(archive.zip_name.toStdString());
        }
        return names;
    }

    // Both passes as a run does them; the error text, or empty on success.
    QString install(const std::vector<std::string>& names, const zipmerge::InstallObserver& observer = {}) const
    {
        try {
            zipmerge::install_archives(base_.toStdString(), names, observer);
            return {};
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
    }

    // The installed tree, without the archives themselves.
    Tree installed() const
    {
        Tree tree = snapshot(base_);
        for (auto it = tree.begin(); it != tree.end();)
            it = it.key().startsWith("KR_") && !it.key().contains('/') ? tree.erase(it) : std::next(it);
        return tree;
    }

private:
    QTemporaryDir scratch_;
    QString base_;
};

Q_DECLARE_METATYPE(ArchiveSet)
Q_DECLARE_METATYPE(RawEntry)
