#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace corvelle
{

/// Pays at launch what the panel's first expanded showing and a request's first card would
/// otherwise pay on the GUI thread while the user waits: the font database and the bundle's
/// fonts, each face, size and weight the cards draw with (fontconfig matching, the font files,
/// HarfBuzz's tables and shaping plans, the glyphs), the agents' logos and the tray's badge.
///
/// It draws sample cards offscreen, in the panel window's pixel ratio, and throws them away: no
/// window is created, nothing is shown, and nothing stays running afterwards. Each step runs in
/// its own turn of the event loop, so a request or a control message arriving meanwhile waits
/// for one step at most.
class PanelWarmup
{
public:
    struct Step
    {
        QString name;
        std::function<void()> run;
    };

    /// The steps on the GUI thread, in order, drawing for a screen of `devicePixelRatio`.
    static std::vector<Step> steps(double devicePixelRatio);

    /// The font database and the bundle's fonts; any thread.
    static void loadFonts();

    /// Loads the fonts on a file thread, then runs `steps(devicePixelRatio)` one per turn of the
    /// event loop of `context`'s thread (the GUI thread), then calls `done` there. Stops, without
    /// `done`, when `context` goes.
    static void start(QObject* context, double devicePixelRatio, std::function<void()> done = {});

    /// Draws `widget` (laid out at its size hint, or at `width` with its height for that width)
    /// into an image of `devicePixelRatio`, as the panel's window would: what the first paint
    /// of such a widget loads is loaded by this.
    static QImage draw(QWidget& widget, double devicePixelRatio, int width = 0);
};

} // namespace corvelle
