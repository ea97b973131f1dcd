/*
 * Checks at start-up that the process may list the MySQL data directory under a root, and enter,
 * read and write each database directory in it. The data directory path is built from the root and
 * kMysqlDataSubdirectory. The directory itself is tested for read and enter access, then listed,
 * then each database directory in the listing is tested in turn. The first refusal is logged
 * through refused and ends the check with false. When nothing is refused, one info line reports
 * how many database directories were checked.
 */
#include "bulkfeed/repair/data_dir_access.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/mysql/server_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/platform/process.h"
#include "common/runtime/run_log.h"

namespace {

const char kSource[] = "loadaction";
constexpr const char kAdvice[] =
    "run the loader as the MySQL server's user, or in the server's group with the database directories "
    "group-accessible (mode 0770; UMASK_DIR=0770 in the server's environment for new ones)";

// Logs the refused operation with its errno text, the effective user and group ids and kAdvice,
// and always returns false so callers can return its result directly.
bool refused(const char* what, const std::string& path, int error)
{
    RUN_LOG(LOG_ERROR, kSource, "cannot %s %s: %s (errno %d, user %u group %u); %s", what, path.c_str(),
            strerror(error), error, platform::effectiveUserId(), platform::effectiveGroupId(), kAdvice);
    return false;
}

}  // namespace

bool CheckDataDirectoryAccess(const std::string& dataRoot)
{
    char dataDir[platform::kPathBufferSize];
    // An empty root and a path too long for the buffer are reported the same way, as no data
    // directory.
    if (dataRoot.empty() || !platform::formatPath(dataDir, "%s\\%s", dataRoot.c_str(), kMysqlDataSubdirectory)) {
        RUN_LOG(LOG_ERROR, kSource, "no MySQL data directory under \"%s\"", dataRoot.c_str());
        return false;
    }
    const std::string directory = dataDir;
    // accessError yields 0 when every asked-for access is allowed, otherwise an errno value that
    // becomes the logged reason.
    if (int error = platform::accessError(directory, platform::kAccessRead | platform::kAccessEnter))
        return refused("read the MySQL data directory", directory, error);

    std::vector<platform::DirEntry> entries;
    platform::DirectoryErrors errors;
    // When the listing call itself fails, errno is the reason; failures while reading entries come
    // back separately in errors.readError.
    if (platform::listDirectory(directory + "/*", entries, &errors) != 0)
        return refused("list the MySQL data directory", directory, errno);
    if (errors.readError != 0)
        return refused("list the MySQL data directory", directory, errors.readError);

    size_t databases = 0;
    for (const platform::DirEntry& entry : entries) {
        // The server's own scratch directories ("#innodb_temp", ...) hold no tables of ours.
        if (!entry.isDirectory || entry.name == "." || entry.name == ".." || entry.name[0] == '#' ||
            entry.name == "lost+found")
            continue;
        const std::string path = directory + "/" + entry.name;
        if (int error = platform::accessError(
                path, platform::kAccessRead | platform::kAccessWrite | platform::kAccessEnter))
            return refused("read and write the database directory", path, error);
        // Only directories that passed are counted: with ".", "..", "#innodb_temp", "mysql",
        // "shop" and the plain file "ibdata1", the count is 2.
        ++databases;
    }
    RUN_LOG(LOG_INFO, kSource, "MySQL data directory %s: table files readable in its %zu database directories",
            directory.c_str(), databases);
    return true;
}
