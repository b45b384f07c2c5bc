#include "cli/progress_line.h"

#include "shared/figures.h"
#include "shared/printable_text.h"

#include "install/engine/output/free_space.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

constexpr auto redraw_interval = std::chrono::milliseconds(100);
// The rate needs a little history before it means anything.
constexpr auto rate_after = std::chrono::seconds(1);

// "0:07", "12:45", "1:02:03"
std::string clock_time(std::uint64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

// Cuts `text` to `width` columns, counting a UTF-8 character as one column (the archive's
// name is the only part that may hold any).
std::string cut_to_width(const std::string& text, std::size_t width)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
            continue;
        if (columns++ == width)
            return text.substr(0, at);
    }
    return text;
}

void write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;  // a terminal that went away: the run goes on without its line
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

std::string progress_text(const RunSnapshot& progress, steady_clock::duration elapsed, std::size_t width)
{
    using zipmerge::human_size;
    std::string text = grouped(progress.files_done) + "/" + grouped(progress.files_total) + " files  "
                       + human_size(progress.bytes_done) + " of " + human_size(progress.bytes_total);
    const double seconds = duration<double>(elapsed).count();
    if (elapsed >= rate_after && progress.bytes_done > 0) {
        const double rate = static_cast<double>(progress.bytes_done) / seconds;
        text += "  " + human_size(static_cast<std::uint64_t>(rate)) + "/s";
        const std::uint64_t left = progress.bytes_total > progress.bytes_done
                                       ? progress.bytes_total - progress.bytes_done : 0;
        text += "  " + clock_time(static_cast<std::uint64_t>(static_cast<double>(left) / rate + 0.5)) + " left";
    }
    if (!progress.zip_name.empty())
        text += "  " + printable_utf8(progress.zip_name);
    return cut_to_width(text, width);
}

ProgressLine::ProgressLine(int fd) : fd_(fd), on_terminal_(::isatty(fd) == 1) {}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::update(const RunSnapshot& progress, bool now)
{
    if (!on_terminal_)
        return;
    const steady_clock::time_point at = steady_clock::now();
    if (!now && shown_ && at - drawn_at_ < redraw_interval)
        return;
    drawn_at_ = at;
    shown_ = true;
    // Back to the line's start, the text, and the rest of the old line erased.
    // Appended rather than prefixed: GCC 12 warns falsely (-Wrestrict) about "\r" + string.
    std::string line = "\r";
    line += progress_text(progress, at - start_, width());
    line += "\x1b[K";
    write_all(fd_, line);
}

void ProgressLine::clear()
{
    if (!shown_)
        return;
    shown_ = false;
    write_all(fd_, "\r\x1b[K");
}

std::size_t ProgressLine::width() const
{
    winsize size{};
    // One column short of the edge: a line that reaches it wraps on some terminals, and the
    // next redraw would then start on the line below.
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}
