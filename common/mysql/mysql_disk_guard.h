#pragma once
// The free-space guard on the MySQL server's disk: before loading, wait until the disk that
// holds the data root has at least 5120 MiB free, checking again every 90 seconds for as long as
// the program runs. A successful check is trusted for 120 seconds.
#include <cstdint>
#include <ctime>
#include <string>


class MysqlDiskGuard {
public:
    static constexpr uint32_t kMinFreeMiB = 5120;
    static constexpr time_t kRecheckSeconds = 120;
    static constexpr unsigned kWaitSeconds = 90;

    // The two programs differ in small ways:
    // Loader: a failed disk query counts as too little space; the check is stamped when it ends.
    // Condenser: a failed query keeps the verdict as it was (good on the first query of a
    // check); the check is stamped with the time it began.
    enum class Style { Loader, Condenser };

    // dataRoot may be written with "\\" separators; they are turned into "/" for the query.
    explicit MysqlDiskGuard(std::string dataRoot, Style style = Style::Loader);

    // Returns once the disk has enough free space (at once within 120 s of the last check), or
    // when a stop is requested while it waits; true when the disk was found good.
    bool Wait();

    const std::string& dataRoot() const { return m_dataRoot; }
    time_t lastCheck() const { return m_lastCheck; }

private:
    bool QueryOnce(bool& enough);

    std::string m_dataRoot;
    std::string m_queryPath;
    Style m_style;
    time_t m_lastCheck = 0;
};
