#include "install/box_text.h"

#include "install/engine/base/install_error.h"
#include "shared/printable_text.h"

namespace {

constexpr QChar replacement(0xfffd);

// Every character is_unprintable() names lies in the Basic Multilingual Plane, so a UTF-16
// unit tells it (a surrogate never is one).
bool breaks_a_box(QChar c)
{
    return is_unprintable(c.unicode());
}

// A cut never falls inside a surrogate pair; moving it out only ever shortens what is kept.
bool inside_a_pair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at].isLowSurrogate();
}

// Text in parts with each of its names through `show_name`.
template <typename ShowName>
QString parts_text(const std::vector<zipmerge::InstallError::Part>& parts, ShowName show_name)
{
    QString text;
    for (const zipmerge::InstallError::Part& part : parts) {
        const QString part_text = QString::fromUtf8(part.text);
        text += part.is_name ? show_name(part_text) : part_text;
    }
    return text;
}

// The failure's text with each of its names through `show_name`.
template <typename ShowName>
QString failure_text(const std::exception& failure, ShowName show_name)
{
    const auto* install_error = dynamic_cast<const zipmerge::InstallError*>(&failure);
    if (!install_error)
        return QString::fromUtf8(failure.what());
    return parts_text(install_error->parts(), show_name);
}

}  // namespace

QString printable_name(const QString& name)
{
    QString shown = name;
    for (QChar& c : shown)
        if (breaks_a_box(c))
            c = replacement;
    return shown;
}

QString shown_name(const QString& name)
{
    const QString shown = printable_name(name);
    if (shown.size() <= max_shown_name)
        return shown;
    qsizetype head = (max_shown_name - 1) / 2;
    if (inside_a_pair(shown, head))
        --head;
    qsizetype tail = shown.size() - (max_shown_name - 1 - head);
    if (inside_a_pair(shown, tail))
        ++tail;
    return shown.left(head) + ellipsis + shown.mid(tail);
}

QString box_text(const std::exception& failure)
{
    return failure_text(failure, shown_name);
}

QString box_text(const std::vector<zipmerge::InstallError::Part>& parts)
{
    return parts_text(parts, shown_name);
}

QString printed_text(const std::exception& failure)
{
    return QString::fromUtf8(printed_failure_text(failure));
}
