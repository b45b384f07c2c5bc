#pragma once

// File systems mounted for a test, so that a case shows what that file system really does.
// Mounting needs root, as CI runs; elsewhere the cases say why they skip.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

// A file system mounted on a folder for one test, unmounted on every way out.
class ScratchMount {
public:
    ScratchMount() = default;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount()
    {
        if (!folder_.isEmpty() && ::umount2(QFile::encodeName(folder_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        if (!loop_device_.isEmpty()) {
            QString output;
            run({"losetup", "-d", loop_device_}, output);
        }
    }

    // A tmpfs of `size` bytes at `folder`, which is made, with more `options` ("nr_inodes=64");
    // the reason where it can't be mounted.
    QString mount_tmpfs(const QString& folder, quint64 size, const QByteArray& more_options = {})
    {
        QDir().mkpath(folder);
        QByteArray options = "size=" + QByteArray::number(size);
        if (!more_options.isEmpty())
            options += ',' + more_options;
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            return QString("mounting a tmpfs was refused (%1); these cases need root").arg(std::strerror(errno));
        folder_ = folder;
        return {};
    }

    // A fresh XFS of `size` bytes in the sparse file `image`, mounted at `folder` through a
    // loop device; the reason where that can't be done.
    QString mount_xfs_image(const QString& image, const QString& folder, quint64 size)
    {
        return mount_image("mkfs.xfs", {"-q"}, "Debian's xfsprogs", image, folder, size);
    }

    // The same for any file system whose mkfs takes the image last: `mkfs` ("mkfs.ext4") with
    // `options`, from the Debian package `package`.
    QString mount_image(const QString& mkfs, const QStringList& options, const QString& package,
                        const QString& image, const QString& folder, quint64 size)
    {
        const QString program = QStandardPaths::findExecutable(mkfs, {"/usr/sbin", "/sbin", "/usr/bin"});
        if (program.isEmpty())
            return mkfs + " is missing (" + package + ")";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(static_cast<qint64>(size)))
            return "cannot make the image " + image;
        file.close();
        QDir().mkpath(folder);
        QString output;
        if (!run(QStringList{program} + options + QStringList{image}, output))
            return mkfs + " failed: " + output;
        if (!run({"mount", "-o", "loop", image, folder}, output))
            return "mounting an image made by " + mkfs + " was refused; these cases need root and loop devices: "
                   + output;
        folder_ = folder;
        return {};
    }

    // A fresh drive image of `size` bytes in `image`, served through FUSE at `folder` (which
    // must exist) as desktops mount USB drives: "exfat" by exfat-fuse, "ntfs" by ntfs-3g, with
    // the driver's `options` ("windows_names", as udisks mounts NTFS); the reason where that
    // can't be done.
    QString mount_fuse_image(const QString& type, const QString& image, const QString& folder, quint64 size,
                             const QString& options = {})
    {
        const bool exfat = type == "exfat";
        const QString mkfs = QStandardPaths::findExecutable(exfat ? "mkfs.exfat" : "mkntfs", {"/usr/sbin", "/sbin"});
        const QString driver = exfat ? QStandardPaths::findExecutable("mount.exfat-fuse", {"/usr/sbin", "/sbin"})
                                     : QStandardPaths::findExecutable("ntfs-3g", {"/usr/bin", "/bin"});
        if (mkfs.isEmpty() || driver.isEmpty())
            return exfat ? "mkfs.exfat or mount.exfat-fuse is missing (Debian's exfatprogs, exfat-fuse)"
                         : "mkntfs or ntfs-3g is missing (Debian's ntfs-3g)";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(static_cast<qint64>(size)))
            return "cannot make the image " + image;
        file.close();
        QString output;
        if (!run(exfat ? QStringList{mkfs, image} : QStringList{mkfs, "-F", "-f", "-q", image}, output))
            return "making the file system failed: " + output;
        if (!run({"losetup", "-f", "--show", image}, loop_device_)) {
            const QString reason = "no loop device (these cases need root): " + loop_device_;
            loop_device_.clear();
            return reason;
        }
        QStringList command{driver};
        if (!options.isEmpty())
            command << "-o" << options;
        if (!run(command << loop_device_ << folder, output))
            return "mounting through FUSE was refused: " + output;
        folder_ = folder;
        return {};
    }

    // Runs `command`; its output where it fails, else empty.
    static QString failure_of(const QStringList& command)
    {
        QString output;
        return run(command, output) ? QString() : command.join(' ') + ": " + output;
    }

private:
    static bool run(const QStringList& command, QString& output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.front(), command.mid(1));
        const bool done = process.waitForFinished(60'000);
        output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString folder_;
    QString loop_device_;
};
