#include "core/base/ConfigJSON.h"

#include "core/base/FileIO.h"

#include <cerrno>
#include <system_error>

namespace corvelle::ConfigJSON
{
namespace fs = std::filesystem;

namespace
{

constexpr int kIndentWidth = 2;

// One scalar exactly as the compact writer spells it. nlohmann never escapes "/", and with
// the replace handler a string holding invalid UTF-8 still serialises.
std::string scalar(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void indent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level * kIndentWidth), ' ');
}

void append(std::string& out, const Json& value, int level)
{
    if (value.is_object() || value.is_array()) {
        const bool object = value.is_object();
        out += object ? '{' : '[';
        out += '\n';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            indent(out, level + 1);
            if (object) {
                out += scalar(Json(it.key()));
                out += " : ";
            }
            append(out, it.value(), level + 1);
        }
        // An empty container also gets this line break, leaving an empty line between its
        // brackets: files written by earlier versions look like that, and keeping the layout
        // means a rewrite changes only the lines whose content changed.
        out += '\n';
        indent(out, level);
        out += object ? '}' : ']';
        return;
    }
    out += scalar(value);
}

} // namespace

std::string serialize(const Json& value)
{
    std::string out;
    append(out, value, 0);
    return out;
}

std::optional<Json> read(const fs::path& path)
{
    const auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    auto json = parseJson(*bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

Result<void> write(const Json& object, const fs::path& path)
{
    if (!object.is_object())
        return Error{EINVAL, "only a JSON object can be written to " + path.string()};
    const std::string bytes = serialize(object);

    // The folder of the file a link names, so that a link into another folder still works.
    const fs::path folder = resolveSymlinks(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return Error{ec.value(), "cannot create " + folder.string() + ": " + ec.message()};
    }
    return writeFileAtomic(path, bytes);
}

} // namespace corvelle::ConfigJSON
