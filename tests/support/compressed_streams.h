#pragma once

#include <QByteArray>

#include <cstdint>

// `content` compressed by each method's own library, as a ZIP entry stores it.
QByteArray deflated(const QByteArray& content);
QByteArray bzip2_of(const QByteArray& content);
QByteArray zstd_of(const QByteArray& content);
QByteArray xz_of(const QByteArray& content);
// LZMA as ZIP stores it (version, properties size, properties, raw LZMA1 with an end
// marker), the properties claiming a dictionary of `dictionary_size` bytes.
QByteArray zip_lzma_of(const QByteArray& content, std::uint32_t dictionary_size = 1 << 20);
