#pragma once

#include <QString>

#include <vector>

namespace corvelle
{

/// One piece of text with the inline styles that apply to it. The text is shown as it is:
/// nothing in it is markup any more.
struct MarkupRun
{
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
    /// Text of a link; the target is dropped, since agent text never opens anything.
    bool link = false;

    bool operator==(const MarkupRun&) const = default;
};

/// Reads inline markup (emphasis with "*" and "_", strong emphasis, "~~" strike-through,
/// code spans, links and autolinks, backslash escapes) into plain-text runs. Block syntax
/// (headings, lists, quotes) is not markup here and stays literal, as do white space and line
/// breaks. It never fails: syntax that does not close is kept as the characters typed. Adjacent
/// runs always differ in style. A paragraph changes style at most `kShownStyleChanges` times;
/// its rest is plain, since laying out a paragraph costs far more than linearly in its styles.
std::vector<MarkupRun> parseInlineMarkup(const QString& text);

/// A plan as the plan card draws it: inline markup as `parseInlineMarkup` reads it, and a line
/// that begins with one to six "#" and a space is a heading, drawn strong without its "#"s. An
/// ordered list is numbered as Markdown reads it: its first item's number starts it, each later
/// item counts on, blank lines and the items' indented lines between items keep the list going,
/// and a heading, rule, fence, paragraph or list of another kind ends it.
std::vector<MarkupRun> parsePlanMarkup(const QString& text);

} // namespace corvelle
