#pragma once
// The files of a MyISAM table in the server's data directory, as the repair and check steps name
// them: "<base>\\MYSQL\\MySQL Server 5.0\\data\\<database>\\<table><extension>" with the extension
// ".MYD", ".MYI" or ".frm"; the database and table written as the server writes them on disk
// (common/mysql/table_file_name.h). An action table is partitioned by the action's result into
// three partitions of 31 subpartitions and has no plain .MYD or .MYI file: its data lies in the
// 93 pairs "<table>#P#precord#SP#precordsp0.MYD" ... "<table>#P#prvirus#SP#prvirussp30.MYI".
//
// Beside the log store the loader keeps a copy of each table's .frm file, made when it creates or
// changes the table: "<base>\\log_data\\<database>\\<day>\\frm\\<table>.frm", where the day is the
// table name without its letter (the whole name for the table "oprlog").
//
// Each function formats into a path buffer (platform::kPathBufferSize bytes), "/"-separated, and
// answers false when the path does not fit or a name cannot be written as a file name.

constexpr int kActionPartitionCount = 3;
constexpr int kActionSubpartitionCount = 31;
// In the order the checks walk them: result 3 (recorded), 2 (rejected), 4 (virus).
constexpr const char* kActionPartitionParts[kActionPartitionCount] = {
    "#P#precord#SP#precordsp", "#P#prejected#SP#prejectedsp", "#P#prvirus#SP#prvirussp"};

// True for a table whose rows are the action header (its name begins with "A").
inline bool isActionTable(const char* table) { return table && table[0] == 'A'; }

bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension);
// part: one of kActionPartitionParts; number 0..30.
bool formatPartitionFilePath(char* buf, const char* base, const char* database, const char* table,
                             const char* part, int number, const char* extension);
bool formatFrmBackupPath(char* buf, const char* base, const char* database, const char* table);
