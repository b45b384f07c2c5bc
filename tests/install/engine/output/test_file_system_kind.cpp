// The file system a folder lies on, as the run learns it: from statfs, the mount table and a
// FUSE drive's boot sector; on real mounts where the machine can make them (tmpfs, exFAT
// through exfat-fuse, NTFS through ntfs-3g), with the name rules that follow.
#include "install/engine/base/file_descriptor.h"
#include "install/engine/output/file_system_kind.h"
#include "install/engine/output/name_rules.h"

#include "scratch_mount.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

using zipmerge::FileSystemType;

// Registers the enum with Qt's meta-type system, through which QTest's table columns and QFETCH
// handle it. The macro specialises a Qt template, so it stands outside every namespace and ahead
// of the first column of this type.
Q_DECLARE_METATYPE(zipmerge::FileSystemType)

namespace {

// A boot sector of 512 bytes with `text` at `offset`.
QByteArray sector_with(int offset, const QByteArray& text)
{
    QByteArray sector(512, '\0');
    // Overwrites exactly as many bytes as `text` has, so the sector stays 512 bytes long: "FAT32
    // " at 82 fills bytes 82 to 89 and the rest stay zero.
    sector.replace(offset, text.size(), text);
    return sector;
}

zipmerge::FileDescriptor open_folder(const QString& folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder. O_RDONLY, not O_PATH, because the
    // flag ioctls of the case-folding test are refused on an O_PATH descriptor.
    return zipmerge::FileDescriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
}

}  // namespace

// QTest runs each slot once per row of the slot named like it with `_data`. The table tests up to
// udev_record feed fixed input to one function each and need no drive; the last two ask the kernel
// about real mounts and skip where it refuses them.
class TestFileSystemKind : public QObject {
    Q_OBJECT

private slots:
    void boot_sector_data()
    {
        QTest::addColumn<QByteArray>("sector");
        QTest::addColumn<FileSystemType>("type");
        QTest::newRow("exFAT") << sector_with(3, "EXFAT   ") << FileSystemType::exfat;
        QTest::newRow("NTFS") << sector_with(3, "NTFS    ") << FileSystemType::ntfs;
        QTest::newRow("FAT32") << sector_with(82, "FAT32   ") << FileSystemType::vfat;
        QTest::newRow("FAT16") << sector_with(54, "FAT16   ") << FileSystemType::vfat;
        QTest::newRow("FAT12") << sector_with(54, "FAT12   ") << FileSystemType::vfat;
        QTest::newRow("nothing known") << QByteArray(512, 'x') << FileSystemType::other;
        // The literal is split because a hex escape takes every hex digit that follows:
        // "\x90EXFAT" would read the E as part of the escape. The 8 bytes have the name at offset
        // 3 but end before its padding, so a reader must check the length first.
        QTest::newRow("cut short") << QByteArray("\xeb\x76\x90" "EXFAT") << FileSystemType::other;
        QTest::newRow("empty (device not readable)") << QByteArray() << FileSystemType::other;
    }
    void boot_sector()
    {
        QFETCH(QByteArray, sector);
        QFETCH(FileSystemType, type);
        // toStdString copies by length, so the zero bytes in the sector don't cut it short.
        QCOMPARE(zipmerge::type_of_boot_sector(sector.toStdString()), type);
    }

    void mount_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<FileSystemType>("type");
        QTest::newRow("ext4") << "ext4" << FileSystemType::ext4;
        // ext3 has no value of its own here: it is reported as ext4.
        QTest::newRow("ext3") << "ext3" << FileSystemType::ext4;
        QTest::newRow("vfat") << "vfat" << FileSystemType::vfat;
        QTest::newRow("kernel exFAT") << "exfat" << FileSystemType::exfat;
        QTest::newRow("exFAT through FUSE by name") << "fuse.exfat" << FileSystemType::exfat;
        QTest::newRow("ntfs3") << "ntfs3" << FileSystemType::ntfs;
        QTest::newRow("ntfs-3g by name") << "fuseblk.ntfs-3g" << FileSystemType::ntfs;
        QTest::newRow("F2FS") << "f2fs" << FileSystemType::f2fs;
        QTest::newRow("HFS+") << "hfsplus" << FileSystemType::hfsplus;
        QTest::newRow("SMB") << "cifs" << FileSystemType::smb;
        QTest::newRow("NFS 4") << "nfs4" << FileSystemType::nfs;
        // The kernel gives this name to whatever FUSE driver serves a block device, so it can't
        // tell exFAT from NTFS; `other` here means that the name alone doesn't settle it.
        QTest::newRow("a block device's FUSE, by name alone") << "fuseblk" << FileSystemType::other;
        QTest::newRow("sshfs") << "fuse.sshfs" << FileSystemType::other;
    }
    void mount_name()
    {
        QFETCH(QString, name);
        QFETCH(FileSystemType, type);
        QCOMPARE(zipmerge::type_of_mount_name(name.toStdString()), type);
    }

    // Where a user may not read the device, udev's record of it tells.
    // statfs's magic numbers, as the kernel's file systems report them.
    void magic_data()
    {
        QTest::addColumn<qulonglong>("magic");
        QTest::addColumn<FileSystemType>("type");
        // ext2, ext3 and ext4 share this number, so statfs can't tell them apart.
        QTest::newRow("ext4") << 0xEF53ull << FileSystemType::ext4;
        QTest::newRow("tmpfs") << 0x01021994ull << FileSystemType::tmpfs;
        QTest::newRow("F2FS") << 0xF2F52010ull << FileSystemType::f2fs;
        QTest::newRow("HFS+") << 0x482bull << FileSystemType::hfsplus;
        QTest::newRow("kernel exFAT") << 0x2011BAB0ull << FileSystemType::exfat;
        // Each FUSE file system reports this same number, whatever driver is behind it.
        QTest::newRow("FUSE, told apart elsewhere") << 0x65735546ull << FileSystemType::other;
    }
    void magic()
    {
        QFETCH(qulonglong, magic);
        QFETCH(FileSystemType, type);
        // The values in the table all fit in 32 bits, so the cast loses nothing even where
        // unsigned long is that narrow.
        QCOMPARE(zipmerge::type_of_magic(static_cast<unsigned long>(magic)), type);
    }

    void udev_record_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<FileSystemType>("type");
        QTest::newRow("exFAT") << QByteArray("S:disk/by-uuid/1234-ABCD\nE:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=exfat\n")
                               << FileSystemType::exfat;
        // The record ends without a newline, so the value must also be taken when the text simply
        // stops.
        QTest::newRow("NTFS, last line") << QByteArray("E:ID_FS_VERSION=3.1\nE:ID_FS_TYPE=ntfs") << FileSystemType::ntfs;
        QTest::newRow("FAT") << QByteArray("E:ID_FS_TYPE=vfat\n") << FileSystemType::vfat;
        QTest::newRow("no type") << QByteArray("E:ID_FS_USAGE=filesystem\n") << FileSystemType::other;
        // The key has to match from right after "E:"; a plain search for "ID_FS_TYPE=exfat" would
        // find it inside this longer key.
        QTest::newRow("another key ending alike") << QByteArray("E:ID_PART_ENTRY_ID_FS_TYPE=exfat\n") << FileSystemType::other;
        QTest::newRow("no record") << QByteArray() << FileSystemType::other;
    }
    void udev_record()
    {
        QFETCH(QByteArray, record);
        QFETCH(FileSystemType, type);
        QCOMPARE(zipmerge::type_of_udev_record(record.toStdString()), type);
    }

    // What a folder on a real mount is learnt to be, and the rules its names get.
    void real_mount_data()
    {
        QTest::addColumn<QString>("mount");  // tmpfs, exfat or ntfs
        QTest::addColumn<QString>("options");
        QTest::addColumn<FileSystemType>("type");
        QTest::addColumn<bool>("through_fuse");
        QTest::addColumn<bool>("ignores_case");
        QTest::addColumn<bool>("refuses_question_mark");
        QTest::newRow("tmpfs") << "tmpfs" << QString() << FileSystemType::tmpfs << false << false << false;
        QTest::newRow("exFAT through exfat-fuse") << "exfat" << QString() << FileSystemType::exfat << true << true << true;
        // ntfs-3g tells no option in the mount table: windows_names is assumed either way.
        QTest::newRow("NTFS through ntfs-3g") << "ntfs" << QString() << FileSystemType::ntfs << true << false << true;
        QTest::newRow("NTFS through ntfs-3g, windows_names")
            << "ntfs" << "windows_names" << FileSystemType::ntfs << true << false << true;
    }
    void real_mount()
    {
        QFETCH(QString, mount);
        QFETCH(QString, options);
        QFETCH(FileSystemType, type);
        QFETCH(bool, through_fuse);
        QFETCH(bool, ignores_case);
        QFETCH(bool, refuses_question_mark);
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("drive");
        QVERIFY(QDir().mkpath(folder));
        // Locals are destroyed in reverse order: the descriptor opened below goes first, then this
        // mount, then the scratch folder that holds the mount point and the image. An open
        // descriptor would keep the mount busy.
        ScratchMount drive;
        const QString refused = mount == "tmpfs" ? drive.mount_tmpfs(folder, 1 << 20)
                                                 : drive.mount_fuse_image(mount, scratch.filePath("drive.img"), folder,
                                                                          16 << 20, options);
        // A non-empty string says why the mount couldn't be made; the row is then skipped, not
        // failed, as that depends on the machine.
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        const zipmerge::FileDescriptor fd = open_folder(folder);
        QVERIFY(fd);
        const zipmerge::FileSystemKind kind = zipmerge::file_system_kind(fd.get());
        QCOMPARE(kind.type, type);
        QCOMPARE(kind.through_fuse, through_fuse);
        zipmerge::FolderNameRules rules;
        const zipmerge::NameRules found = rules.of(fd.get());
        QVERIFY(found.file_system_known);
        // The names are É and é in UTF-8, differing in one byte (89 against a9). Comparing the
        // equality with the flag checks both outcomes: equal keys on exFAT, different ones on
        // tmpfs and NTFS.
        QCOMPARE(found.key("KR_\xc3\x89.zip") == found.key("KR_\xc3\xa9.zip"), ignores_case);
        QCOMPARE(found.refusal("q?.txt").has_value(), refuses_question_mark);
    }

    // A folder given the case-folding attribute on a tmpfs mounted casefold (Linux 6.13 and
    // later, with Unicode built in): its names are compared folded, its sibling's as bytes.
    void case_folded_tmpfs_folder()
    {
        QTemporaryDir scratch;
        const QString folder = scratch.filePath("drive");
        ScratchMount drive;
        const QString refused = drive.mount_tmpfs(folder, 1 << 20, "casefold");
        if (!refused.isEmpty())
            QSKIP(qPrintable("no tmpfs with case-folded folders here: " + refused));
        QVERIFY(QDir(folder).mkdir("folded") && QDir(folder).mkdir("plain"));
        const zipmerge::FileDescriptor folded = open_folder(folder + "/folded");
        QVERIFY(folded);
        int flags = 0;
        // FS_IOC_SETFLAGS replaces the whole set, so the present flags are read first and the new
        // one added. The folder is still empty, as the kernel requires for changing this
        // attribute.
        QVERIFY(::ioctl(folded.get(), FS_IOC_GETFLAGS, &flags) == 0);
        flags |= FS_CASEFOLD_FL;
        if (::ioctl(folded.get(), FS_IOC_SETFLAGS, &flags) != 0)
            QSKIP("this tmpfs won't make a folder case-folded");
        zipmerge::FolderNameRules rules;
        const zipmerge::NameRules in_folded = rules.of(folded.get());
        // É as one code point against e with a combining accent: the keys are equal only if both
        // letter case and normalisation are folded.
        QCOMPARE(in_folded.key("CAF\xc3\x89"), in_folded.key("cafe\xcc\x81"));
        // Asks the same `rules` object about a sibling on the same mount, so an answer kept for
        // the whole file system would fail here. The temporary descriptor lives until the full
        // expression ends, which covers the call.
        const zipmerge::NameRules in_plain = rules.of(open_folder(folder + "/plain").get());
        QVERIFY(in_plain.key("Maps") != in_plain.key("maps"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystemKind)
#include "test_file_system_kind.moc"
