// The Deflate64 decoder against 7-Zip's output, fed in pieces of any size; against
// hand-made streams that use what only Deflate64 has; and on damaged data.
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/base/install_error.h"
#include "deflate_writer.h"
#include "pieces_source.h"
#include "real_archivers.h"
#include "zip_fixture.h"

#include <QTest>

using zipmerge::Deflate64Decoder;

namespace {

QByteArray decode(const QByteArray& compressed, qsizetype piece = 1 << 20)
{
    PiecesSource input({reinterpret_cast<const unsigned char*>(compressed.constData()),
                        static_cast<std::size_t>(compressed.size())},
                       static_cast<std::size_t>(piece));
    Deflate64Decoder decoder;
    decoder.start(input);
    QByteArray content;
    for (std::span<const unsigned char> out; !(out = decoder.next()).empty();)
        content.append(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    return content;
}

QString decode_error(const QByteArray& compressed)
{
    try {
        decode(compressed);
    } catch (const zipmerge::InstallError& failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

struct Compressed {
    QByteArray raw;
    QByteArray content;
};

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
}

// A dynamic block whose code gives the literal 'A' the code 0, holding "AAAAA".
QByteArray zero_bits_literal_stream()
{
    return QByteArray("\x0d\xc0\x01\x09\x00\x00\x00\x80\xa0\x6d\xfe\x3f\x55\x82\x00", 15);
}

}  // namespace

class TestDeflate64Decoder : public QObject {
    Q_OBJECT

    // Each file of the varied tree as 7-Zip compresses it with Deflate64: raw stream and content.
    QMap<QString, Compressed> seven_zip_streams_;

private slots:
    void initTestCase()
    {
        const QMap<QString, QByteArray> tree = varied_tree();
        QMap<QString, QByteArray> streams;
        QCOMPARE(seven_zip_deflate64_streams(tree, streams), QString());
        for (auto it = streams.cbegin(); it != streams.cend(); ++it)
            seven_zip_streams_.insert(it.key(), {it.value(), tree.value(it.key())});
        // 7-Zip stores what doesn't compress (random bytes, repeats beyond the window, tiny
        // files); these must have come out as Deflate64.
        for (const char* name : {"content/maps/north.txt", "content/data/zeros.bin", "content/data/repeats-48k.bin",
                                 "content/data/repeats-64k.bin", "content/data/mixed.bin"})
            QVERIFY2(seven_zip_streams_.contains(name), name);
    }

    void decodes_7zip_output_in_pieces_of_any_size_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("piece");
        for (const QString& name : seven_zip_streams_.keys())
            for (qsizetype piece : {qsizetype{1}, qsizetype{7}, qsizetype{4096}, qsizetype{1} << 30})
                QTest::addRow("%s in pieces of %lld", qPrintable(name), static_cast<long long>(piece))
                    << name << piece;
    }
    void decodes_7zip_output_in_pieces_of_any_size()
    {
        QFETCH(QString, name);
        QFETCH(qsizetype, piece);
        const Compressed& stream = seven_zip_streams_[name];
        QCOMPARE(decode(stream.raw, piece), stream.content);
    }

    void decodes_what_only_deflate64_has_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("content");

        FixedHuffmanWriter longest(true);
        longest.literal('a');
        longest.match(65'538, 1);
        QTest::newRow("longest match, 65,538 bytes") << longest.finish() << QByteArray(65'539, 'a');

        const QByteArray history = patterned(65'536);
        for (unsigned distance : {32'769u, 40'000u, 49'153u, 65'536u}) {
            FixedHuffmanWriter far(true);
            for (char byte : history)
                far.literal(static_cast<unsigned char>(byte));
            far.match(300, distance);
            QTest::addRow("distance %u", distance)
                << far.finish() << history + history.mid(history.size() - distance, 300);
        }

        // Matches that run across the decoder's 256 KiB pieces and its 64 KiB window; a short
        // distance is copied byte by byte, a long one in words.
        for (int distance : {1000, 3}) {
            FixedHuffmanWriter across(true);
            QByteArray expected;
            for (int i = 0; i < distance; ++i) {
                across.literal(static_cast<unsigned char>(i));
                expected.append(static_cast<char>(i));
            }
            for (int round = 0; round < 12; ++round) {
                across.match(60'000, static_cast<unsigned>(distance));
                for (int i = 0; i < 60'000; ++i)
                    expected.append(expected[expected.size() - distance]);
            }
            QTest::addRow("matches across pieces, distance %d", distance) << across.finish() << expected;
        }

        // Short matches at distances of 8 to 39, whose copy runs up to 39 bytes past their
        // end, ending just before, at and after the second piece's end, which lies at the end
        // of the decoder's window; what follows reads those bytes.
        for (unsigned distance : {8u, 9u, 33u, 39u}) {
            for (int end : {-1, 0, 1, 37}) {
                FixedHuffmanWriter writer(true);
                QByteArray expected;
                const auto literal = [&](unsigned char byte) {
                    writer.literal(byte);
                    expected.append(static_cast<char>(byte));
                };
                const auto match = [&](unsigned length, unsigned back) {
                    writer.match(length, back);
                    for (unsigned i = 0; i < length; ++i)
                        expected.append(expected[expected.size() - back]);
                };
                for (int i = 0; i < 45; ++i)
                    literal(static_cast<unsigned char>(i * 37 + 11));
                const qsizetype start = 2 * 262'144 + end - 3;
                while (expected.size() < start) {
                    const qsizetype left = start - expected.size();
                    if (left < 3)
                        literal(1);
                    else
                        match(static_cast<unsigned>(left >= 261 ? 258 : left > 258 ? left - 3 : left), 45);
                }
                match(3, distance);
                for (int i = 0; i < 50; ++i)
                    literal(static_cast<unsigned char>(i * 91));
                match(60, 45);
                match(70, 8);
                QTest::addRow("3-byte match at distance %u ending %d from the second piece's end", distance, end)
                    << writer.finish() << expected;
            }
        }

        QTest::newRow("a literal coded as zero bits") << zero_bits_literal_stream() << QByteArray("AAAAA");

        // Literals alone across the 256 KiB pieces: the decoder takes several per refill of
        // its bits and must still stop at each piece's end.
        const QByteArray literal_run = patterned(1 << 20);
        FixedHuffmanWriter literals(true);
        for (char byte : literal_run)
            literals.literal(static_cast<unsigned char>(byte));
        QTest::newRow("1 MiB of literals across pieces") << literals.finish() << literal_run;

        FixedHuffmanWriter zeros(true);
        zeros.literal(0);
        for (int i = 0; i < 40; ++i)
            zeros.match(65'538, 1);
        QTest::newRow("2.6 MB of zeros in longest matches") << zeros.finish() << QByteArray(1 + 40 * 65'538, '\0');
    }
    void decodes_what_only_deflate64_has()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, content);
        QCOMPARE(decode(raw), content);
        QCOMPARE(decode(raw, 3), content);
    }

    void refuses_damaged_streams_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("reason");
        const Compressed& text = seven_zip_streams_["content/maps/north.txt"];
        QTest::newRow("cut in half") << text.raw.left(text.raw.size() / 2) << "Premature end of file";
        QTest::newRow("cut before the last byte") << text.raw.chopped(1) << "Premature end of file";
        QTest::newRow("nothing at all") << QByteArray() << "Premature end of file";
        QTest::newRow("block type 3") << QByteArray("\x07", 1) << "Compressed data invalid";
        QTest::newRow("stored length and its complement disagree") << QByteArray("\x01\x05\x00\x00\x00", 5)
                                                                   << "Compressed data invalid";
        FixedHuffmanWriter too_far(true);
        too_far.literal('a');
        too_far.match(10, 2);
        QTest::newRow("distance before the start") << too_far.finish() << "Compressed data invalid";
        // The zero bits that stand in past a cut end decode as literals, several per refill,
        // and must still be refused.
        for (int cut = 1; cut <= 4; ++cut)
            QTest::addRow("cut %d bytes short where zero bits decode as literals", cut)
                << zero_bits_literal_stream().chopped(cut) << "Premature end of file";
        // A dynamic block whose code lengths say 17 zeros past the 257 + 1 symbols declared.
        QTest::newRow("code lengths past the end") << QByteArray("\x05\x00\x00\xff\xff\xff", 6)
                                                   << "Compressed data invalid";
    }
    void refuses_damaged_streams()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, reason);
        QCOMPARE(decode_error(raw), reason);
    }
};

QTEST_GUILESS_MAIN(TestDeflate64Decoder)
#include "test_deflate64_decoder.moc"
