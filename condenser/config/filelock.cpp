#include "condenser/config/filelock.h"

#include "common/platform/file.h"

filelock::~filelock()
{
    unlock();
}

bool filelock::lock()
{
    if (m_file)
        return true;
    // "a+" opens for reading and writing and creates the file without truncating it.
    FILE* file = platform::openFile(m_path.c_str(), "a+");
    if (!file)
        return false;
    if (platform::lockFirstByte(fileno(file)) != 0) {
        fclose(file);
        return false;
    }
    m_file = file;
    return true;
}

void filelock::unlock()
{
    if (!m_file)
        return;
    platform::unlockFirstByte(fileno(m_file));
    fclose(m_file);
    m_file = nullptr;
}
