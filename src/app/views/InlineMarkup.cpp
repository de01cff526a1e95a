#include "app/views/InlineMarkup.h"

#include "core/base/VisibleText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace corvelle
{
namespace
{

struct Node
{
    MarkupRun run;
    // A run of delimiter characters ("*", "_" or "~") waiting to be matched; `count` of them
    // are still unused and show as literal text when nothing matches them.
    bool delimiter = false;
    QChar marker;
    int count = 0;
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
};

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isPunctuation(QChar c)
{
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// Reads the text in one pass from left to right. Every search that could rescan the text is
// answered from tables built once (the matching bracket of each "[" and "(", the backtick runs
// of each length), and a link's label is read in place with a stack of open links rather than by
// recursion, so the time is linear in the text and the depth of nesting costs heap, not stack.
class Parser
{
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    std::vector<Node> nodes()
    {
        matchBrackets();
        indexBacktickRuns();
        scan();
        for (const std::vector<std::size_t>& scope : m_scopes)
            processEmphasis(scope);
        applyStyles();
        return std::move(m_nodes);
    }

private:
    // A link whose label is being read: where its label ends ("]") and where the whole link
    // ends (just past ")").
    struct OpenLink
    {
        qsizetype labelEnd = 0;
        qsizetype end = 0;
        std::size_t scope = 0;
    };

    // A matched pair of delimiters: the nodes strictly between them take `style`.
    struct Span
    {
        std::size_t from = 0;
        std::size_t to = 0;
        int style = 0;
    };
    enum Style
    {
        kStrong,
        kEmphasis,
        kStrike,
        kStyles
    };

    // The "]" that closes each "[" and the ")" that closes each "(" on the same line, -1 for
    // none. A backslash takes the next character literally, whatever it is; brackets pair as
    // nesting reads them, so a scan from any "[" finds the same closer.
    void matchBrackets()
    {
        const qsizetype n = m_text.size();
        m_closeBracket.assign(std::size_t(n), -1);
        m_closeParen.assign(std::size_t(n), -1);
        std::vector<qsizetype> brackets;
        std::vector<qsizetype> parens;
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('[')) {
                brackets.push_back(i);
            } else if (c == QLatin1Char(']')) {
                if (!brackets.empty()) {
                    m_closeBracket[std::size_t(brackets.back())] = std::int32_t(i);
                    brackets.pop_back();
                }
            } else if (c == QLatin1Char('(')) {
                parens.push_back(i);
            } else if (c == QLatin1Char(')')) {
                if (!parens.empty()) {
                    m_closeParen[std::size_t(parens.back())] = std::int32_t(i);
                    parens.pop_back();
                }
            } else if (c == QLatin1Char('\n')) {
                // A link's destination never spans lines.
                parens.clear();
            }
        }
    }

    void indexBacktickRuns()
    {
        const qsizetype n = m_text.size();
        for (qsizetype i = 0; i < n;) {
            if (m_text[i] != QLatin1Char('`')) {
                ++i;
                continue;
            }
            qsizetype run = 0;
            while (i + run < n && m_text[i + run] == QLatin1Char('`'))
                ++run;
            m_backtickRuns[run].starts.push_back(i);
            i += run;
        }
    }

    qsizetype scopeEnd() const
    {
        return m_links.empty() ? m_text.size() : m_links.back().labelEnd;
    }

    qsizetype scopeStart() const
    {
        return m_links.empty() ? 0 : m_labelStart.back();
    }

    std::size_t scope() const
    {
        return m_links.empty() ? 0 : m_links.back().scope;
    }

    void addNode(Node node)
    {
        node.run.link = !m_links.empty();
        if (node.delimiter)
            m_scopes[scope()].push_back(m_nodes.size());
        m_nodes.push_back(std::move(node));
    }

    void addText(const QString& text, bool code = false)
    {
        Node node;
        node.run.text = text;
        node.run.code = code;
        addNode(std::move(node));
    }

    void scan()
    {
        const qsizetype n = m_text.size();
        m_scopes.emplace_back();
        qsizetype i = 0;
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty())
                addText(pending);
            pending.clear();
        };
        while (i < n) {
            if (!m_links.empty() && i == m_links.back().labelEnd) {
                flush();
                i = m_links.back().end;
                m_links.pop_back();
                m_labelStart.pop_back();
                continue;
            }
            const qsizetype end = scopeEnd();
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\') && i + 1 < end && isAsciiPunctuation(m_text[i + 1])) {
                pending += m_text[i + 1];
                i += 2;
            } else if (c == QLatin1Char('`')) {
                qsizetype run = 0;
                while (i + run < end && m_text[i + run] == QLatin1Char('`'))
                    ++run;
                const qsizetype close = findBacktickRun(i + run, run, end);
                if (close < 0) {
                    pending += m_text.mid(i, run);
                    i += run;
                    continue;
                }
                flush();
                QString content = m_text.mid(i + run, close - i - run);
                if (content.size() >= 2 && content.front() == QLatin1Char(' ') && content.back() == QLatin1Char(' ')
                    && !content.trimmed().isEmpty())
                    content = content.mid(1, content.size() - 2);
                addText(content, true);
                i = close + run;
            } else if (c == QLatin1Char('[')) {
                const qsizetype linkEnd = readLink(i, end);
                if (linkEnd < 0) {
                    pending += c;
                    ++i;
                    continue;
                }
                flush();
                m_links.push_back({m_closeBracket[std::size_t(i)], linkEnd, m_scopes.size()});
                m_labelStart.push_back(i + 1);
                m_scopes.emplace_back();
                ++i;
            } else if (c == QLatin1Char('<')) {
                const qsizetype close = autolinkEnd(i, end);
                if (close < 0) {
                    pending += c;
                    ++i;
                    continue;
                }
                flush();
                Node node;
                node.run.text = m_text.mid(i + 1, close - i - 1);
                addNode(std::move(node));
                m_nodes.back().run.link = true;
                i = close + 1;
            } else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
                qsizetype run = 0;
                while (i + run < end && m_text[i + run] == c)
                    ++run;
                flush();
                addDelimiter(c, i, run);
                i += run;
            } else {
                pending += c;
                ++i;
            }
        }
        flush();
    }

    // The start of the next run of exactly `length` backticks from `from` that ends before
    // `end`, or -1. Searches only move forward, so each length keeps where it got to.
    qsizetype findBacktickRun(qsizetype from, qsizetype length, qsizetype end)
    {
        const auto found = m_backtickRuns.find(length);
        if (found == m_backtickRuns.end())
            return -1;
        BacktickRuns& runs = found->second;
        while (runs.next < runs.starts.size() && runs.starts[runs.next] < from)
            ++runs.next;
        if (runs.next == runs.starts.size() || runs.starts[runs.next] + length > end)
            return -1;
        return runs.starts[runs.next];
    }

    // "[label](destination "title")" starting at `open` and ending before `end`: the index just
    // past the closing parenthesis, or -1.
    qsizetype readLink(qsizetype open, qsizetype end) const
    {
        const qsizetype close = m_closeBracket[std::size_t(open)];
        if (close < 0 || close >= end || close + 1 >= end || m_text[close + 1] != QLatin1Char('('))
            return -1;
        const qsizetype paren = m_closeParen[std::size_t(close + 1)];
        if (paren < 0 || paren >= end)
            return -1;
        return paren + 1;
    }

    // "<scheme:rest>" from `open`, before `end`: the index of ">" or -1.
    qsizetype autolinkEnd(qsizetype open, qsizetype end) const
    {
        qsizetype i = open + 1;
        qsizetype scheme = 0;
        while (i < end
               && (m_text[i].isLetterOrNumber() || m_text[i] == QLatin1Char('+') || m_text[i] == QLatin1Char('.')
                   || m_text[i] == QLatin1Char('-'))
               && m_text[i].unicode() < 0x80) {
            ++i;
            ++scheme;
        }
        if (scheme < 2 || scheme > 32 || i >= end || m_text[i] != QLatin1Char(':'))
            return -1;
        for (++i; i < end; ++i) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('>'))
                return i;
            if (c == QLatin1Char('<') || c.isSpace() || c.category() == QChar::Other_Control)
                return -1;
        }
        return -1;
    }

    void addDelimiter(QChar marker, qsizetype at, qsizetype length)
    {
        // A link's label reads as a text of its own: its edges count as white space.
        const QChar before = at > scopeStart() ? m_text[at - 1] : QLatin1Char(' ');
        const QChar after = at + length < scopeEnd() ? m_text[at + length] : QLatin1Char(' ');
        const bool leftFlanking =
            !after.isSpace() && (!isPunctuation(after) || before.isSpace() || isPunctuation(before));
        const bool rightFlanking =
            !before.isSpace() && (!isPunctuation(before) || after.isSpace() || isPunctuation(after));
        Node node;
        node.delimiter = true;
        node.marker = marker;
        node.count = node.original = static_cast<int>(length);
        if (marker == QLatin1Char('_')) {
            node.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            node.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else if (marker == QLatin1Char('~')) {
            // Only a pair of tildes strikes through; a single one or three stay text.
            node.canOpen = leftFlanking && length == 2;
            node.canClose = rightFlanking && length == 2;
        } else {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        }
        addNode(std::move(node));
    }

    static int markerIndex(QChar marker)
    {
        return marker == QLatin1Char('*') ? 0 : marker == QLatin1Char('_') ? 1 : 2;
    }

    // Pairs openers with closers of one text (the whole text, or one link's label) from left to
    // right, innermost first, as nested emphasis reads. The delimiters still able to match form
    // a linked list; a pair removes everything between its two ends, and a search that found no
    // opener remembers how far down it looked, so each delimiter is passed over a bounded number
    // of times.
    void processEmphasis(const std::vector<std::size_t>& delimiters)
    {
        const std::size_t count = delimiters.size();
        if (count == 0)
            return;
        constexpr std::size_t kNone = std::size_t(-1);
        std::vector<std::size_t> previous(count);
        std::vector<std::size_t> next(count);
        for (std::size_t d = 0; d < count; ++d) {
            previous[d] = d == 0 ? kNone : d - 1;
            next[d] = d + 1 == count ? kNone : d + 1;
        }
        const auto unlink = [&](std::size_t d) {
            if (previous[d] != kNone)
                next[previous[d]] = next[d];
            if (next[d] != kNone)
                previous[next[d]] = previous[d];
        };
        // Per marker, closer-can-open and closer length modulo 3: the list position below which
        // a search found nothing that opens for that kind of closer (nor will: openers only lose
        // characters and pairs only remove).
        std::size_t bottom[3][2][3] = {};

        for (std::size_t closer = 0; closer != kNone;) {
            Node& c = m_nodes[delimiters[closer]];
            if (!c.canClose || c.count == 0) {
                closer = next[closer];
                continue;
            }
            std::size_t& lowest = bottom[markerIndex(c.marker)][c.canOpen ? 1 : 0][c.original % 3];
            std::size_t opener = previous[closer];
            bool found = false;
            while (opener != kNone && opener >= lowest) {
                const Node& o = m_nodes[delimiters[opener]];
                if (o.canOpen && o.count > 0 && o.marker == c.marker) {
                    const bool either = o.canClose || c.canOpen;
                    if (!(either && (o.original + c.original) % 3 == 0
                          && (o.original % 3 != 0 || c.original % 3 != 0))) {
                        found = true;
                        break;
                    }
                }
                opener = previous[opener];
            }
            if (!found) {
                lowest = closer;
                const std::size_t after = next[closer];
                if (!c.canOpen)
                    unlink(closer);
                closer = after;
                continue;
            }
            Node& o = m_nodes[delimiters[opener]];
            const int use = c.marker == QLatin1Char('~') ? 2 : (o.count >= 2 && c.count >= 2 ? 2 : 1);
            const int style = c.marker == QLatin1Char('~') ? kStrike : use == 2 ? kStrong : kEmphasis;
            m_spans.push_back({delimiters[opener], delimiters[closer], style});
            // Delimiters left inside a matched pair can no longer match outside it.
            for (std::size_t inner = next[opener]; inner != closer; inner = next[inner]) {
                Node& left = m_nodes[delimiters[inner]];
                left.canOpen = left.canClose = false;
                unlink(inner);
            }
            o.count -= use;
            c.count -= use;
            // Characters left over on either side show as text outside the pair.
            if (o.count == 0)
                unlink(opener);
            if (c.count == 0) {
                const std::size_t after = next[closer];
                unlink(closer);
                closer = after;
            }
        }
    }

    // Gives every node the styles of the pairs around it, counting in one sweep how many pairs
    // of each style are open at each node.
    void applyStyles()
    {
        std::vector<std::array<int, kStyles>> change(m_nodes.size() + 1, std::array<int, kStyles>{});
        for (const Span& span : m_spans) {
            ++change[span.from + 1][std::size_t(span.style)];
            --change[span.to][std::size_t(span.style)];
        }
        std::array<int, kStyles> open{};
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            for (std::size_t s = 0; s < kStyles; ++s)
                open[s] += change[i][s];
            MarkupRun& run = m_nodes[i].run;
            run.strong = run.strong || open[kStrong] > 0;
            run.emphasis = run.emphasis || open[kEmphasis] > 0;
            run.strike = run.strike || open[kStrike] > 0;
        }
    }

    struct BacktickRuns
    {
        std::vector<qsizetype> starts;
        std::size_t next = 0;
    };

    const QString& m_text;
    std::vector<Node> m_nodes;
    // Indices as 32 bits: tables as long as the text, and agent text is far below 2 GB.
    std::vector<std::int32_t> m_closeBracket;
    std::vector<std::int32_t> m_closeParen;
    std::unordered_map<qsizetype, BacktickRuns> m_backtickRuns;
    std::vector<OpenLink> m_links;
    std::vector<qsizetype> m_labelStart;
    // The delimiter nodes of each text that pairs on its own: the whole text first, then each
    // link's label.
    std::vector<std::vector<std::size_t>> m_scopes;
    std::vector<Span> m_spans;
};

} // namespace

namespace
{

bool sameStyle(const MarkupRun& a, const MarkupRun& b)
{
    return a.strong == b.strong && a.emphasis == b.emphasis && a.code == b.code && a.strike == b.strike
           && a.link == b.link;
}

// Adds `run` to `runs`, joined to the last run when their styles are the same. Compared field by
// field: a copy of the last run's text would make each append copy it all again.
void append(std::vector<MarkupRun>& runs, MarkupRun run)
{
    if (run.text.isEmpty())
        return;
    if (!runs.empty() && sameStyle(runs.back(), run)) {
        runs.back().text += run.text;
        return;
    }
    runs.push_back(std::move(run));
}

// A list that a line of the plan is inside: where its items' markers may stand (from the
// content column of the item that holds it), where the current item's text starts, and its
// marker kind and next number.
struct OpenList
{
    int parentContent = 0;
    int content = 0;
    QChar delimiter;
    qint64 next = 0;
};

bool isThematicBreak(QStringView line)
{
    QChar mark;
    int count = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c != QLatin1Char('-') && c != QLatin1Char('*') && c != QLatin1Char('_'))
            return false;
        if (count > 0 && c != mark)
            return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

// The plan with each ordered list numbered as its author wrote it, as Markdown reads it: a list's
// first item gives its start and each later item counts on from there, across blank lines and
// the item's own indented lines; a heading, a rule, a fence, a paragraph or a list of another
// kind ends the list. Only the numbers change; everything else stays as typed.
QString numberedAsWritten(const QString& text)
{
    QString out;
    out.reserve(text.size());
    std::vector<OpenList> lists;
    bool afterBlank = true;
    bool afterText = false;
    QString fence;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
        const QStringView line = QStringView(text).mid(from, end - from);
        from = end;
        int indent = 0;
        qsizetype at = 0;
        while (at < line.size() && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t'))) {
            indent += line[at] == QLatin1Char('\t') ? 4 - indent % 4 : 1;
            ++at;
        }
        const QStringView rest = line.mid(at);
        const bool blank = rest.trimmed().isEmpty();
        const auto closeDeeperThan = [&lists](int column) {
            while (!lists.empty() && lists.back().content > column)
                lists.pop_back();
        };
        if (!fence.isEmpty()) {
            if (rest.startsWith(fence))
                fence.clear();
            out += line;
            continue;
        }
        if (blank) {
            afterBlank = true;
            afterText = false;
            out += line;
            continue;
        }
        if (rest.startsWith(QLatin1String("```")) || rest.startsWith(QLatin1String("~~~"))) {
            closeDeeperThan(indent);
            fence = rest.left(3).toString();
        } else if (rest.startsWith(QLatin1Char('#')) || isThematicBreak(rest)) {
            closeDeeperThan(indent);
            afterText = false;
            afterBlank = false;
            out += line;
            continue;
        }
        if (!fence.isEmpty()) {
            afterText = false;
            afterBlank = false;
            out += line;
            continue;
        }
        // A marker: up to nine digits and "." or ")", or "-", "*" or "+", then a space or the end.
        qsizetype digits = 0;
        while (digits < 10 && digits < rest.size() && rest[digits].isDigit() && rest[digits].unicode() < 128)
            ++digits;
        QChar delimiter;
        qsizetype markerEnd = 0;
        if (digits >= 1 && digits <= 9 && digits < rest.size()
            && (rest[digits] == QLatin1Char('.') || rest[digits] == QLatin1Char(')'))) {
            delimiter = rest[digits];
            markerEnd = digits + 1;
        } else if (!rest.isEmpty()
                   && (rest[0] == QLatin1Char('-') || rest[0] == QLatin1Char('*') || rest[0] == QLatin1Char('+'))) {
            delimiter = rest[0];
            markerEnd = 1;
        }
        const bool spaced =
            markerEnd > 0
            && (markerEnd == rest.size() || rest[markerEnd] == QLatin1Char(' ') || rest[markerEnd] == QLatin1Char('\t')
                || rest[markerEnd] == QLatin1Char('\r') || rest[markerEnd] == QLatin1Char('\n'));
        if (!spaced) {
            // Text: after a blank line it ends every list whose items it is not indented into;
            // right under a line of text it continues that paragraph.
            if (afterBlank)
                closeDeeperThan(indent);
            afterBlank = false;
            afterText = true;
            out += line;
            continue;
        }
        const bool ordered = digits > 0;
        const bool empty = rest.mid(markerEnd).trimmed().isEmpty();
        int spaces = 0;
        for (qsizetype i = markerEnd; i < rest.size() && rest[i] == QLatin1Char(' '); ++i)
            ++spaces;
        const int content = indent + int(markerEnd) + (empty || spaces > 4 ? 1 : spaces);
        // The list the item belongs to, or the one it starts inside an item.
        while (!lists.empty() && indent < lists.back().parentContent)
            lists.pop_back();
        qint64 number = ordered ? rest.left(digits).toLongLong() : 0;
        const bool inItem = !lists.empty() && indent >= lists.back().content;
        if (!lists.empty() && !inItem && lists.back().delimiter == delimiter) {
            OpenList& list = lists.back();
            number = list.next++;
            list.content = content;
        } else {
            if (!lists.empty() && !inItem)
                lists.pop_back();
            const int parent = lists.empty() ? 0 : lists.back().content;
            // A new list may break into a paragraph only with a first item that has text and,
            // when numbered, starts at 1; an item indented four past where it may stand is text.
            if ((afterText && (empty || (ordered && number != 1))) || indent - parent >= 4) {
                afterBlank = false;
                afterText = true;
                out += line;
                continue;
            }
            lists.push_back(OpenList{parent, content, delimiter, number + 1});
        }
        afterBlank = false;
        afterText = !empty;
        if (ordered) {
            out += line.left(at);
            out += QString::number(number);
            out += line.mid(at + digits);
        } else {
            out += line;
        }
    }
    return out;
}
} // namespace

std::vector<MarkupRun> parseInlineMarkup(const QString& text)
{
    std::vector<MarkupRun> runs;
    // Style changes so far in the paragraph being read; past the bound its rest is plain.
    std::size_t changes = 0;
    for (Node& node : Parser(text).nodes()) {
        MarkupRun run = node.run;
        if (node.delimiter)
            run.text = QString(node.count, node.marker);
        // A run that crosses line breaks is one piece per paragraph, each counted in its own.
        qsizetype from = 0;
        while (from < run.text.size()) {
            const qsizetype lineEnd = run.text.indexOf(QLatin1Char('\n'), from);
            const qsizetype end = lineEnd < 0 ? run.text.size() : lineEnd + 1;
            MarkupRun piece = run;
            piece.text = from == 0 && end == run.text.size() ? run.text : run.text.mid(from, end - from);
            if (changes >= kShownStyleChanges)
                piece.strong = piece.emphasis = piece.code = piece.strike = piece.link = false;
            if (!runs.empty() && !sameStyle(runs.back(), piece))
                ++changes;
            append(runs, std::move(piece));
            if (lineEnd >= 0)
                changes = 0;
            from = end;
        }
    }
    return runs;
}

std::vector<MarkupRun> parsePlanMarkup(const QString& written)
{
    const QString text = numberedAsWritten(written);
    std::vector<MarkupRun> runs;
    const auto add = [&runs](std::vector<MarkupRun> more) {
        for (MarkupRun& run : more)
            append(runs, std::move(run));
    };
    // The text between headings is read as one piece, so inline markup may still span its lines.
    qsizetype pending = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
        qsizetype hashes = 0;
        while (hashes < 7 && from + hashes < end && text[from + hashes] == QLatin1Char('#'))
            ++hashes;
        const bool heading = hashes >= 1 && hashes <= 6 && from + hashes < end
                             && (text[from + hashes] == QLatin1Char(' ') || text[from + hashes] == QLatin1Char('\t'));
        if (heading) {
            if (pending < from)
                add(parseInlineMarkup(text.mid(pending, from - pending)));
            qsizetype start = from + hashes;
            while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
                ++start;
            const bool breaks = lineEnd >= 0;
            std::vector<MarkupRun> title = parseInlineMarkup(text.mid(start, (breaks ? lineEnd : end) - start));
            for (MarkupRun& run : title)
                run.strong = true;
            add(std::move(title));
            if (breaks) {
                MarkupRun lineBreak;
                lineBreak.text = QStringLiteral("\n");
                add({lineBreak});
            }
            pending = end;
        }
        from = end;
    }
    if (pending < text.size())
        add(parseInlineMarkup(text.mid(pending)));
    return runs;
}

} // namespace corvelle
