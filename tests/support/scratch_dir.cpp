/*
 * Creates a uniquely named directory under the system temp directory for one test and removes it,
 * with everything inside, on destruction. Also provides whole-file write and read helpers.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/lctest.XXXXXX";
    if (!mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the directory accessible only to its owner. 0755 lets processes under other
    // users enter and read it.
    std::filesystem::permissions(base, std::filesystem::perms(0755));
    m_path = base;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
