#pragma once
// The walks over the log store tree that the loader's driver needs beside its readers: the days
// of a device that hold unread data, the day after a reader's day, the devices of an account and
// the bytes of a day not yet read. Messages carry the source name "loaderreader". Paths may be
// given with "\\" or "/" separators.
#include <cstdint>
#include <string>
#include <vector>

class LoaderReader;

// The days from the oldest one that holds data the loader has not read up to the newest day,
// ascending. 0 with the days; 2 when the device has no day; -1 when no day holds unread data;
// 3 on failure.
int getNewLogDates(const char* deviceDirectory, std::vector<int>& dates);

// The first day after the reader's day in its device directory. 0 with the date; -1 when there
// is none; kOpenDirFailed when the device directory cannot be listed; 3 for a reader without a
// path.
int getNextDate(const LoaderReader& reader, int& date);

// Appends to ids the name of every directory in accountDirectory whose name begins with the
// device prefix "devid_", in the order the system lists them. A directory that cannot be listed
// adds nothing and is not a failure (0); 3 when the pattern does not fit its buffer.
int getDeviceIDByAccount(const char* accountDirectory, std::vector<std::string>& ids);

// Bytes of every log type of the day that the loader has not read yet. 0; kInvalidArgument;
// -1 when the day is missing; or the failing code of a type.
int getLeftSize(const char* dayDirectory, uint64_t* size);
