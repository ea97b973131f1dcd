#pragma once
// An account as the last full pass found it: its name and the names of its device directories
// ("devid_..."). The loader keeps one per account that had devices (m_accountDevices).
#include <string>
#include <vector>

struct AccountDevices {
    std::string account;
    std::vector<std::string> devices;
};
