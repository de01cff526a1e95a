#include "app/views/InlineMarkup.h"

#include <algorithm>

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

class Parser
{
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    std::vector<Node> nodes()
    {
        scan();
        processEmphasis();
        return std::move(m_nodes);
    }

private:
    void addText(const QString& text, bool code = false)
    {
        Node node;
        node.run.text = text;
        node.run.code = code;
        m_nodes.push_back(node);
    }

    void scan()
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty())
                addText(pending);
            pending.clear();
        };
        while (i < n) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\') && i + 1 < n && isAsciiPunctuation(m_text[i + 1])) {
                pending += m_text[i + 1];
                i += 2;
            } else if (c == QLatin1Char('`')) {
                qsizetype run = 0;
                while (i + run < n && m_text[i + run] == QLatin1Char('`'))
                    ++run;
                const qsizetype close = findBacktickRun(i + run, run);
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
                qsizetype end = 0;
                QString label;
                if (!readLink(i, &end, &label)) {
                    pending += c;
                    ++i;
                    continue;
                }
                flush();
                for (Node& inner : Parser(label).nodes()) {
                    inner.run.link = true;
                    m_nodes.push_back(inner);
                }
                i = end;
            } else if (c == QLatin1Char('<')) {
                const qsizetype close = autolinkEnd(i);
                if (close < 0) {
                    pending += c;
                    ++i;
                    continue;
                }
                flush();
                Node node;
                node.run.text = m_text.mid(i + 1, close - i - 1);
                node.run.link = true;
                m_nodes.push_back(node);
                i = close + 1;
            } else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
                qsizetype run = 0;
                while (i + run < n && m_text[i + run] == c)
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

    // The start of the next run of exactly `length` backticks from `from`, or -1.
    qsizetype findBacktickRun(qsizetype from, qsizetype length) const
    {
        qsizetype i = from;
        while (i < m_text.size()) {
            if (m_text[i] != QLatin1Char('`')) {
                ++i;
                continue;
            }
            qsizetype run = 0;
            while (i + run < m_text.size() && m_text[i + run] == QLatin1Char('`'))
                ++run;
            if (run == length)
                return i;
            i += run;
        }
        return -1;
    }

    // "[label](destination "title")" starting at `open`; on success the label and the index just
    // past the closing parenthesis.
    bool readLink(qsizetype open, qsizetype* end, QString* label) const
    {
        const qsizetype n = m_text.size();
        int depth = 0;
        qsizetype i = open;
        qsizetype close = -1;
        for (; i < n; ++i) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(']') && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0 || close + 1 >= n || m_text[close + 1] != QLatin1Char('('))
            return false;
        int parens = 0;
        for (i = close + 2; i < n; ++i) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (c == QLatin1Char('\n'))
                return false;
            if (c == QLatin1Char('('))
                ++parens;
            else if (c == QLatin1Char(')')) {
                if (parens == 0) {
                    *label = m_text.mid(open + 1, close - open - 1);
                    *end = i + 1;
                    return true;
                }
                --parens;
            }
        }
        return false;
    }

    // "<scheme:rest>" from `open`: the index of ">" or -1.
    qsizetype autolinkEnd(qsizetype open) const
    {
        qsizetype i = open + 1;
        qsizetype scheme = 0;
        while (i < m_text.size()
               && (m_text[i].isLetterOrNumber() || m_text[i] == QLatin1Char('+') || m_text[i] == QLatin1Char('.')
                   || m_text[i] == QLatin1Char('-'))
               && m_text[i].unicode() < 0x80) {
            ++i;
            ++scheme;
        }
        if (scheme < 2 || scheme > 32 || i >= m_text.size() || m_text[i] != QLatin1Char(':'))
            return -1;
        for (++i; i < m_text.size(); ++i) {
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
        const QChar before = at > 0 ? m_text[at - 1] : QLatin1Char(' ');
        const QChar after = at + length < m_text.size() ? m_text[at + length] : QLatin1Char(' ');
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
        m_nodes.push_back(node);
    }

    // Pairs openers with closers from left to right, innermost first, as nested emphasis reads.
    void processEmphasis()
    {
        for (std::size_t closer = 0; closer < m_nodes.size(); ++closer) {
            Node& c = m_nodes[closer];
            if (!c.delimiter || !c.canClose || c.count == 0)
                continue;
            bool matched = true;
            while (matched && c.count > 0) {
                matched = false;
                for (std::size_t k = closer; k-- > 0;) {
                    Node& o = m_nodes[k];
                    if (!o.delimiter || !o.canOpen || o.count == 0 || o.marker != c.marker)
                        continue;
                    const bool either = o.canClose || c.canOpen;
                    if (either && (o.original + c.original) % 3 == 0 && (o.original % 3 != 0 || c.original % 3 != 0))
                        continue;
                    const int use = c.marker == QLatin1Char('~') ? 2 : (o.count >= 2 && c.count >= 2 ? 2 : 1);
                    for (std::size_t between = k + 1; between < closer; ++between) {
                        Node& inner = m_nodes[between];
                        if (inner.delimiter && inner.count > 0) {
                            // Delimiters left inside a matched pair can no longer match outside it.
                            inner.canOpen = inner.canClose = false;
                        }
                        if (c.marker == QLatin1Char('~'))
                            inner.run.strike = true;
                        else if (use == 2)
                            inner.run.strong = true;
                        else
                            inner.run.emphasis = true;
                    }
                    o.count -= use;
                    c.count -= use;
                    // Characters left over on either side show as text outside the pair.
                    matched = true;
                    break;
                }
            }
        }
    }

    const QString& m_text;
    std::vector<Node> m_nodes;
};

} // namespace

std::vector<MarkupRun> parseInlineMarkup(const QString& text)
{
    std::vector<MarkupRun> runs;
    for (Node& node : Parser(text).nodes()) {
        MarkupRun run = node.run;
        if (node.delimiter)
            run.text = QString(node.count, node.marker);
        if (run.text.isEmpty())
            continue;
        if (!runs.empty()) {
            MarkupRun& last = runs.back();
            MarkupRun probe = run;
            probe.text = last.text;
            if (probe == last) {
                last.text += run.text;
                continue;
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

} // namespace corvelle
