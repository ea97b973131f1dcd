/*
 * Generates a synthetic log store, laid out account by device by day by log type, then files,
 * blocks and records. Generator::run checks the options, maps each device id to its header word,
 * picks the damaged block numbers, opens the manifest, and then writes every file through
 * DataFileWriter. Each damage entry is keyed by a running block number. writeType advances that
 * number in the same nested order that chooseDamage multiplies out, so the two must stay in step.
 * One Rng seeded from options.seed feeds damage choice, compression choice and record making in a
 * fixed order. Append mode resumes record numbering by counting the existing files with
 * countRecords.
 */
#include "tools/logstore_writer/store_generator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <set>
#include <vector>

#include "common/logstore/crc.h"
#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "common/platform/file.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/manifest.h"
#include "tools/logstore_writer/record_factory.h"
#include "tools/logstore_writer/rng.h"

namespace lsw {

namespace {

class Generator {
public:
    // Keeps references to the caller's options, summary and error string, so those objects must
    // outlive the Generator.
    Generator(const StoreOptions& options, StoreSummary& summary, std::string& error)
        : m_opt(options), m_summary(summary), m_error(error), m_rng(options.seed)
    {
    }

    bool run()
    {
        if (m_opt.base.empty())
            return fail("no base directory given");
        // Stops at the first type character that has no log type index.
        for (char t : m_opt.types)
            if (logstore::logTypeIndex(t) < 0)
                return fail(std::string("unknown log type '") + t + "'");
        if (m_opt.compressedFraction < 0 || m_opt.compressedFraction > 1)
            return fail("the compressed share must lie between 0 and 1");
        if (m_opt.foreignShare < 0 || m_opt.foreignShare > 1)
            return fail("the share of records without a layout must lie between 0 and 1");
        // Device words come first so a clash is reported before any random draw, and the manifest
        // is opened only once all checks have passed. chooseDamage makes the first draws from the
        // shared Rng.
        if (!chooseDeviceWords() || !chooseDamage() || !openManifest())
            return false;
        bool ok = writeAll();
        // The manifest is closed even when writing failed, but a close error is recorded only if
        // writing succeeded, so the first error message is kept.
        if (m_manifest && fclose(m_manifest) != 0 && ok)
            ok = fail("cannot close the manifest: " + std::string(std::strerror(errno)));
        m_manifest = nullptr;
        return ok;
    }

private:
    // Returns false so that callers can write "return fail(...)" in one step.
    bool fail(const std::string& message)
    {
        m_error = message;
        return false;
    }

    // Two different ids mapping to one word are refused, while the same id listed twice is
    // allowed. For example, "7" and "07" both give the word 7 and fail.
    bool chooseDeviceWords()
    {
        std::map<uint32_t, std::string> owners;
        for (const auto& device : m_opt.deviceIds) {
            uint32_t word = deviceWordOf(device);
            auto [it, fresh] = owners.emplace(word, device);
            if (!fresh && it->second != device)
                return fail("devices " + it->second + " and " + device + " would share the second header word " +
                            std::to_string(word));
            m_deviceWords[device] = word;
        }
        return true;
    }

    bool chooseDamage()
    {
        // The cast on the first factor makes the whole product 64-bit. This is the number of whole
        // blocks writeAll will write, so an empty list gives 0 and then any damage request fails.
        uint64_t total = uint64_t(m_opt.accounts.size()) * m_opt.deviceIds.size() * m_opt.days.size() *
                         m_opt.types.size() * m_opt.filesPerType * m_opt.blocksPerFile;
        const std::pair<uint32_t, BlockDamage> wanted[] = {{m_opt.badCrcBlocks, BlockDamage::BadRecordCrc},
                                                           {m_opt.badHeaderBlocks, BlockDamage::BadBlockHeader},
                                                           {m_opt.pastEndBlocks, BlockDamage::PayloadPastEnd},
                                                           {m_opt.rawSizeBlocks, BlockDamage::RawSizeMismatch}};
        uint64_t count = 0;
        for (const auto& w : wanted)
            count += w.first;
        // This check leaves enough free block numbers for the rejection loop below to end. Asking
        // for exactly total blocks fills every slot, and the last draws may take many tries.
        if (count > total)
            return fail("asked to damage " + std::to_string(count) + " blocks, but the store has only " +
                        std::to_string(total));
        // Kinds are handed out in the fixed order of wanted. Because taken numbers are redrawn,
        // each block carries at most one kind of damage.
        for (const auto& w : wanted)
            for (uint32_t i = 0; i < w.first; ++i) {
                uint64_t block;
                do
                    block = m_rng.next() % total;
                while (m_damage.count(block));
                m_damage[block] = w.second;
            }
        return true;
    }

    bool openManifest()
    {
        if (m_opt.manifestPath.empty())
            return true;
        // The existence test must come before the open, since mode "a" creates the file. The
        // header line goes into a new file and into any file opened with "w".
        bool existed = platform::fileExists(m_opt.manifestPath);
        m_manifest = platform::openFile(m_opt.manifestPath.c_str(), m_opt.append ? "a" : "w");
        if (!m_manifest)
            return fail("cannot open manifest " + m_opt.manifestPath + ": " + std::strerror(errno));
        if (!(m_opt.append && existed))
            fprintf(m_manifest, "%s\n", manifestHeader().c_str());
        return true;
    }

    // This nesting order must match the product in chooseDamage, because m_blockCounter numbers
    // blocks in this order. m_deviceWord is set per device for makeRecord.
    bool writeAll()
    {
        for (const auto& account : m_opt.accounts)
            for (const auto& device : m_opt.deviceIds)
                for (int day : m_opt.days) {
                    std::string dayDir = logstore::dayDirectory(m_opt.base, account, device, day);
                    m_deviceWord = m_deviceWords[device];
                    for (char type : m_opt.types)
                        if (!writeType(dayDir, type))
                            return false;
                }
        return true;
    }

    // The number of the first file to write and whether it exists already (append mode).
    uint32_t firstFile(const std::string& dayDir, char type, bool& exists)
    {
        exists = false;
        if (!m_opt.append)
            return 0;
        // Probes 0, 1, 2 and so on until a number is missing, so a gap ends the scan. With 0.dat
        // and 1.dat present, n becomes 2, exists is set, and 1 is returned.
        uint32_t n = 0;
        while (platform::fileExists(logstore::dataFilePath(dayDir, type, n)))
            ++n;
        exists = n > 0;
        return n > 0 ? n - 1 : 0;
    }

    bool writeType(const std::string& dayDir, char type)
    {
        bool exists = false;
        uint32_t first = firstFile(dayDir, type, exists);
        // Records of this device, day and type so far: numbers go on from there.
        uint32_t number = 0;
        uint32_t inLastFile = 0;
        // Sums the records of files 0 to first, leaving inLastFile at the count of the last file.
        // If 0.dat holds 20 records and 1.dat holds 5, number starts at 25 and new records in
        // 1.dat get indexes from 5.
        if (exists) {
            for (uint32_t n = 0; n <= first; ++n) {
                inLastFile = countRecords(logstore::dataFilePath(dayDir, type, n));
                number += inLastFile;
            }
        }
        for (uint32_t f = 0; f < m_opt.filesPerType; ++f) {
            uint32_t fileId = first + f;
            DataFileWriter file(logstore::dataFilePath(dayDir, type, fileId));
            uint32_t recordIndex = 0;
            // The existing last file is appended to without create and is not counted in
            // summary.files.
            if (f == 0 && exists) {
                recordIndex = inLastFile;
            } else {
                if (!file.create(m_opt.tag))
                    return fail(file.error());
                ++m_summary.files;
            }
            for (uint32_t b = 0; b < m_opt.blocksPerFile; ++b) {
                // The counter grows once per whole block across the whole run, matching the
                // numbers drawn in chooseDamage.
                auto it = m_damage.find(m_blockCounter++);
                BlockDamage damage = it == m_damage.end() ? BlockDamage::None : it->second;
                if (!writeBlock(file, fileId, type, damage, false, recordIndex, number))
                    return false;
            }
            // The half-written block comes in addition to blocksPerFile, only in the type's last
            // file. It is never damaged and does not advance m_blockCounter.
            if (m_opt.halfWrittenLastBlock && f + 1 == m_opt.filesPerType &&
                !writeBlock(file, fileId, type, BlockDamage::None, true, recordIndex, number))
                return false;
        }
        return true;
    }

    bool writeBlock(DataFileWriter& file, uint32_t fileId, char type, BlockDamage damage, bool partial,
                    uint32_t& recordIndex, uint32_t& number)
    {
        BlockSpec spec;
        spec.blockType = uint32_t(logstore::logTypeIndex(type));
        spec.compressed = m_rng.chance(m_opt.compressedFraction);
        spec.damage = damage;
        std::vector<RecordFacts> facts;
        size_t bodySize = 0;
        // Stops early when the next framed record would push the body past kMaxBlockSize. That
        // record is dropped after makeRecord has already drawn from the Rng. Numbers passed are
        // number + 1, so they count from 1.
        for (uint32_t r = 0; r < m_opt.recordsPerBlock; ++r) {
            GeneratedRecord g = makeRecord(type, number + 1, m_rng, RecordMix{m_opt.foreignShare, m_deviceWord});
            size_t framed = logstore::kRecordHeaderSize + g.record.payload.size();
            if (bodySize + framed > logstore::kMaxBlockSize)
                break;
            bodySize += framed;
            ++number;
            spec.records.push_back(std::move(g.record));
            facts.push_back(g.facts);
        }
        // Picks which record the manifest marks as badcrc.
        if (damage == BlockDamage::BadRecordCrc)
            spec.damagedRecord = m_rng.below(uint32_t(spec.records.size()));
        // A block with no records has no payload to run past its end, so it becomes a bad-header
        // block. The summary and manifest then report the new kind.
        if (damage == BlockDamage::PayloadPastEnd && spec.records.empty())
            spec.damage = BlockDamage::BadBlockHeader;

        // The file size before appending is where this block's header starts, which is the offset
        // written to the manifest.
        uint64_t offset = file.size();
        bool ok;
        if (partial) {
            std::string block;
            if (!encodeBlock(spec, block, m_error))
                return false;
            // The whole block is encoded only to learn its body size, and then the header plus
            // half the body is written. For example, a 1000-byte body gives the header plus 500
            // bytes.
            size_t body = block.size() - logstore::kBlockHeaderSize;
            ok = file.appendPartialBlock(spec, logstore::kBlockHeaderSize + body / 2);
            ++m_summary.partialBlocks;
        } else {
            ok = file.appendBlock(spec);
            ++m_summary.blocks;
            if (spec.damage != BlockDamage::None)
                ++m_summary.damagedBlocks;
        }
        if (!ok)
            return fail(file.error());
        // Records of partial blocks count too, and their numbers have already advanced.
        m_summary.records += spec.records.size();

        if (m_manifest) {
            const char* blockState = partial ? "partial" : damageName(spec.damage);
            for (size_t i = 0; i < spec.records.size(); ++i) {
                const char* recordState = "ok";
                if (spec.damage == BlockDamage::BadRecordCrc && i == spec.damagedRecord)
                    recordState = "badcrc";
                // In a past-end block only the last record is marked pastend.
                if (spec.damage == BlockDamage::PayloadPastEnd && i + 1 == spec.records.size())
                    recordState = "pastend";
                ManifestRow row;
                row.path = file.path();
                row.fileid = fileId;
                row.blockOffset = offset;
                row.record = recordIndex + uint32_t(i);
                row.type = spec.records[i].type;
                row.length = uint32_t(spec.records[i].payload.size());
                row.blockState = blockState;
                row.recordState = recordState;
                row.facts = facts[i];
                fprintf(m_manifest, "%s\n", formatManifestRow(row).c_str());
            }
        }
        // Moves the index on so the next block in this file continues from where this one ended.
        recordIndex += uint32_t(spec.records.size());
        return true;
    }

    const StoreOptions& m_opt;
    StoreSummary& m_summary;
    std::string& m_error;
    Rng m_rng;
    // Maps each global block number, in writeAll order, to its damage kind; a block not listed is
    // written undamaged.
    std::map<uint64_t, BlockDamage> m_damage;
    std::map<std::string, uint32_t> m_deviceWords;
    uint32_t m_deviceWord = 0;  // of the device being written
    // The global number of the next whole block, compared against the keys of m_damage.
    uint64_t m_blockCounter = 0;
    FILE* m_manifest = nullptr;
};

}  // namespace

uint32_t deviceWordOf(const std::string& deviceId)
{
    // The 10-digit limit keeps stoull well within range. A 10-digit value above UINT32_MAX, such
    // as "4294967296", still falls through to the CRC.
    bool number = !deviceId.empty() && deviceId.size() <= 10 &&
                  deviceId.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        unsigned long long value = std::stoull(deviceId);
        if (value <= UINT32_MAX)
            return uint32_t(value);
    }
    return sharedCrc().compute(deviceId.data(), deviceId.size());
}

// Stops at the first block that does not read as Ok, so records in or after a damaged or partial
// block are not counted. A file shorter than the file header, or one whose header is rejected,
// counts 0.
uint32_t countRecords(const std::string& dataFilePath)
{
    FILE* file = platform::openFile(dataFilePath, "rb");
    if (!file)
        return 0;
    uint64_t size = 0;
    uint32_t count = 0;
    if (platform::openFileSize(file, size) && size >= logstore::kFileHeaderSize && getFileHeader(file, nullptr) == 0) {
        std::vector<unsigned char> compressed(logstore::kMaxBlockSize), raw(logstore::kMaxBlockSize);
        BlockBuffers buffers{compressed.data(), raw.data(), logstore::kMaxBlockSize};
        for (;;) {
            BlockRead block = readBlockNoWait(file, size, buffers);
            if (block.status != BlockReadStatus::Ok)
                break;
            RecordFrame frame;
            // Counts frames until frameAt reports anything but Ok for this block's inflated body.
            for (uint32_t pos = 0; frameAt(raw.data(), block.rawLength, pos, frame) == FrameStatus::Ok;
                 pos = frame.next)
                ++count;
        }
    }
    fclose(file);
    return count;
}

bool generateStore(const StoreOptions& options, StoreSummary& summary, std::string& error)
{
    // The summary is reset so it holds only this run's counts; on failure it keeps whatever had
    // been counted so far.
    summary = StoreSummary{};
    return Generator(options, summary, error).run();
}

}  // namespace lsw
