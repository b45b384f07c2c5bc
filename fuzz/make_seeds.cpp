// Writes the fuzzer's starting corpus: the kinds of archive the tests build, good and bad.
#include "zip_fixture.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(".");
    auto seed = [&](const char* name) { return folder.filePath(name); };

    QByteArray text;
    for (int line = 0; line < 200; ++line)
        text += "line " + QByteArray::number(line) + " of the library\n";

    write_zip(seed("deflated.zip"), {{"maps/", {}}, {"maps/a.txt", text, 8}, {"top.txt", "top", 8}});
    write_zip(seed("stored.zip"), {{"d/e/f.bin", QByteArray(3000, 's'), 0}});
    write_zip(seed("bzip2.zip"), {{"b.txt", text, 12}});
    write_zip(seed("empty.zip"), {});
    write_zip(seed("kept.zip"), {{"kept/file.txt", "replaced", 8}, {"kept/", {}}});

    RawEntry cp437{"\x81" "ber/\xc9\xcd\xbb.txt", "cp437", 0, 0, 0, 0, true};
    RawEntry utf8{"\xc3\xbc" "ber.txt", "utf8", 0, 0x800, 0, 0, true};
    write_file(seed("names.zip"), raw_zip({cp437, utf8}));
    write_file(seed("traversal.zip"), raw_zip({{"../outside/x.txt", "x"}, {"/abs.txt", "a"}}));
    RawEntry damaged{"kept/file.txt", "damaged", 0, 0, 1234, 7, false};
    write_file(seed("crc.zip"), raw_zip({{"ok.txt", "ok"}, damaged}));
    RawEntry encrypted{"secret.txt", QByteArray(40, 'e'), 0, 1, 0, 0, true};
    write_file(seed("encrypted.zip"), raw_zip({encrypted}));
    RawEntry duplicate_a{"same.txt", "first"};
    RawEntry duplicate_b{"same.txt", "second"};
    write_file(seed("duplicates.zip"), raw_zip({duplicate_a, duplicate_b}));
    return 0;
}
