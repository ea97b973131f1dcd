#pragma once
// CTableRepair: what the loader does with a table whose load failed for a reason other than the
// connection: REPAIR TABLE (then REPAIR TABLE ... USE_FRM), a reload of the same load file, the
// checks that a table's files are all there, and the copy of each table's .frm file kept beside
// the log store. What cannot be mended here is "need recover" (-553): the pipeline then drops the
// table and reads its type and day again.
//
// Results: 0 done, 3 failed (logged), -553 need recover, -554 connection closed or table repaired
// (load again), -555 not repaired.
#include <mysql.h>

#include "bulkfeed/load/load_context.h"

class CTableRepair {
public:
    enum FrmDirection { kFrmRestore = 0, kFrmBackup = 1 };
    // Repair-result check: the answer's "status" row says OK, or rows were rebuilt.
    enum RepairAnswer { kRepairOk = 0, kRepairGiveUp = 1, kRepairTryUseFrm = 2, kRepairNoAnswer = -3 };

    explicit CTableRepair(LoadContext& ctx) : m_ctx(ctx) {}

    // After a failed load: a connection error (IsConnectionError) closes the connection and
    // answers -554 (load again); any other error answers 0 (the table may be damaged).
    int SolveDbErrs(int error);

    // Repairs the current table (ctx.tableName) and reloads loadFile into it with IGNORE: -554
    // when both worked (load again), -555 when not (the connection is closed), 3 when no
    // statement could be built.
    int TbBrokenSolve(const char* loadFile);

    // The answer of a REPAIR TABLE: the message text of its "status" row (the server sends
    // "info", "warning" and "error" rows before it), or of its last row when it has none.
    // 0 for a text beginning with "OK" or "Number of rows changed from 0 to"; else 2 on the first
    // pass (try USE_FRM) and 1 on the second (give up); -3 without an answer.
    int CheckRepairResult(MYSQL_RES* result, bool secondPass);

    // After a repair: are the table's files there? A missing .frm is restored from its backup.
    // 0 (complete, mended, or no files at all: the table is absent and the next load creates
    // it), -553 (files missing beyond repair), 3.
    int CheckTable(const char* database, const char* table);
    // The periodic check: the same walk, reporting only (a missing .frm is need recover).
    int CheckTableCompletion(const char* database, const char* table);
    // The 93 partition data (index) files of an action table: 0 all there, -553 one missing, 3.
    int CheckAFileMyd(const char* table, const char* database);
    int CheckAFileMyi(const char* table, const char* database);
    // True when any file of the table is in the data directory (.frm, .MYD, .MYI, .par or a
    // partition file).
    bool HasTableFiles(const char* database, const char* table);
    // Removes every file of a table the server no longer knows (after a DROP TABLE, which leaves
    // the data files of a partitioned table whose .frm file was lost). 0, or 3 when one could not
    // be removed (logged).
    int RemoveTableFiles(const char* database, const char* table);

    // Copies the table's .frm file to its backup (kFrmBackup: replacing an older copy, so the
    // backup always matches the table as the loader last created or changed it) or back
    // (kFrmRestore: over the live file, given the database directory's owner and mode 0660 so
    // the server can read it). 0 or 3.
    int SolveFrmPo(const char* database, const char* table, int direction);

private:
    int CheckPartitionFiles(const char* table, const char* database, const char* extension);
    LoadContext& m_ctx;
};
