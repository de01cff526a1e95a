/*
 * Builds a registered view offscreen from a JSON fixture and draws it into an image. Each build
 * first rebuilds the shared Defaults from a newly deleted settings file plus the fixture's
 * "settings". It then reads the optional width and height, builds and sizes the widget, shows it
 * without putting a window on screen, and pumps events until file threads and session checks are
 * quiet. render adds a scale check and the drawing on top of build, while withLook and pinsStyle
 * let callers lay a style and text scale over fixtures without overriding what a fixture pins.
 */
#include "PreviewRenderer.h"

#include "app/kit/KitCanvas.h"
#include "app/prefs/Defaults.h"
#include "app/services/FileThreads.h"
#include "app/services/SessionChecks.h"
#include "app/views/DecisionControls.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QLayout>
#include <QWidget>

#include <cmath>
#include <memory>

namespace corvelle
{
namespace
{

// Largest side in pixels, for fixture sides and for the measured size alike.
constexpr int kMaxSide = 8192;

// Reads an optional pixel side from the fixture. Absent gives nullopt; a bad value gives 0 and
// sets *error, so the caller must check error, not the optional.
std::optional<int> sideOf(const QJsonObject& fixture, const QString& key, QString* error)
{
    if (!fixture.contains(key))
        return std::nullopt;
    // A non-number turns into -1, which the range check rejects.
    const double value = fixture.value(key).toDouble(-1);
    // Written as a negated range test so NaN is rejected too. 0.5 fails, while 8192.4 passes and
    // rounds to 8192.
    if (!(value >= 1 && value <= kMaxSide)) {
        *error = QStringLiteral("\"%1\" must be a number from 1 to %2").arg(key).arg(kMaxSide);
        return 0;
    }
    return static_cast<int>(std::lround(value));
}

// Views read files on the file threads (the guide's agents) and look up session folders on a
// worker, and rebuild with the answers: the picture waits for every answer, so no state
// depends on which finishes first. Then layouts, polish and deferred geometry settle.
void settle()
{
    // Upper bound on waiting, so a view that keeps starting work cannot hang the tool.
    QDeadlineTimer deadline(5000);
    // Idle twice in a row: an answer handled in one pass may start another read.
    int idlePasses = 0;
    while (idlePasses < 2 && !deadline.hasExpired()) {
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const bool idle =
            FileThreads::shared().waitForIdle(std::chrono::milliseconds(10)) && !SessionChecks::shared().checking();
        // Any busy pass resets the count, so settle ends only after two consecutive quiet passes
        // or when the deadline passes.
        idlePasses = idle ? idlePasses + 1 : 0;
    }
    // Flushes layout requests posted by the last answers before one final pass of event
    // processing.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

} // namespace

// The clock set here is process-wide, so it also holds for views built by any later render.
PreviewRenderer::PreviewRenderer(QString settingsFolder)
    : m_settingsFolder(std::move(settingsFolder))
{
    // Every decision control drawn as the user sees it once it has stood still: each reading of
    // this clock is well past the one before, so every wait has ended by the next look.
    DecisionControls::setDefaultClock(GateClockPass(), [at = 0.0]() mutable { return at += 1000; });
}

// Deleting the file before constructing Defaults makes each build start empty, whatever the
// previous fixture set. The new Defaults is installed as shared only after every value is
// accepted; on failure it is discarded.
bool PreviewRenderer::applySettings(const QJsonObject& fixture, QString* error) const
{
    const QString path = m_settingsFolder + QStringLiteral("/Corvelle.json");
    Defaults::resetShared();
    QFile::remove(path);
    auto defaults = std::make_unique<Defaults>(path);
    const QJsonValue settings = fixture.value(QStringLiteral("settings"));
    // A missing "settings" is allowed and gives no values; null or an array is rejected.
    if (!settings.isUndefined() && !settings.isObject()) {
        *error = QStringLiteral("\"settings\" must be an object");
        return false;
    }
    const QJsonObject values = settings.toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const auto value = Defaults::valueFromJson(it.value());
        if (!value) {
            *error = QStringLiteral("setting \"%1\" is not a value the settings file can hold").arg(it.key());
            return false;
        }
        defaults->set(it.key(), *value);
    }
    Defaults::resetShared(std::move(defaults));
    return true;
}

std::unique_ptr<QWidget>
PreviewRenderer::build(const PreviewRegistry::View& view, const QJsonObject& fixture, QString* error) const
{
    // Lets callers pass a null error while the checks below still compare against a string.
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    if (!applySettings(fixture, error))
        return nullptr;
    // Both sides are read before checking, so if both are bad the height's message is the one
    // reported.
    const auto width = sideOf(fixture, QStringLiteral("width"), error);
    const auto height = sideOf(fixture, QStringLiteral("height"), error);
    if (!error->isEmpty())
        return nullptr;

    std::unique_ptr<QWidget> widget = view.build(fixture);
    if (!widget) {
        *error = QStringLiteral("the view \"%1\" could not be built from this fixture").arg(view.name);
        return nullptr;
    }
    // show() then runs the usual show and layout handling without mapping a real window.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    // Polish and layout activation come first so sizeHint reflects the style and the final layout.
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    QSize size = widget->sizeHint();
    if (!size.isValid() || size.isEmpty())
        size = QSize(400, 300);
    // Each fixture side overrides only its own dimension. With a 0x0 hint and width 640, the size
    // is 640x300.
    size = QSize(width.value_or(size.width()), height.value_or(size.height()));
    // Fixture sides are already capped, so this catches oversized size hints.
    if (size.width() > kMaxSide || size.height() > kMaxSide) {
        *error = QStringLiteral("the view is larger than %1 pixels").arg(kMaxSide);
        return nullptr;
    }
    widget->resize(size);
    widget->show();
    // Settling happens while shown, so asynchronous reads land before anyone looks at the widget.
    settle();
    return widget;
}

// Takes the fixture by value and returns the changed copy. A fixture pinning "focus" keeps it even
// when style is "aurora".
QJsonObject PreviewRenderer::withLook(QJsonObject fixture, const QString& style, std::optional<double> textScale)
{
    QJsonObject settings = fixture.value(QStringLiteral("settings")).toObject();
    if (!style.isEmpty() && !settings.contains(QStringLiteral("interfaceStyle")))
        settings.insert(QStringLiteral("interfaceStyle"), style);
    if (textScale && !settings.contains(QStringLiteral("contentScale")))
        settings.insert(QStringLiteral("contentScale"), *textScale);
    // Always writes a settings object, possibly empty, which applySettings treats like a missing
    // one.
    fixture.insert(QStringLiteral("settings"), settings);
    return fixture;
}

bool PreviewRenderer::pinsStyle(const QJsonObject& fixture)
{
    return fixture.value(QStringLiteral("settings")).toObject().contains(QStringLiteral("interfaceStyle"));
}

std::optional<QImage> PreviewRenderer::render(const PreviewRegistry::View& view,
                                              const QJsonObject& fixture,
                                              double scale,
                                              QString* error,
                                              const std::function<void(QWidget&)>& inspect) const
{
    QString ignored;
    if (!error)
        error = &ignored;
    // Checked before building, so a bad scale never touches settings or builds a widget.
    if (scale != 1.0 && scale != 2.0) {
        *error = QStringLiteral("the scale must be 1 or 2");
        return std::nullopt;
    }
    std::unique_ptr<QWidget> widget = build(view, fixture, error);
    if (!widget)
        return std::nullopt;
    // Runs after settling and before drawing, so it sees the same widget state that is captured.
    if (inspect)
        inspect(*widget);
    QImage image = KitCanvas::image(widget->size(), scale);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Hidden before the widget is destroyed at the end of this scope.
    widget->hide();
    return image;
}

} // namespace corvelle
