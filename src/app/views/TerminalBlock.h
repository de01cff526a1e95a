#pragma once

#include <QString>
#include <QWidget>

namespace corvelle
{

class LinesLabel;

/// A framed block of monospaced terminal output: the last lines of a text, held to that many
/// lines on screen.
class TerminalBlock final : public QWidget
{
public:
    TerminalBlock(const QString& text, bool prompt, int lines, QWidget* parent = nullptr);

    /// The last `lines` lines of `text`, with "$ " in front when `prompt`.
    static QString shownText(const QString& text, bool prompt, int lines);

    const LinesLabel* label() const
    {
        return m_label;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LinesLabel* m_label;
};

} // namespace corvelle
