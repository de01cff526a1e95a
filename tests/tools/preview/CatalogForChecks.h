#pragma once
// What the preview checks share: the catalog of states, built once, its view names, and the
// plain class name a finding gives a widget.
#include "Catalog.h"
#include "app/kit/PreviewRegistry.h"
#include "platform/AppLayout.h"

#include <QString>
#include <QWidget>

#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

namespace corvelle::testing
{

inline const PreviewRegistry& previewRegistry()
{
    static const PreviewRegistry* catalog = [] {
        AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_MACOS_DIR) / "Corvelle");
        auto* built = new PreviewRegistry;
        buildCatalog(*built);
        return built;
    }();
    return *catalog;
}

inline std::vector<std::string> previewViewNames()
{
    std::vector<std::string> names;
    for (const auto& view : previewRegistry().views())
        names.push_back(view.name.toStdString());
    return names;
}

inline QString plainClassName(const QWidget* widget)
{
    const char* mangled = typeid(*widget).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name.remove(QStringLiteral("corvelle::")).remove(QStringLiteral("(anonymous namespace)::"));
}

} // namespace corvelle::testing
