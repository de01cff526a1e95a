#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvelle::testing
{

/// The whole of `file` as bytes; empty when it cannot be read.
inline std::string read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Writes `content` as the whole of `file`, making its folders first.
inline void write(const std::filesystem::path& file, const std::string& content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

} // namespace corvelle::testing
