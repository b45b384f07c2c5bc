#pragma once

#include "install/engine/archive/read_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zipmerge {

// The reads libzip made while it opened one entry: how many, and the first one.
struct EntryOpenReads {
    unsigned count = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::array<unsigned char, 4> bytes{};  // its first bytes, as handed back
};

// What libzip asks the archive source for (not what the source reads ahead for it), as the
// check needs it: every byte while libzip opens the archive, and the reads of one entry's
// open while that is watched. Other reads (an entry's data) are not recorded.
class ReadRecorder {
public:
    void record(std::uint64_t offset, const unsigned char* data, std::size_t length)
    {
        if (mode_ == Mode::keeping)
            kept_.add(offset, data, length);
        else if (mode_ == Mode::watching)
            watch(offset, data, length);
    }

    void keep_bytes() { mode_ = Mode::keeping; }
    ReadBytes& kept() { return kept_; }

    void watch_entry_open()
    {
        mode_ = Mode::watching;
        watched_ = {};
    }
    const EntryOpenReads& watched() const { return watched_; }

    void stop() { mode_ = Mode::idle; }

private:
    enum class Mode { idle, keeping, watching };

    void watch(std::uint64_t offset, const unsigned char* data, std::size_t length);

    Mode mode_ = Mode::idle;
    ReadBytes kept_;
    EntryOpenReads watched_;
};

}  // namespace zipmerge
