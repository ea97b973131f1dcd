#pragma once
// The result codes of every reader of the log store: 0 for success, or one of these. Each
// operation says which of them it returns.

namespace logstore {
constexpr int kEndOfData = -9999;         // short read without stream error; rejected file header;
                                          // no such data file, or no more data
constexpr int kStatusMissing = -9996;     // the read-status file does not exist
constexpr int kNoMemory = -9995;          // a buffer could not be allocated
constexpr int kInvalidArgument = -9994;   // an argument is missing or out of range
constexpr int kPathTooLong = -9989;       // a path did not fit its 256-byte buffer
constexpr int kCreateDirFailed = -9988;
constexpr int kOpenDirFailed = -9987;
constexpr int kOpenFailed = -9986;
constexpr int kReadFailed = -9982;        // a read failed with a stream error
constexpr int kBadBlockHeader = -9981;
constexpr int kInflateFailed = -9980;     // a compressed block did not inflate to its raw size
constexpr int kCrcOrWriteFailed = -9979;  // status CRC mismatch, or a short write saving one
constexpr int kStatFailed = -9977;        // a data file's modification time could not be read
constexpr int kRenameFailed = -9976;
constexpr int kCommitFailed = -9975;
constexpr int kCloseFailed = -9974;
constexpr int kUnlinkFailed = -9972;
constexpr int kOtherFailure = -1;
}  // namespace logstore
