#pragma once
// Installs an environment in which the store's data files can only be opened for reading, as
// for a reader that runs without write permission on the writer's files (tests run as root, so
// file modes alone would not show it). Every open of a ".dat" file with a mode that writes
// fails with EACCES and is recorded.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_env.h"

class ReadOnlyDataFiles {
public:
    ReadOnlyDataFiles()
    {
        m_env.onOpen = [this](const char* path, const char* mode) -> FILE* {
            std::string name = path;
            bool dataFile = name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
            bool writes = std::strpbrk(mode, "wa+") != nullptr;
            if (dataFile && writes) {
                refused.push_back(name + " " + mode);
                errno = EACCES;
                return nullptr;
            }
            return platform::systemEnv().openFile(path, mode);
        };
    }

    std::vector<std::string> refused;

private:
    FakeEnv m_env;
};
