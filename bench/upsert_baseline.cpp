// bench_upsert_baseline: the floor the summary builder is measured against. It sends, for the
// records listed in an lsgen manifest, the same per-record upsert statements the builder sends
// (one request per statement) into memory tables created from the same definition file, one set
// of memory tables per data file, and reports how many records and statements per second that
// reaches. Reading, decompressing and converting the data files are left out on purpose.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compared with a record's serv value both in sendRecord and in memoryRows, so the two stay in
// step. A U row also needs a nonzero index1.
constexpr uint32_t kUrlServiceCrc = 0xC3993951;    // action records of this service also feed U
constexpr uint32_t kIgnoredOnlineCrc = 0xCB7741C5;  // online-time records of this service are left out

// Printed to stdout on --help, and appended to every option error on stderr.
const char* const kUsage =
    "usage: bench_upsert_baseline --manifest FILE --xml gwlog.xml --port N --password PW\n"
    "                             [--host H] [--user U] [--database DB]\n"
    "Sends the per-record upserts for every A, F and T record of the manifest, one request per\n"
    "statement, and prints: records N upserts N statements N seconds S records_per_second R\n"
    "statements_per_second R memory_rows N cpu_seconds S (statements include creating and dropping\n"
    "the memory tables; memory_rows: the rows the memory tables end with, records sharing a key\n"
    "counted once; cpu_seconds: this program's own while it sent the statements).\n"
    "The database (default bench_baseline) must exist.\n";

// One entry per distinct data file path in the manifest, filled by describeFile. Day, fileid,
// devid and kind together make the names of that file's memory tables.
struct DataFile {
    int day = 0;
    uint32_t fileid = 0;
    std::string devid;
    char kind = 0;  // A, F or T
};

// One manifest record of a file of kind A, F or T. Its numbers come from manifest columns 10 to
// 24, and a "-" column reads as 0.
struct Row {
    uint32_t file = 0;  // index into the data file list
    uint32_t user = 0, group = 0, host = 0, serv = 0, app = 0;
    uint32_t privateType = 0, index1 = 0, index3 = 0, index4 = 0, lineNo = 0, seconds = 0;
    int32_t result = 0;
    uint64_t up = 0, down = 0;
    int slot = 0;
};

// Defaults for the optional settings. parseOptions rejects a run without manifest, xml or a
// nonzero port.
struct Options {
    std::string manifest, xml, host = "127.0.0.1", user = "root", password, database = "bench_baseline";
    unsigned port = 0;
};

// strtoull stops at the first non-digit and gives 0 for text with no leading digits, so "12ab"
// reads as 12. Most callers narrow the result to uint32_t, which keeps only the low 32 bits.
uint64_t number(const std::string& text)
{
    return text == "-" ? 0 : strtoull(text.c_str(), nullptr, 10);
}

// Reads the hours, skips one or more colons and reads the minutes; anything after them is ignored.
// The result is the five-minute slot of the day. Example: "13:47:09" gives (13*60+47)/5 = 827/5 =
// 165. A field that does not parse, such as "-", leaves both values 0 and gives slot 0.
int slotOf(const std::string& time)
{
    int hours = 0, minutes = 0;
    sscanf(time.c_str(), "%d%*[:]%d", &hours, &minutes);
    return int((static_cast<long long>(hours) * 60 + minutes) / 5);
}

// <...>/devid_<id>/<yyyymmdd>/<kind>/<n/100>/<n>.dat
bool describeFile(const std::string& path, uint32_t fileid, DataFile& file)
{
    // Splits on '/' and then indexes from the end. The last part is the file, the one before it
    // the n/100 directory, and neither is checked. The three before those must be the devid_,
    // eight-character day and one-letter kind directories.
    std::vector<std::string> parts;
    std::stringstream stream(path);
    for (std::string part; std::getline(stream, part, '/');)
        parts.push_back(part);
    if (parts.size() < 5)
        return false;
    const std::string& devDir = parts[parts.size() - 5];
    const std::string& dayDir = parts[parts.size() - 4];
    const std::string& kindDir = parts[parts.size() - 3];
    // compare against a name shorter than six characters compares unequal, so such a name is
    // refused without reading past its end.
    if (devDir.compare(0, 6, "devid_") != 0 || dayDir.size() != 8 || kindDir.size() != 1)
        return false;
    // With a device directory "devid_ab", devid becomes "ab".
    file.devid = devDir.substr(6);
    file.day = atoi(dayDir.c_str());
    file.kind = kindDir[0];
    file.fileid = fileid;
    return true;
}

// Skips the first line as a header. Every other line must split into exactly 25 tab-separated
// fields, or the whole read fails and nothing is sent.
bool readManifest(const std::string& path, std::vector<DataFile>& files, std::vector<Row>& rows)
{
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "bench_upsert_baseline: cannot open manifest %s\n", path.c_str());
        return false;
    }
    // Maps path text to its index in files. A path is described once, at its first "ok" line, so
    // files holds only paths with at least one ok record. Paths of other kinds are added too, but
    // their rows are dropped.
    std::map<std::string, uint32_t> fileIndex;
    std::string line;
    std::getline(in, line);  // header
    for (size_t lineNo = 2; std::getline(in, line); ++lineNo) {
        std::vector<std::string> f;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');)
            f.push_back(field);
        if (f.size() != 25) {
            fprintf(stderr, "bench_upsert_baseline: %s line %zu has %zu fields, not 25\n", path.c_str(), lineNo,
                    f.size());
            return false;
        }
        if (f[7] != "ok")
            continue;  // the builder never sees a record that fails its check
        auto known = fileIndex.find(f[0]);
        if (known == fileIndex.end()) {
            DataFile file;
            if (!describeFile(f[0], uint32_t(number(f[1])), file)) {
                fprintf(stderr, "bench_upsert_baseline: %s line %zu: not a data file path: %s\n", path.c_str(),
                        lineNo, f[0].c_str());
                return false;
            }
            known = fileIndex.emplace(f[0], uint32_t(files.size())).first;
            files.push_back(file);
        }
        // The kind filter runs after the file is registered, so data files of other kinds still
        // take an index.
        char kind = files[known->second].kind;
        if (kind != 'A' && kind != 'F' && kind != 'T')
            continue;
        Row r;
        r.file = known->second;
        r.user = uint32_t(number(f[10]));
        r.group = uint32_t(number(f[11]));
        r.host = uint32_t(number(f[12]));
        r.serv = uint32_t(number(f[13]));
        r.app = uint32_t(number(f[14]));
        r.privateType = uint32_t(number(f[15]));
        // sendRecord counts only results 3, 2 and 4. Any other value, including "-", still sends
        // an insert with zero counts.
        r.result = f[16] == "-" ? 0 : atoi(f[16].c_str());
        r.slot = slotOf(f[17]);
        r.index1 = uint32_t(number(f[18]));
        r.index3 = uint32_t(number(f[19]));
        r.index4 = uint32_t(number(f[20]));
        r.lineNo = uint32_t(number(f[21]));
        r.up = number(f[22]);
        r.down = number(f[23]);
        r.seconds = uint32_t(number(f[24]));
        rows.push_back(r);
    }
    // One set of memory tables per data file, as the builder has: keep each file's rows together.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.file < b.file; });
    return true;
}

// The create statement templates of the memory tables, by kind letter.
bool readMemDefinitions(const std::string& path, std::map<char, std::string>& creates)
{
    // Reads /root/Mem/MidCnt, then Name and Create of MidTab1 up to MidTab<count>. A missing Name
    // or Create stops the loop and fails. Names longer than one character are skipped, and a later
    // table of the same letter replaces an earlier one.
    xmlDocPtr doc = xmlParseFile(path.c_str());
    if (!doc) {
        fprintf(stderr, "bench_upsert_baseline: cannot parse %s\n", path.c_str());
        return false;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // Gives the text of the first node the expression selects. It returns false and leaves out
    // unchanged when nothing matches.
    auto text = [&](const std::string& xpath, std::string& out) {
        xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
        bool ok = found && found->nodesetval && found->nodesetval->nodeNr > 0;
        if (ok) {
            xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
            out = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
        }
        xmlXPathFreeObject(found);
        return ok;
    };
    std::string count;
    bool ok = text("/root/Mem/MidCnt", count);
    // atoi gives 0 for a non-numeric count. Then no table is read and the kind check below fails.
    for (int i = 1; ok && i <= atoi(count.c_str()); ++i) {
        std::string name, create;
        ok = text("/root/Mem/MidTab" + std::to_string(i) + "/Name", name) &&
             text("/root/Mem/MidTab" + std::to_string(i) + "/Create", create);
        if (ok && name.size() == 1)
            creates[name[0]] = create;
    }
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    // Runs only while ok holds, so only the first missing kind is named, followed by the general
    // message.
    for (char kind : {'A', 'U', 'F', 'T'})
        if (ok && !creates.count(kind)) {
            fprintf(stderr, "bench_upsert_baseline: %s defines no memory table of kind %c\n", path.c_str(), kind);
            ok = false;
        }
    if (!ok)
        fprintf(stderr, "bench_upsert_baseline: %s lacks the memory table definitions\n", path.c_str());
    return ok;
}

// Wraps one connection and counts statements as upserts or others. A statement is counted before
// it runs, so a failed one is counted as well. Any result set is stored and freed, so the
// connection is ready for the next query.
class Session {
public:
    explicit Session(MYSQL* handle) : m_handle(handle) {}

    bool run(const char* statement, bool upsert = true)
    {
        ++(upsert ? m_upserts : m_others);
        if (mysql_real_query(m_handle, statement, strlen(statement)) != 0) {
            fprintf(stderr, "bench_upsert_baseline: %s failed: %s\n", statement, mysql_error(m_handle));
            return false;
        }
        if (MYSQL_RES* result = mysql_store_result(m_handle))
            mysql_free_result(result);
        return true;
    }

    uint64_t upserts() const { return m_upserts; }
    uint64_t statements() const { return m_upserts + m_others; }

private:
    MYSQL* m_handle;
    uint64_t m_upserts = 0;
    uint64_t m_others = 0;  // memory tables created and dropped
};

// Day is zero-padded to eight digits and fileid to at least three. Example: day 1, fileid 7, devid
// "x", kind 'A' gives "Mem_00000001_007_x_A". snprintf cuts a name at 127 characters.
std::string memTableName(const DataFile& file, char kind)
{
    char name[128];
    snprintf(name, sizeof name, "Mem_%08d_%03d_%s_%c", file.day, int(file.fileid), file.devid.c_str(), kind);
    return name;
}

// Only the first "%s" is replaced. A template without one is returned as it is.
std::string fillName(const std::string& createTemplate, const std::string& name)
{
    std::string out = createTemplate;
    size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, name);
    return out;
}

// The rows the memory tables of the records end with: one per file, kind and key (the memory
// table's grouping columns and slot).
uint64_t memoryRows(const std::vector<DataFile>& files, const std::vector<Row>& rows)
{
    // Collects distinct keys. Each key starts with the file index and the identity columns, then
    // the kind letter, then that kind's own columns, so the A and U rows of one record never
    // coincide. The slot passes through int64_t so a negative slot keeps its own value.
    std::set<std::vector<uint64_t>> keys;
    for (const Row& r : rows) {
        const char kind = files[r.file].kind;
        const std::vector<uint64_t> identity = {r.file, r.group, r.user, r.host, r.serv, r.app, uint64_t(int64_t(r.slot))};
        auto add = [&](char k, std::vector<uint64_t> extra) {
            std::vector<uint64_t> key = identity;
            key.push_back(uint64_t(k));
            key.insert(key.end(), extra.begin(), extra.end());
            keys.insert(std::move(key));
        };
        // Example: two A records of one file with equal identity, privateType, index3, index4 and
        // slot count as one row. If serv is kUrlServiceCrc and index1 is nonzero, each also adds
        // one U key.
        if (kind == 'A') {
            add('A', {r.privateType, r.index3, r.index4});
            if (r.serv == kUrlServiceCrc && r.index1 != 0)
                add('U', {r.index1, r.index3});
        } else if (kind == 'F') {
            add('F', {r.lineNo});
        } else if (kind == 'T' && r.serv != kIgnoredOnlineCrc) {
            add('T', {});
        }
    }
    return keys.size();
}

// The statements of one record, as the builder formats them.
bool sendRecord(Session& session, const DataFile& file, const Row& r)
{
    // Each statement is formatted with snprintf into this 1024-byte buffer.
    char statement[1024];
    switch (file.kind) {
    case 'A': {
        // Result 3 counts as recorded, 2 as rejected and 4 as virus. For example, result 2 gives
        // counts 0, 1, 0 in both the values and the update.
        unsigned recorded = r.result == 3, rejected = r.result == 2, virus = r.result == 4;
        snprintf(statement, sizeof statement,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,recordcount,rejectedcount,viruscount,index3,index4,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
                 memTableName(file, 'A').c_str(), r.group, r.user, r.host, r.serv, r.app, r.privateType, recorded,
                 rejected, virus, r.index3, r.index4, r.slot, file.day, recorded, rejected, virus);
        if (!session.run(statement))
            return false;
        // Only records of kUrlServiceCrc with a nonzero index1 send the second, U statement,
        // carrying the same three counts.
        if (r.serv != kUrlServiceCrc || r.index1 == 0)
            return true;
        snprintf(statement, sizeof statement,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3,recordcount,rejectedcount,viruscount,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
                 memTableName(file, 'U').c_str(), r.group, r.user, r.host, r.serv, r.app, r.index1, r.index3,
                 recorded, rejected, virus, r.slot, file.day, recorded, rejected, virus);
        return session.run(statement);
    }
    case 'F': {
        // Up, down and their total are both inserted and added on a duplicate key. Unlike A and U,
        // there is no lastday column.
        unsigned long long up = r.up, down = r.down, total = up + down;
        snprintf(statement, sizeof statement,
                 "insert into %s(group_crc, user_crc,host_ip,serv_crc,app_crc,line_no,up_stream_flux,down_stream_flux,total_stream_flux, time)values(%u,%u,%u,%u,%u,%u,%llu,%llu,%llu,%d)on duplicate key update up_stream_flux = up_stream_flux + %llu,down_stream_flux = down_stream_flux + %llu,total_stream_flux = total_stream_flux + %llu",
                 memTableName(file, 'F').c_str(), r.group, r.user, r.host, r.serv, r.app, r.lineNo, up, down, total,
                 r.slot, up, down, total);
        return session.run(statement);
    }
    case 'T':
        // These records send nothing, which matches the key count in memoryRows.
        if (r.serv == kIgnoredOnlineCrc)
            return true;
        snprintf(statement, sizeof statement,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)values(%u,%u,%u,%u,%u,%u,%u)on duplicate key update seconds=seconds+%u",
                 memTableName(file, 'T').c_str(), r.group, r.user, r.host, r.serv, r.app, r.seconds,
                 unsigned(r.slot), r.seconds);
        return session.run(statement);
    // readManifest keeps only A, F and T rows, so this branch sends nothing.
    default:
        return true;
    }
}

std::string kindsOf(char fileKind)
{
    // An A file owns two memory tables, A and U. Each other kind owns one table of its own letter.
    return fileKind == 'A' ? "AU" : std::string(1, fileKind);
}

// Creates from the kind's template, or drops with "if exists". Both count as other statements, not
// upserts. The first failure stops the loop.
bool tablesOfFile(Session& session, const std::map<char, std::string>& creates, const DataFile& file, bool create)
{
    for (char kind : kindsOf(file.kind)) {
        std::string name = memTableName(file, kind);
        std::string statement = create ? fillName(creates.at(kind), name) : "drop table if exists " + name;
        if (!session.run(statement.c_str(), false))
            return false;
    }
    return true;
}

// User plus system CPU time of this process, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every option takes the next argument as its value, and a repeated option keeps its last value.
// --help prints the usage and exits at once, even after other options. A non-numeric port parses
// as 0 and is rejected below.
bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            exit(0);
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "bench_upsert_baseline: %s needs a value\n\n%s", arg.c_str(), kUsage);
            return false;
        }
        std::string value = argv[++i];
        if (arg == "--manifest") o.manifest = value;
        else if (arg == "--xml") o.xml = value;
        else if (arg == "--host") o.host = value;
        else if (arg == "--port") o.port = unsigned(strtoul(value.c_str(), nullptr, 10));
        else if (arg == "--user") o.user = value;
        else if (arg == "--password") o.password = value;
        else if (arg == "--database") o.database = value;
        else {
            fprintf(stderr, "bench_upsert_baseline: unknown option %s\n\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    if (o.manifest.empty() || o.xml.empty() || o.port == 0) {
        fprintf(stderr, "bench_upsert_baseline: --manifest, --xml and --port are required\n\n%s", kUsage);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    std::map<char, std::string> creates;
    std::vector<DataFile> files;
    std::vector<Row> rows;
    // The manifest is read only after the definitions parse.
    if (!readMemDefinitions(options.xml, creates) || !readManifest(options.manifest, files, rows))
        return 1;

    MYSQL* handle = mysql_init(nullptr);
    if (!handle || !mysql_real_connect(handle, options.host.c_str(), options.user.c_str(), options.password.c_str(),
                                       options.database.c_str(), options.port, nullptr, 0)) {
        fprintf(stderr, "bench_upsert_baseline: cannot connect: %s\n", handle ? mysql_error(handle) : "no memory");
        return 1;
    }
    Session session(handle);
    bool ok = true;
    // Timing starts after reading and connecting, so only the statements are measured.
    const double cpuAtStart = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    // UINT32_MAX means no file's tables exist yet, so the first file drops nothing.
    uint32_t current = UINT32_MAX;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        // On each change of file, the previous file's tables are dropped before the new file's are
        // created. The && stops at the first failure.
        if (rows[i].file != current) {
            ok = (current == UINT32_MAX || tablesOfFile(session, creates, files[current], false)) &&
                 tablesOfFile(session, creates, files[rows[i].file], true);
            current = rows[i].file;
        }
        ok = ok && sendRecord(session, files[current], rows[i]);
    }
    // Drops the last file's tables. With no rows, current is still the sentinel and no statement
    // runs.
    if (ok && current != UINT32_MAX)
        ok = tablesOfFile(session, creates, files[current], false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mysql_close(handle);
    if (!ok)
        return 1;
    // Keeps the rates finite when the clock shows no elapsed time.
    if (seconds <= 0)
        seconds = 1e-9;
    // CPU time is taken after mysql_close, so the close is included. memoryRows runs later, inside
    // printf, so its work is counted in neither seconds nor cpu.
    const double cpu = cpuSeconds() - cpuAtStart;
    printf("records %zu upserts %llu statements %llu seconds %.3f records_per_second %.0f "
           "statements_per_second %.0f memory_rows %llu cpu_seconds %.2f\n",
           rows.size(), static_cast<unsigned long long>(session.upserts()),
           static_cast<unsigned long long>(session.statements()), seconds, rows.size() / seconds,
           session.statements() / seconds, static_cast<unsigned long long>(memoryRows(files, rows)), cpu);
    return 0;
}
