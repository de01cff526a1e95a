#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The part of an agent's or outside text that a view lays out, by the one bound every view
/// keeps (`shownPrefix`), with every hidden character drawn as its mark (`visibleText`), and
/// whether the rest was left out.
struct ShownText
{
    QString text;
    bool cut = false;
};

ShownText shownText(std::string_view text);
ShownText shownText(const QString& text);

/// The shown part, ending in "…" when the rest was left out: for lines and rows whose ellipsis
/// already tells the reader that the text goes on.
QString shownLine(std::string_view text);
QString shownLine(const QString& text);

/// How a drawn text holds its right-to-left runs in place.
enum class TextFlow
{
    /// Commands, paths, file names, URLs, tool arguments and diff lines: a run is one word of
    /// right-to-left letters, so every token stays where the program reads it.
    tokens,
    /// Descriptions, plans and questions: a run goes on across the spaces between right-to-left
    /// words, so that a phrase reads as its writer wrote it; digits, Latin text and punctuation
    /// still end it.
    prose,
};

/// `shown` (text as `shownText` gives it) as it is handed to Qt to draw: each run of
/// right-to-left letters and Arabic digits, with the marks on them, is wrapped in a right-to-left
/// isolate (U+2067 ... U+2069). Laid out left to right, a run then reads right to left inside
/// itself and never moves, swaps or mirrors what stands around it. `shown` holds no isolate of
/// its own (every one is drawn as a mark), so every isolate here was added for drawing, and
/// `withoutIsolates` takes them out again of whatever is copied. Linear in the text.
QString inRunOrder(const QString& shown, TextFlow flow = TextFlow::tokens);
/// `drawn` without the isolates `inRunOrder` added.
QString withoutIsolates(QString drawn);
/// True when some character of `text` is a letter of a right-to-left script or an Arabic digit:
/// drawn in run order, it reads right to left inside its run.
bool holdsRightToLeft(QStringView text);

/// The one line a card shows when some of `texts` (all it draws of the agent's) holds hidden or
/// control characters, drawn as marks, or characters under too many marks, drawn shortened
/// (`visibleText`). None when every character is drawn as it is.
std::optional<QString> hiddenCharactersLine(const std::vector<std::string_view>& texts);

} // namespace corvelle
