// Each library's decoder in the shared decode loop, fed its input in pieces of any size
// (a header or a frame may straddle them), and used again after a stream that failed, as
// one decoder serves a whole run's entries.
#include "install/engine/base/install_error.h"
#include "install/engine/decode/bzip2_decoder.h"
#include "install/engine/decode/deflate_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"
#include "compressed_streams.h"
#include "pieces_source.h"

#include <QTest>

#include <memory>

namespace {

using zipmerge::StreamDecoder;

// More than two 256 KiB pieces of output.
QByteArray text()
{
    QByteArray text;
    for (int line = 0; text.size() < 600 * 1024; ++line)
        text += "line " + QByteArray::number(line * 7919 % 100003) + " of the library's text\n";
    return text;
}

std::unique_ptr<StreamDecoder> decoder_for(const QString& method)
{
    if (method == "Deflate")
        return std::make_unique<zipmerge::DeflateDecoder>();
    if (method == "BZip2")
        return std::make_unique<zipmerge::BZip2Decoder>();
    if (method == "Zstandard")
        return std::make_unique<zipmerge::ZstdDecoder>();
    auto lzma = std::make_unique<zipmerge::LzmaDecoder>(method == "XZ" ? zipmerge::LzmaDecoder::Format::xz
                                                                       : zipmerge::LzmaDecoder::Format::zip_lzma);
    lzma->set_size(static_cast<std::uint64_t>(text().size()));
    return lzma;
}

QByteArray compressed_with(const QString& method)
{
    if (method == "Deflate")
        return deflated(text());
    if (method == "BZip2")
        return bzip2_of(text());
    if (method == "Zstandard")
        return zstd_of(text());
    return method == "XZ" ? xz_of(text()) : zip_lzma_of(text());
}

// The content, or the failure's words.
QByteArray decode(StreamDecoder& decoder, const QByteArray& compressed, qsizetype piece)
{
    PiecesSource input({reinterpret_cast<const unsigned char*>(compressed.constData()),
                        static_cast<std::size_t>(compressed.size())},
                       static_cast<std::size_t>(piece));
    decoder.start(input);
    QByteArray content;
    try {
        for (std::span<const unsigned char> out; !(out = decoder.next()).empty();) {
            if (out.size() > zipmerge::piece_size())
                return "a piece larger than piece_size()";
            content.append(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
        }
    } catch (const zipmerge::InstallError& failure) {
        return failure.what();
    }
    return content;
}

const QStringList methods{"Deflate", "BZip2", "LZMA", "XZ", "Zstandard"};

}  // namespace

class TestStreamDecoders : public QObject {
    Q_OBJECT

private slots:
    void decodes_in_pieces_of_any_size_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qsizetype>("piece");
        for (const QString& method : methods)
            for (qsizetype piece : {qsizetype{1}, qsizetype{7}, qsizetype{4096}, qsizetype{1} << 30})
                QTest::addRow("%s in pieces of %lld", qPrintable(method), static_cast<long long>(piece))
                    << method << piece;
    }
    void decodes_in_pieces_of_any_size()
    {
        QFETCH(QString, method);
        QFETCH(qsizetype, piece);
        const std::unique_ptr<StreamDecoder> decoder = decoder_for(method);
        // Bytes after the end of the compressed stream are not read as content (Zstandard data
        // may hold more frames, so there they would be read as one).
        const QByteArray after = method == "Zstandard" ? "" : "trailing bytes";
        QCOMPARE(decode(*decoder, compressed_with(method) + after, piece), text());
    }

    void serves_the_next_stream_after_a_failure_data()
    {
        QTest::addColumn<QString>("method");
        for (const QString& method : methods)
            QTest::newRow(qPrintable(method)) << method;
    }
    void serves_the_next_stream_after_a_failure()
    {
        QFETCH(QString, method);
        const std::unique_ptr<StreamDecoder> decoder = decoder_for(method);
        const QByteArray compressed = compressed_with(method);
        QCOMPARE(decode(*decoder, compressed.left(compressed.size() / 2), 4096), QByteArray("Premature end of file"));
        QCOMPARE(decode(*decoder, compressed, 4096), text());
    }
};

QTEST_GUILESS_MAIN(TestStreamDecoders)
#include "test_stream_decoders.moc"
