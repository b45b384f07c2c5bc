// Writes an archive for the end-to-end tests: make-test-archive OUT.zip NAME=CONTENT...
// A NAME ending in '/' is a folder entry.
#include "zip_fixture.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.zip NAME=CONTENT...\n", argv[0]);
        return 2;
    }
    std::vector<FixtureEntry> entries;
    for (int i = 2; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const qsizetype equals = argument.indexOf('=');
        if (equals < 0)
            entries.push_back({argument, {}});
        else
            entries.push_back({argument.left(equals), argument.mid(equals + 1)});
    }
    write_zip(QString::fromLocal8Bit(argv[1]), entries);
    return 0;
}
