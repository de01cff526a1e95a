// cv-preview: renders the application's registered views offscreen to PNG files, so anyone can
// look at a view without running the application. A developer tool, never put in the bundle.
//
//   cv-preview --list
//   cv-preview VIEW [--state NAME | --fixture FILE.json] [--scale 1|2] [--output FILE.png]
//   cv-preview --all DIR [--scale 1|2]
#include "Catalog.h"
#include "PreviewRenderer.h"
#include "app/kit/PreviewRegistry.h"
#include "platform/AppLayout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace corvelle;

namespace
{

constexpr qint64 kMaxFixtureBytes = 1 << 20;

void printError(const QString& message)
{
    std::fprintf(stderr, "cv-preview: %s\n", qPrintable(message));
}

std::optional<QJsonObject> readFixture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    if (file.size() > kMaxFixtureBytes) {
        printError(QStringLiteral("%1 is larger than 1 MiB").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFixtureBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        printError(QStringLiteral("%1 is not a JSON object").arg(path));
        return std::nullopt;
    }
    return document.object();
}

bool renderTo(const PreviewRenderer& renderer,
              const PreviewRegistry::View& view,
              const QJsonObject& fixture,
              double scale,
              const QString& output)
{
    QString error;
    const auto image = renderer.render(view, fixture, scale, &error);
    if (!image) {
        printError(QStringLiteral("%1: %2").arg(view.name, error));
        return false;
    }
    if (!image->save(output, "PNG")) {
        printError(QStringLiteral("cannot write %1").arg(output));
        return false;
    }
    std::printf("%s\n", qPrintable(output));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures must not depend on the desktop the tool happens to run in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        printError(QStringLiteral("cannot create a temporary folder"));
        return 1;
    }
    // A private home and settings folder: previews never read the user's agents, ssh hosts or
    // settings, and never write into their home (the sound cache, the data folders).
    const QString homeFolder = scratch.filePath(QStringLiteral("home"));
    const QString settingsFolder = scratch.filePath(QStringLiteral("config"));
    QDir().mkpath(homeFolder);
    QDir().mkpath(settingsFolder);
    qputenv("HOME", QFile::encodeName(homeFolder));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsFolder));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = scratch.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cv-preview"));
    // Fonts and other resources come from the bundle this tool was built beside.
    AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_BUNDLE_EXECUTABLE));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders registered views offscreen to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the views and their states."));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Write every state of every view into DIR as VIEW.STATE.png."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"), QStringLiteral("A built-in state of the view."), QStringLiteral("NAME"));
    const QCommandLineOption fixtureOption(
        QStringLiteral("fixture"), QStringLiteral("A JSON fixture for the view."), QStringLiteral("FILE"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("Device pixels per point: 1 or 2."),
                                         QStringLiteral("N"),
                                         QStringLiteral("1"));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("The PNG file to write (default VIEW.STATE.png)."),
                                          QStringLiteral("FILE"));
    parser.addOptions({listOption, allOption, stateOption, fixtureOption, scaleOption, outputOption});
    parser.addPositionalArgument(QStringLiteral("view"), QStringLiteral("The view to render."));
    parser.process(app);

    PreviewRegistry registry;
    buildCatalog(registry);
    const PreviewRenderer renderer(settingsFolder);

    const QString scaleText = parser.value(scaleOption);
    if (scaleText != QLatin1String("1") && scaleText != QLatin1String("2")) {
        printError(QStringLiteral("--scale must be 1 or 2"));
        return 2;
    }
    const double scale = scaleText.toDouble();

    if (parser.isSet(listOption)) {
        for (const auto& view : registry.views()) {
            std::printf("%s\t%s\n", qPrintable(view.name), qPrintable(view.description));
            for (const auto& state : view.states)
                std::printf("  %s\n", qPrintable(state.name));
        }
        return 0;
    }

    if (parser.isSet(allOption)) {
        const QDir folder(parser.value(allOption));
        if (!QDir().mkpath(folder.absolutePath())) {
            printError(QStringLiteral("cannot create %1").arg(folder.absolutePath()));
            return 1;
        }
        bool ok = true;
        for (const auto& view : registry.views()) {
            for (const auto& state : view.states) {
                const QString file =
                    folder.filePath(view.name + QLatin1Char('.') + state.name + QStringLiteral(".png"));
                ok = renderTo(renderer, view, state.fixture, scale, file) && ok;
            }
        }
        return ok ? 0 : 1;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        printError(QStringLiteral("name one view, or use --list or --all DIR (see --help)"));
        return 2;
    }
    const PreviewRegistry::View* view = registry.view(positional.first());
    if (!view) {
        printError(QStringLiteral("no view named \"%1\" (see --list)").arg(positional.first()));
        return 2;
    }
    if (parser.isSet(stateOption) && parser.isSet(fixtureOption)) {
        printError(QStringLiteral("give --state or --fixture, not both"));
        return 2;
    }
    QJsonObject fixture;
    QString label = QStringLiteral("fixture");
    if (parser.isSet(fixtureOption)) {
        const auto read = readFixture(parser.value(fixtureOption));
        if (!read)
            return 2;
        fixture = *read;
    } else if (parser.isSet(stateOption) || !view->states.empty()) {
        label = parser.isSet(stateOption) ? parser.value(stateOption) : view->states.front().name;
        const QJsonObject* state = registry.state(view->name, label);
        if (!state) {
            printError(QStringLiteral("the view \"%1\" has no state \"%2\" (see --list)").arg(view->name, label));
            return 2;
        }
        fixture = *state;
    }
    const QString output = parser.isSet(outputOption) ? parser.value(outputOption)
                                                      : view->name + QLatin1Char('.') + label + QStringLiteral(".png");
    return renderTo(renderer, *view, fixture, scale, output) ? 0 : 1;
}
