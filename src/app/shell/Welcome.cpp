#include "app/shell/Welcome.h"

#include "app/kit/CVFont.h"
#include "app/kit/KeptWindow.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

#include <QPointer>

namespace corvelle::Welcome
{

namespace
{

QPointer<WelcomeView>& stored()
{
    static QPointer<WelcomeView> window;
    return window;
}

// The text scale the kept window was built at.
double& builtScale()
{
    static double scale = 0;
    return scale;
}

WelcomeView::Source& source()
{
    static WelcomeView::Source facts;
    return facts;
}

} // namespace

void show()
{
    QPointer<WelcomeView>& window = stored();
    // A closed guide built at another text scale is built again at this one: kept, its texts and
    // controls would mix the two scales.
    if (window && window->isHidden() && builtScale() != CVFont::contentScaleFactor()) {
        delete window.data();
        window = nullptr;
    }
    if (!window) {
        window = new WelcomeView(source(), [] { close(); });
        builtScale() = CVFont::contentScaleFactor();
        // No taller than the screen it opens on: the page scrolls under its footer.
        window->setFixedSize(fittedWindowSize(WelcomeView::scaledSize(), openingScreenArea()));
        // Closing only hides it: the same window, with its state, comes back.
        prepareKeptWindow(*window, QStringLiteral("Welcome to Corvelle"));
    }
    bringToFront(*window);
}

WelcomeView* window()
{
    return stored().data();
}

void close()
{
    CVSettings::welcomeSeen.set(true);
    if (WelcomeView* window = stored().data())
        window->close();
}

void setSource(WelcomeView::Source facts)
{
    source() = std::move(facts);
}

void reset()
{
    delete stored().data();
    stored() = nullptr;
}

} // namespace corvelle::Welcome
