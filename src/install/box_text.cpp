/*
 * Turns stored names and failures into text for display. box_text() goes through a failure's parts
 * and passes only the names to shown_name(), which shortens what printable_name() returns.
 */
#include "install/box_text.h"

#include "install/engine/base/install_error.h"
#include "shared/printable_text.h"

namespace {

// A cut never falls inside a surrogate pair; moving it out only ever shortens what is kept.
bool inside_a_pair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at].isLowSurrogate();
}

}  // namespace

QString printable_name(std::string_view name)
{
    return QString::fromStdString(printable_utf8(name));
}

QString shown_name(std::string_view name)
{
    const QString shown = printable_name(name);
    if (shown.size() <= max_shown_name)
        return shown;
    // One place goes to the ellipsis: of 120, the head gets 59 and the tail 60. The tail is
    // counted from the adjusted head, so a head cut back to 58 leaves it 61.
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
    // Only an InstallError tells names from wording; any other exception's text is shown whole.
    const auto* install_error = dynamic_cast<const zipmerge::InstallError*>(&failure);
    if (!install_error)
        return QString::fromUtf8(failure.what());
    return box_text(install_error->parts());
}

QString box_text(const std::vector<zipmerge::InstallError::Part>& parts)
{
    QString text;
    for (const zipmerge::InstallError::Part& part : parts)
        text += part.is_name ? shown_name(part.text) : QString::fromUtf8(part.text);
    return text;
}

QString printed_text(const std::exception& failure)
{
    return QString::fromUtf8(printed_failure_text(failure));
}
