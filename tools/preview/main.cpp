// cv-preview: renders the application's registered views offscreen to PNG files, so anyone can
// look at a view without running the application. A developer tool, never put in the bundle.
//
//   cv-preview --list
//   cv-preview VIEW [--state NAME | --fixture FILE.json] [--scale 1|2] [--style S] [--text-scale N]
//              [--output FILE.png]
//   cv-preview --all DIR [VIEW] [--scale 1|2] [--style S|all]... [--text-scale N]...
#include "Catalog.h"
#include "PreviewRenderer.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "core/protocol/CVPaths.h"
#include "platform/AppLayout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace corvelle;

namespace
{

// 1 << 20 is 1,048,576 bytes; a file of exactly that size is still accepted.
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
    // Checked before reading, and read() is also capped, so a file that grows meanwhile is cut at
    // the limit.
    if (file.size() > kMaxFixtureBytes) {
        printError(QStringLiteral("%1 is larger than 1 MiB").arg(path));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFixtureBytes), &parseError);
    // A valid JSON array at the top level is rejected as well: fixtures must be objects.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        printError(QStringLiteral("%1 is not a JSON object").arg(path));
        return std::nullopt;
    }
    return document.object();
}

// On success the output path goes to stdout and errors go to stderr, so a script can collect the
// written files from stdout alone.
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

// The styles named by --style: each as given, "all" for the four.
std::optional<QStringList> stylesOf(const QStringList& given)
{
    // Kept in the order given, with "all" expanding in place to allCases order.
    QStringList styles;
    for (const QString& name : given) {
        if (name == QLatin1String("all")) {
            for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases())
                styles << style.rawValue();
        } else if (CVInterfaceStyle::fromRawValue(name)) {
            styles << name;
        } else {
            printError(QStringLiteral("--style must be classic, focus, aurora, studio or all, not \"%1\"").arg(name));
            return std::nullopt;
        }
    }
    // Keeps each first occurrence: "focus" then "all" gives focus followed by the remaining styles
    // once each.
    styles.removeDuplicates();
    return styles;
}

// The text scales named by --text-scale, from 0.8 to 1.6 as the Display pane offers.
std::optional<std::vector<double>> textScalesOf(const QStringList& given)
{
    std::vector<double> scales;
    for (const QString& text : given) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // The negated range also rejects NaN; "1.25" passes, "2" and "abc" fail.
        if (!ok || !(value >= 0.8 && value <= 1.6)) {
            printError(QStringLiteral("--text-scale must be a number from 0.8 to 1.6, not \"%1\"").arg(text));
            return std::nullopt;
        }
        // Compares parsed values, so "1.2" and "1.20" count as one scale.
        if (std::find(scales.begin(), scales.end(), value) == scales.end())
            scales.push_back(value);
    }
    return scales;
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures must not depend on the desktop the tool happens to run in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scratch folder and everything under it is removed when scratch goes out of scope at the
    // end of main.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        printError(QStringLiteral("cannot create a temporary folder"));
        return 1;
    }
    // A private home and settings folder: previews never read the user's agents, ssh hosts or
    // settings, and never write into their home (the sound cache, the data folders).
    const QString homeFolder = scratch.filePath(QStringLiteral("home"));
    // The settings folder where a desktop keeps it, inside that home: the panes then show agents'
    // configuration folders as a user sees them (~/.config/…), not the scratch path.
    const QString settingsFolder = homeFolder + QStringLiteral("/.config");
    QDir().mkpath(homeFolder);
    QDir().mkpath(settingsFolder);
    // Set before CVPaths::ensure and before the application starts, so everything afterwards sees
    // the private folders.
    qputenv("HOME", QFile::encodeName(homeFolder));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsFolder));
    // The application's folders, as its launch makes them: the views' stores then save what they
    // keep (the safe list's defaults among it) instead of failing, and logging it, at every state.
    if (auto made = CVPaths::ensure(); !made) {
        printError(QStringLiteral("cannot create the private data folders: %1")
                       .arg(QString::fromStdString(made.error().message)));
        return 1;
    }
    // Only filled in when the environment lacks one; the folder is made owner-only, as the XDG
    // base-directory rules expect of it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = scratch.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    // Qt takes "--style" for its own widget style: the interface styles asked for are taken out
    // of the arguments before the application sees them.
    QStringList interfaceStyles;
    // Holds pointers into argv itself, not copies; argv[0] is always kept because of the i > 0
    // checks.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // A trailing "--style" with no value after it fails this test and is passed on with the
        // other arguments.
        if (i > 0 && argument == QLatin1String("--style") && i + 1 < argc) {
            interfaceStyles << QString::fromLocal8Bit(argv[++i]);
        } else if (i > 0 && argument.startsWith(QLatin1String("--style="))) {
            interfaceStyles << argument.mid(8);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    // QApplication keeps references to the count and array, so both must outlive app. The array
    // ends with a null pointer, as argv does.
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(argumentCount, arguments.data());
    QApplication::setApplicationName(QStringLiteral("cv-preview"));
    // Fonts and other resources come from the bundle this tool was built beside.
    AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_BUNDLE_EXECUTABLE));

    // The parser never sees --style values, since they were taken out above; styleOption is
    // registered only so --help lists it.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders registered views offscreen to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the views and their states."));
    const QCommandLineOption allOption(
        QStringLiteral("all"),
        QStringLiteral("Write every state of every view (or of the one view named) into DIR as "
                       "VIEW.STATE.png."),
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
    const QCommandLineOption styleOption(
        QStringLiteral("style"),
        QStringLiteral("The interface style: classic, focus, aurora or studio; with --all it may be given more than "
                       "once, or as \"all\" for the four. A state that pins its style keeps it."),
        QStringLiteral("S"));
    const QCommandLineOption textScaleOption(
        QStringLiteral("text-scale"),
        QStringLiteral("The text scale, 0.8 to 1.6; with --all it may be given more than once."),
        QStringLiteral("N"));
    parser.addOptions(
        {listOption, allOption, stateOption, fixtureOption, scaleOption, styleOption, textScaleOption, outputOption});
    parser.addPositionalArgument(QStringLiteral("view"), QStringLiteral("The view to render."));
    // process() prints and exits by itself on --help or on an option it does not know.
    parser.process(app);

    PreviewRegistry registry;
    buildCatalog(registry);
    const PreviewRenderer renderer(settingsFolder);

    // A textual check, so "2.0" or "1.5" are refused even though they parse as numbers.
    const QString scaleText = parser.value(scaleOption);
    if (scaleText != QLatin1String("1") && scaleText != QLatin1String("2")) {
        printError(QStringLiteral("--scale must be 1 or 2"));
        return 2;
    }
    const double scale = scaleText.toDouble();
    const auto styles = stylesOf(interfaceStyles);
    const auto textScales = textScalesOf(parser.values(textScaleOption));
    // Style and text-scale errors are reported before any mode runs, even with --list.
    if (!styles || !textScales)
        return 2;

    if (parser.isSet(listOption)) {
        // Prints each view as name, tab, description, with its state names indented beneath.
        for (const auto& view : registry.views()) {
            std::printf("%s\t%s\n", qPrintable(view.name), qPrintable(view.description));
            for (const auto& state : view.states)
                std::printf("  %s\n", qPrintable(state.name));
        }
        return 0;
    }

    if (parser.isSet(allOption)) {
        const QStringList named = parser.positionalArguments();
        // The one positional argument, if any, must name a registered view; with none, every view
        // is written.
        if (named.size() > 1 || (named.size() == 1 && !registry.view(named.first()))) {
            printError(QStringLiteral("--all takes at most one view, and only one it knows (see --list)"));
            return 2;
        }
        const QDir folder(parser.value(allOption));
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(folder.absolutePath())) {
            printError(QStringLiteral("cannot create %1").arg(folder.absolutePath()));
            return 1;
        }
        // Without --style or --text-scale each state is written once, as VIEW.STATE.png; with
        // them, once for each style and text scale asked, as VIEW.STATE.STYLE.textN.png.
        const QStringList styleList = styles->isEmpty() ? QStringList{QString()} : *styles;
        std::vector<std::optional<double>> scaleList;
        for (const double textScale : *textScales)
            scaleList.emplace_back(textScale);
        if (scaleList.empty())
            scaleList.emplace_back(std::nullopt);
        bool ok = true;
        for (const auto& view : registry.views()) {
            if (!named.isEmpty() && view.name != named.first())
                continue;
            for (const auto& state : view.states) {
                // A state that pins its style is drawn once per text scale, named after its own
                // style. With styles focus and aurora and a state pinning classic, the result is
                // VIEW.STATE.classic.png only.
                const bool pinned = PreviewRenderer::pinsStyle(state.fixture);
                for (const QString& style : pinned ? QStringList{styleList.first()} : styleList) {
                    for (const auto& textScale : scaleList) {
                        QString name = view.name + QLatin1Char('.') + state.name;
                        if (!style.isEmpty())
                            name += QLatin1Char('.')
                                    + (pinned ? state.fixture.value(QStringLiteral("settings"))
                                                    .toObject()
                                                    .value(QStringLiteral("interfaceStyle"))
                                                    .toString()
                                              : style);
                        if (textScale)
                            name += QStringLiteral(".text%1").arg(*textScale);
                        const QJsonObject fixture = PreviewRenderer::withLook(state.fixture, style, textScale);
                        // The call comes before && ok, so every remaining state still renders
                        // after a failure.
                        ok = renderTo(renderer, view, fixture, scale, folder.filePath(name + QStringLiteral(".png")))
                             && ok;
                    }
                }
            }
        }
        // Exits with 1 if any single file failed, after writing all the others.
        return ok ? 0 : 1;
    }

    // Single-view mode from here on: exactly one positional argument is required.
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
    // Here "all" expands to several styles, so it is refused in this mode as well.
    if (styles->size() > 1 || textScales->size() > 1) {
        printError(QStringLiteral("one view is drawn in one style at one text scale; --all takes several"));
        return 2;
    }
    fixture = PreviewRenderer::withLook(fixture,
                                        styles->isEmpty() ? QString() : styles->first(),
                                        textScales->empty() ? std::nullopt : std::optional(textScales->front()));
    // The default is written in the current folder as VIEW.LABEL.png, e.g. VIEW.fixture.png for a
    // --fixture file.
    const QString output = parser.isSet(outputOption) ? parser.value(outputOption)
                                                      : view->name + QLatin1Char('.') + label + QStringLiteral(".png");
    return renderTo(renderer, *view, fixture, scale, output) ? 0 : 1;
}
