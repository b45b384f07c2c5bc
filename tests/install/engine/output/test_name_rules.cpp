// Which names each file system takes for one file, and which it refuses: the rules the
// counting pass compares and checks names by. The drives the kernel here can't mount (FAT,
// the kernel's exFAT and ntfs3, ext4's case-folded folders) are tested on their rules alone;
// exFAT through FUSE and ntfs-3g are mounted in test_file_system_kind and test_install_run.
#include "install/engine/output/name_rules.h"
#include "install/engine/output/unicode_names.h"

#include <QTest>

using zipmerge::FileSystemKind;
using zipmerge::FileSystemType;
using zipmerge::NameRules;

namespace {

// A file system as the mount table or statfs would tell it: "exfat", "exfat-fuse",
// "ntfs3,nocase", "ntfs-3g", "ext4", "ext4-casefold" (a folder with the case-folding
// attribute), ...
NameRules rules_for(const QString& spec)
{
    const QString name = spec.section(',', 0, 0);
    FileSystemKind kind;
    kind.mount_options = spec.section(',', 1).toStdString();
    const bool fuse = name.endsWith("-fuse") || name == "ntfs-3g";
    kind.through_fuse = fuse;
    const QString base = name == "ntfs-3g" ? "ntfs" : name.section('-', 0, 0);
    kind.type = zipmerge::type_of_mount_name(base.toStdString());
    return zipmerge::name_rules_of(kind, name.endsWith("-casefold"));
}

QByteArray repeated(const char* text, int times)
{
    return QByteArray(text).repeated(times);
}

}  // namespace

class TestNameRules : public QObject {
    Q_OBJECT

private slots:
    void names_taken_for_one_data()
    {
        QTest::addColumn<QString>("file_system");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("one");
        const QByteArray e_acute = "\xc3\xa9";             // é as one code point
        const QByteArray e_combining = "e\xcc\x81";        // e and a combining acute accent
        for (const char* bytes : {"ext4", "xfs", "btrfs", "tmpfs", "f2fs", "nfs", "ntfs-3g", "ntfs3"}) {
            QTest::addRow("%s: letter case counts", bytes) << bytes << QByteArray("Maps") << QByteArray("maps") << false;
            QTest::addRow("%s: accents count", bytes) << bytes << QByteArray("KR_\xc3\x89.zip") << QByteArray("KR_\xc3\xa9.zip")
                                                    << false;
        }
        for (const char* folding : {"vfat", "exfat", "exfat-fuse", "ntfs3,nocase", "smb3", "ext4-casefold"}) {
            QTest::addRow("%s: ASCII case", folding) << folding << QByteArray("Maps") << QByteArray("MAPS") << true;
            QTest::addRow("%s: É and é", folding) << folding << QByteArray("KR_\xc3\x89.zip") << QByteArray("KR_\xc3\xa9.zip")
                                                << true;
            QTest::addRow("%s: Greek sigmas", folding) << folding << QByteArray("\xce\xa3\xce\xbf") << QByteArray("\xcf\x82\xce\xbf")
                                                     << true;
            QTest::addRow("%s: Cyrillic", folding) << folding << QByteArray("\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0")
                                                 << QByteArray("\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0") << true;
            QTest::addRow("%s: Kelvin sign and k", folding) << folding << QByteArray("\xe2\x84\xaa") << QByteArray("k") << true;
            QTest::addRow("%s: other letters", folding) << folding << QByteArray("a") << QByteArray("b") << false;
        }
        // FAT, exFAT and NTFS compare code points one for one: "é" in two code points is another name.
        for (const char* one_for_one : {"vfat", "exfat-fuse", "ntfs3,nocase"}) {
            QTest::addRow("%s: normalisation counts", one_for_one)
                << one_for_one << "caf" + e_acute << "caf" + e_combining << false;
            QTest::addRow("%s: ss and sharp s", one_for_one) << one_for_one << QByteArray("strasse") << QByteArray("stra\xc3\x9f" "e")
                                                           << false;
        }
        // ext4's case-folded folders fold fully and compare the canonical decompositions.
        QTest::newRow("ext4 case-folded: normalisation ignored")
            << "ext4-casefold" << "CAF" + QByteArray("\xc3\x89") << "caf" + e_combining << true;
        QTest::newRow("ext4 case-folded: sharp s is ss")
            << "ext4-casefold" << QByteArray("STRASSE") << QByteArray("stra\xc3\x9f" "e") << true;
        QTest::newRow("ext4 case-folded: marks in either order")
            << "ext4-casefold" << QByteArray("a\xcc\x81\xcc\xa3") << QByteArray("a\xcc\xa3\xcc\x81") << true;
        QTest::newRow("ext4 case-folded: Hangul syllable and its letters")
            << "ext4-casefold" << QByteArray("\xea\xb0\x81") << QByteArray("\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8") << true;
        QTest::newRow("ext4 case-folded: invalid bytes differ")
            << "ext4-casefold" << QByteArray("a\xfe") << QByteArray("a\xff") << false;
        // tmpfs (since Linux 6.13, mounted casefold) and F2FS mark case-folded folders with the
        // same attribute as ext4, and compare names in them as ext4 does.
        for (const char* folding : {"tmpfs-casefold", "f2fs-casefold"}) {
            QTest::addRow("%s: ASCII case", folding) << folding << QByteArray("Maps") << QByteArray("MAPS") << true;
            QTest::addRow("%s: normalisation ignored", folding) << folding << "CAF" + QByteArray("\xc3\x89") << "caf" + e_combining
                                                              << true;
        }
        // HFS+ (a Mac's drive, through the kernel's hfsplus) ignores letter case and stores
        // names decomposed, as macOS made them.
        QTest::newRow("hfsplus: ASCII case") << "hfsplus" << QByteArray("Maps") << QByteArray("MAPS") << true;
        QTest::newRow("hfsplus: normalisation ignored") << "hfsplus" << "caf" + QByteArray("\xc3\xa9") << "caf" + e_combining
                                                        << true;
        QTest::newRow("unknown file system: byte names") << "fuse.sshfs" << QByteArray("Maps") << QByteArray("maps") << false;
    }
    void names_taken_for_one()
    {
        QFETCH(QString, file_system);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, one);
        const NameRules rules = rules_for(file_system);
        QCOMPARE(rules.key(first.toStdString()) == rules.key(second.toStdString()), one);
        // The widest rule takes every pair that any file system takes for one.
        if (one)
            QCOMPARE(zipmerge::widest_name_key(first.toStdString()), zipmerge::widest_name_key(second.toStdString()));
    }

    // The key the comparison of a folder with the archives takes for one path: a false merge
    // there would leave a path unread and call the folder right. Only where the driver or the
    // folder's attribute ignores letter case are "Maps" and "MAPS" certainly one file; a share's
    // server (Samba with POSIX extensions) and an HFSX drive may keep them apart.
    void names_certainly_one_data()
    {
        QTest::addColumn<QString>("file_system");
        QTest::addColumn<bool>("one");
        for (const char* certain : {"vfat", "exfat", "exfat-fuse", "ntfs3,nocase", "ext4-casefold", "tmpfs-casefold"})
            QTest::addRow("%s", certain) << certain << true;
        for (const char* uncertain : {"smb3", "hfsplus", "ext4", "ntfs-3g", "ntfs3", "fuse.sshfs"})
            QTest::addRow("%s", uncertain) << uncertain << false;
    }
    void names_certainly_one()
    {
        QFETCH(QString, file_system);
        QFETCH(bool, one);
        const NameRules rules = rules_for(file_system);
        QCOMPARE(rules.certain_key("Maps/North.txt") == rules.certain_key("MAPS/north.TXT"), one);
        // Letters beyond ASCII are never certain: exFAT and NTFS fold fewer than Unicode does.
        QCOMPARE(rules.certain_key("\xc3\x89") == rules.certain_key("\xc3\xa9"), false);
    }

    void names_refused_data()
    {
        QTest::addColumn<QString>("file_system");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("refusal");  // "" where the name is taken
        const QString characters = "the file system of this folder does not allow that name (FAT and exFAT drives "
                                   "refuse any of : * ? \" < > | \\ in names)";
        const QString trailing = "the file system of this folder does not allow that name (Windows drives refuse a "
                                 "name ending in a dot or a space)";
        const QString device = "the file system of this folder does not allow that name (Windows drives keep CON, "
                               "PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 for devices)";
        const QString too_long_utf16 = "File name too long (this drive takes 255 UTF-16 units in a name)";
        for (const char* windows : {"vfat", "exfat", "exfat-fuse", "ntfs-3g", "ntfs3,windows_names", "smb3"}) {
            for (const char* name : {"q?.txt", "a*b", "a<b", "a>b", "a|b", "say \"hi\"", "a:b", "tab\there", "\x1f"})
                QTest::addRow("%s: %s", windows, name) << windows << QByteArray(name) << characters;
            QTest::addRow("%s: plain", windows) << windows << QByteArray("KR_Base.zip") << QString();
        }
        for (const char* utf16 : {"vfat", "exfat", "exfat-fuse", "ntfs-3g", "ntfs3", "hfsplus"}) {
            QTest::addRow("%s: 255 two-byte letters", utf16) << utf16 << repeated("\xc3\xa9", 255) << QString();
            QTest::addRow("%s: 256 letters", utf16) << utf16 << repeated("a", 256) << too_long_utf16;
            QTest::addRow("%s: 128 emoji (two UTF-16 units each)", utf16)
                << utf16 << repeated("\xf0\x9f\x98\x80", 128) << too_long_utf16;
            QTest::addRow("%s: 127 emoji", utf16) << utf16 << repeated("\xf0\x9f\x98\x80", 127) << QString();
        }
        // exfat-fuse keeps a trailing dot or space; the kernel's FAT and exFAT drop dots, so
        // "a." would be "a"; Windows' NTFS names refuse both.
        for (const char* refusing : {"vfat", "exfat", "ntfs-3g", "ntfs3,windows_names", "smb3"}) {
            QTest::addRow("%s: trailing dot", refusing) << refusing << QByteArray("notes.") << trailing;
            QTest::addRow("%s: trailing space", refusing) << refusing << QByteArray("notes ") << trailing;
        }
        QTest::newRow("exfat-fuse: trailing dot") << "exfat-fuse" << QByteArray("notes.") << QString();
        QTest::newRow("exfat,keep_last_dots: trailing dot") << "exfat,keep_last_dots" << QByteArray("notes.") << QString();
        for (const char* devices : {"ntfs-3g", "ntfs3,windows_names", "smb3"}) {
            QTest::addRow("%s: aux.txt", devices) << devices << QByteArray("aux.txt") << device;
            QTest::addRow("%s: COM1", devices) << devices << QByteArray("COM1") << device;
            QTest::addRow("%s: console.txt", devices) << devices << QByteArray("console.txt") << QString();
            QTest::addRow("%s: COM0", devices) << devices << QByteArray("COM0") << QString();
        }
        QTest::newRow("exfat-fuse: CON") << "exfat-fuse" << QByteArray("CON") << QString();
        // ntfs3 without windows_names takes what Linux takes.
        QTest::newRow("ntfs3: q?.txt") << "ntfs3" << QByteArray("q?.txt") << QString();
        // A drive that keeps names in UTF-16 can't hold bytes that aren't UTF-8.
        const QString not_utf8 = "the file system of this folder does not allow that name (its bytes are not valid "
                                 "UTF-8, and FAT, exFAT, NTFS, HFS+ and SMB drives keep names in UTF-16)";
        for (const char* utf16 : {"vfat", "exfat", "exfat-fuse", "ntfs-3g", "ntfs3", "smb3", "hfsplus"}) {
            QTest::addRow("%s: encoded surrogate", utf16) << utf16 << QByteArray("a\xed\xa0\x80.txt") << not_utf8;
            QTest::addRow("%s: overlong slash", utf16) << utf16 << QByteArray("b\xc0\xaf.txt") << not_utf8;
            QTest::addRow("%s: stray byte", utf16) << utf16 << QByteArray("caf\xe9") << not_utf8;
            QTest::addRow("%s: cut short", utf16) << utf16 << QByteArray("caf\xc3") << not_utf8;
            QTest::addRow("%s: UTF-8", utf16) << utf16 << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << QString();
        }
        for (const char* bytes : {"ext4", "ext4-casefold", "xfs", "btrfs", "tmpfs", "f2fs", "nfs", "fuse.sshfs"}) {
            QTest::addRow("%s: q?.txt", bytes) << bytes << QByteArray("q?.txt") << QString();
            QTest::addRow("%s: encoded surrogate", bytes) << bytes << QByteArray("a\xed\xa0\x80.txt") << QString();
            QTest::addRow("%s: trailing dot", bytes) << bytes << QByteArray("notes.") << QString();
            QTest::addRow("%s: 255 bytes", bytes) << bytes << repeated("a", 255) << QString();
            QTest::addRow("%s: 128 two-byte letters", bytes) << bytes << repeated("\xc3\xa9", 128) << "File name too long";
        }
        QTest::newRow("smb3: 255 bytes and more UTF-16 units")
            << "smb3" << repeated("\xc3\xa9", 128) << "File name too long";
    }
    void names_refused()
    {
        QFETCH(QString, file_system);
        QFETCH(QByteArray, name);
        QFETCH(QString, refusal);
        const std::optional<std::string> found = rules_for(file_system).refusal(name.toStdString());
        QCOMPARE(found ? QString::fromStdString(*found) : QString(), refusal);
    }

    // The UTF-16 length, the unit of FAT's, exFAT's and NTFS's limit.
    void utf16_length_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("units");
        QTest::newRow("ASCII") << QByteArray("abc") << 3;
        QTest::newRow("two-byte letters") << QByteArray("\xc3\xa9\xc3\xa9") << 2;
        QTest::newRow("three-byte letter") << QByteArray("\xe2\x84\xaa") << 1;
        QTest::newRow("outside the BMP") << QByteArray("\xf0\x9f\x98\x80") << 2;
        QTest::newRow("invalid bytes") << QByteArray("\xff\xc3") << 2;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << 2;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << 3;
    }
    void utf16_length()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, units);
        QCOMPARE(zipmerge::utf16_length(name.toStdString()), static_cast<std::size_t>(units));
    }
};

QTEST_APPLESS_MAIN(TestNameRules)
#include "test_name_rules.moc"
