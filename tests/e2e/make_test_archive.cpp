// Writes an archive for the end-to-end tests: make-test-archive OUT.zip NAME=CONTENT...
// A NAME ending in '/' is a folder entry; NAME@zeros=SIZE is a deflated entry of SIZE zero
// bytes (up to 4 GiB - 1), a long entry that takes seconds to write but megabytes to store.
#include "deflate_writer.h"
#include "zip_fixture.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.zip NAME=CONTENT... NAME@zeros=SIZE...\n", argv[0]);
        return 2;
    }
    std::vector<FixtureEntry> entries;
    std::vector<RawEntry> long_entries;
    for (int i = 2; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const qsizetype zeros = argument.indexOf("@zeros=");
        const qsizetype equals = argument.indexOf('=');
        if (zeros >= 0) {
            const std::uint64_t size = argument.mid(zeros + 7).toULongLong();
            long_entries.push_back(deflated_zeros_entry(argument.left(zeros), size));
        } else if (equals < 0) {
            entries.push_back({argument, {}});
        } else {
            entries.push_back({argument.left(equals), argument.mid(equals + 1)});
        }
    }
    if (!long_entries.empty() && !entries.empty()) {
        std::fprintf(stderr, "an archive holds either long entries of zeros or ordinary ones\n");
        return 2;
    }
    if (long_entries.empty())
        write_zip(QString::fromLocal8Bit(argv[1]), entries);
    else
        write_file(QString::fromLocal8Bit(argv[1]), raw_zip(long_entries));
    return 0;
}
