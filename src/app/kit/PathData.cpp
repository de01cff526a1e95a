/*
 * Parses path data of the SVG kind into a QPainterPath with winding fill, and gives nothing at all
 * for any text it cannot read whole. Reader walks the string once, skipping spaces and commas
 * between tokens, and hands out command letters, numbers and coordinate pairs. parse drives it
 * command by command, keeping the current point, the open subpath's start and the last cubic
 * control point from one command to the next. Only M, L, H, V, C, S, Q and Z are taken, each upper
 * case for absolute and lower case for relative; any other letter, such as A for arcs, makes the
 * parse fail.
 */
#include "app/kit/PathData.h"

#include <QChar>

#include <cmath>

namespace corvelle::PathData
{
namespace
{

// Every read skips separators first, so callers never see spaces or commas; a failed read may
// leave the position past what it took, which matters nothing because parse then gives up.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {
    }

    void skipSeparators()
    {
        while (m_pos < m_text.size() && (m_text[m_pos].isSpace() || m_text[m_pos] == u','))
            ++m_pos;
    }

    bool atEnd()
    {
        skipSeparators();
        return m_pos >= m_text.size();
    }

    // The next command letter, if the next token is one.
    std::optional<QChar> command()
    {
        // Any letter is taken here, known or not; parse rejects the unknown ones in its switch.
        skipSeparators();
        if (m_pos < m_text.size() && m_text[m_pos].isLetter())
            return m_text[m_pos++];
        return std::nullopt;
    }

    bool numberFollows()
    {
        skipSeparators();
        if (m_pos >= m_text.size())
            return false;
        const QChar c = m_text[m_pos];
        // Only the first character is looked at: a lone "." or "-" counts, and the number read
        // that follows fails the whole parse.
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }

    std::optional<double> number()
    {
        skipSeparators();
        const qsizetype start = m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
            ++m_pos;
        // An optional sign, then digits with at most one dot: a second dot ends the number, so
        // "1.5.5" reads as 1.5 and then .5.
        bool digits = false;
        bool dot = false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isDigit()) {
                digits = true;
            } else if (c == u'.' && !dot) {
                dot = true;
            } else {
                break;
            }
            ++m_pos;
        }
        // An exponent is read only after at least one digit.
        if (m_pos < m_text.size() && digits && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
                ++m_pos;
            bool exponentDigits = false;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit()) {
                exponentDigits = true;
                ++m_pos;
            }
            // An "e" with no digits after it fails rather than being left for the next token.
            if (!exponentDigits)
                return std::nullopt;
        }
        if (!digits)
            return std::nullopt;
        bool ok = false;
        const double value = m_text.sliced(start, m_pos - start).toDouble(&ok);
        // An overflowing value such as 1e400 is rejected here.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    std::optional<QPointF> point()
    {
        const auto x = number();
        if (!x)
            return std::nullopt;
        const auto y = number();
        if (!y)
            return std::nullopt;
        return QPointF(*x, *y);
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QPainterPath> parse(QStringView data)
{
    Reader reader(data);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QPointF current;
    QPointF start;
    // The second control point of the last curve, mirrored by a following S.
    std::optional<QPointF> lastControl;
    bool open = false;

    while (!reader.atEnd()) {
        const auto letter = reader.command();
        // Numbers with no command letter before them, at the very start or right after Z, fail.
        if (!letter)
            return std::nullopt;
        const bool relative = letter->isLower();
        const char upper = letter->toUpper().toLatin1();
        // Z takes no arguments, and the current point returns to the subpath's start, so a
        // relative command after it counts from there.
        if (upper == 'Z') {
            // A Z with no open subpath, at the start or twice in a row, fails.
            if (!open)
                return std::nullopt;
            path.closeSubpath();
            current = start;
            open = false;
            lastControl.reset();
            continue;
        }
        // Every other command takes at least one argument group and may repeat it.
        bool first = true;
        // Every command reads at least one group and repeats while a number follows: "L 1 2 3 4"
        // draws two lines.
        do {
            // Taken anew for each repeat, so in "l 1 0 1 0" the second pair counts from the end of
            // the first, ending at current + (2, 0).
            const QPointF origin = relative ? current : QPointF();
            switch (upper) {
            case 'M': {
                const auto p = reader.point();
                if (!p)
                    return std::nullopt;
                current = origin + *p;
                if (first) {
                    path.moveTo(current);
                    start = current;
                    open = true;
                } else {
                    path.lineTo(current); // further pairs after a move are lines
                }
                lastControl.reset();
                break;
            }
            case 'L': {
                const auto p = reader.point();
                // Drawing needs an open subpath: open is set only by M and cleared by Z, so an L
                // right after Z fails too.
                if (!p || !open)
                    return std::nullopt;
                current = origin + *p;
                path.lineTo(current);
                lastControl.reset();
                break;
            }
            case 'H':
            case 'V': {
                const auto value = reader.number();
                if (!value || !open)
                    return std::nullopt;
                // Only one coordinate changes: "h 5" from (2, 3) gives (7, 3), "H 5" gives (5, 3).
                if (upper == 'H')
                    current.setX((relative ? current.x() : 0.0) + *value);
                else
                    current.setY((relative ? current.y() : 0.0) + *value);
                path.lineTo(current);
                lastControl.reset();
                break;
            }
            case 'C': {
                const auto c1 = reader.point();
                const auto c2 = reader.point();
                const auto end = reader.point();
                if (!c1 || !c2 || !end || !open)
                    return std::nullopt;
                path.cubicTo(origin + *c1, origin + *c2, origin + *end);
                // Kept in absolute terms, for an S that follows.
                lastControl = origin + *c2;
                current = origin + *end;
                break;
            }
            case 'S': {
                const auto c2 = reader.point();
                const auto end = reader.point();
                if (!c2 || !end || !open)
                    return std::nullopt;
                // The last cubic's second control mirrored about the current point: after a curve
                // ending at (10, 0) with second control (8, 2), c1 is (12, -2); after a line, move
                // or Q, it is the current point.
                const QPointF c1 = lastControl ? 2 * current - *lastControl : current;
                path.cubicTo(c1, origin + *c2, origin + *end);
                lastControl = origin + *c2;
                current = origin + *end;
                break;
            }
            case 'Q': {
                const auto control = reader.point();
                const auto end = reader.point();
                if (!control || !end || !open)
                    return std::nullopt;
                path.quadTo(origin + *control, origin + *end);
                // A quadratic's control is not kept, so an S after Q starts its curve with c1 at
                // the current point.
                lastControl.reset();
                current = origin + *end;
                break;
            }
            default:
                return std::nullopt;
            }
            first = false;
        } while (reader.numberFollows());
    }
    // A string holding only separators, or nothing, gives an empty path rather than no path.
    return path;
}

} // namespace corvelle::PathData
