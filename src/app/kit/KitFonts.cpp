#include "app/kit/KitFonts.h"

#include "core/base/Log.h"
#include "platform/AppLayout.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <mutex>
#include <system_error>

namespace corvelle::KitFonts
{
namespace
{

const QString kIconFamily = QStringLiteral("Material Icons");
const QString kRoundedFamily = QStringLiteral("Comfortaa");
const QString kMonospacedFamily = QStringLiteral("DejaVu Sans Mono");

std::once_flag g_loaded;

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Looks a family up once, after the bundle's fonts are in: listing the font database costs
// too much to repeat at every drawing.
QString availableFamily(const QString& family)
{
    ensureLoaded();
    return QFontDatabase::families().contains(family) ? family : QString();
}

} // namespace

int loadFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    int added = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto extension = entry.path().extension();
        if (extension != ".ttf" && extension != ".otf")
            continue;
        const QString path = QString::fromStdString(entry.path().string());
        if (QFontDatabase::addApplicationFont(path) >= 0)
            ++added;
        else
            logLine("could not load the font " + entry.path().string());
    }
    return added;
}

void ensureLoaded()
{
    // The font database belongs to the GUI application; before it exists there is nothing to
    // add to, and trying again later must stay possible.
    if (!hasGuiApplication())
        return;
    std::call_once(g_loaded, [] {
        const auto resources = AppLayout::resources();
        const auto folder = resources ? *resources / "fonts" : std::filesystem::path();
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
            logLine("the bundle's font folder " + (folder.empty() ? std::string("(no bundle)") : folder.string())
                    + " is missing; symbols and the rounded design use installed fonts only");
            return;
        }
        loadFolder(folder);
    });
}

QString iconFamily()
{
    if (!hasGuiApplication())
        return {};
    static const QString family = availableFamily(kIconFamily);
    return family;
}

QString roundedFamily()
{
    if (!hasGuiApplication())
        return {};
    static const QString family = availableFamily(kRoundedFamily);
    return family;
}

QString defaultFamily()
{
    if (!hasGuiApplication())
        return {};
    // The platform may name an alias ("Sans Serif"); the family it resolves to is what draws.
    static const QString family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    return family;
}

QString monospacedFamily()
{
    return kMonospacedFamily;
}

} // namespace corvelle::KitFonts
