#include "Common/Archive/Standalone/ArchiveExtraction.h"

#include "WindowsStandIn/Files.h"
#include "WindowsStandIn/Processes.h"
#include "ZipArchive/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <istream>
#include <vector>

namespace Korvel::DisplayCalibration::Common::Archive {

namespace {

constexpr std::size_t kChunkSize = 1 << 20;

std::string TooLarge(const std::string& name)
{
    return "Archive entry exceeds the size limit of " + std::to_string(MaximumEntrySize) + " bytes: " + name;
}

std::string TooLargeInAll()
{
    return "Archive entries exceed the size limit of " + std::to_string(MaximumExtractedSize) + " bytes in all";
}

// The platform's form of a UTF-8 path or name.
std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
    wide.resize(std::size_t(std::max(length, 0)));
    return wide;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size)
{
    DWORD written = 0;
    return WriteFile(file, data, DWORD(size), &written, nullptr) != FALSE;
}

// A read-only stream over a file read at offsets: seeking within what was read last reads nothing
// again (the archive reader seeks before every header and every block of entry data, which a
// std::ifstream turns into a system call each).
class FileReadBuffer : public std::streambuf {
public:
    explicit FileReadBuffer(HANDLE file) : file(file), buffer(new char[kCapacity]) { setg(nullptr, nullptr, nullptr); }
    ~FileReadBuffer() override { CloseHandle(file); }
    FileReadBuffer(const FileReadBuffer&) = delete;
    FileReadBuffer& operator=(const FileReadBuffer&) = delete;

    // The error code of the first read that failed (to the stream, the end of the file or a failed
    // seek); 0 while none did.
    DWORD Failure() const { return failure; }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        start = Position();
        OVERLAPPED at;
        at.Offset = DWORD(std::uint64_t(start));
        at.OffsetHigh = DWORD(std::uint64_t(start) >> 32);
        DWORD count = 0;
        const bool read = ReadFile(file, buffer.get(), DWORD(kCapacity), &count, &at) != FALSE;
        if (!read || count == 0) {
            if (!read) {
                Failed();
            }
            setg(buffer.get(), buffer.get(), buffer.get());
            return traits_type::eof();
        }
        setg(buffer.get(), buffer.get(), buffer.get() + count);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in)) {
            return pos_type(off_type(-1));
        }
        off_type target = offset;
        if (direction == std::ios_base::cur) {
            target += Position();
        } else if (direction == std::ios_base::end) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(file, &size)) {
                Failed();
                return pos_type(off_type(-1));
            }
            target += size.QuadPart;
        }
        if (target < 0) {
            return pos_type(off_type(-1));
        }
        if (eback() != nullptr && target >= start && target <= start + (egptr() - eback())) {
            setg(eback(), eback() + (target - start), egptr());
        } else {
            start = target;
            setg(buffer.get(), buffer.get(), buffer.get());
        }
        return pos_type(target);
    }

    pos_type seekpos(pos_type target, std::ios_base::openmode which) override
    {
        return seekoff(off_type(target), std::ios_base::beg, which);
    }

private:
    static constexpr std::size_t kCapacity = 1 << 16;

    off_type Position() const { return eback() == nullptr ? start : start + (gptr() - eback()); }

    void Failed()
    {
        if (failure == 0) {
            failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : DWORD(ERROR_GEN_FAILURE);
        }
    }

    HANDLE file;
    std::unique_ptr<char[]> buffer;
    off_type start = 0;  // file position of the buffer's first byte
    DWORD failure = 0;
};

class FileReadStream : public std::istream {
public:
    explicit FileReadStream(HANDLE file) : std::istream(nullptr), buffer(file) { rdbuf(&buffer); }

    DWORD Failure() const { return buffer.Failure(); }

private:
    FileReadBuffer buffer;
};

// Puts the whole file `temporary` in the place of `name` in one step (never a moment without a file of
// that name when there was one). An existing file is replaced by ReplaceFileW, which exchanges the two
// and deletes the old one: moving over it would make ext4 write the new file out at once (its
// replace-by-rename heuristic), a wait per entry when the old file was written a moment ago.
bool Replace(const std::wstring& temporary, const std::wstring& name)
{
    if (MoveFileExW(temporary.c_str(), name.c_str(), 0)) {
        return true;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS &&
           ReplaceFileW(name.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr);
}

}  // namespace

EntryExtractor::EntryExtractor(std::string destination) : destination(std::move(destination)) {}

EntryExtractor::~EntryExtractor() = default;

void EntryExtractor::OpenDestination(const std::string& failure)
{
    if (!folder.empty()) {
        return;
    }
    const std::wstring path = Wide(destination);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw ExtractionError(failure);
    }
    folder = path + L"/";
}

std::wstring EntryExtractor::CreateTemporary(HANDLE& file)
{
    static std::atomic<unsigned> counter{0};
    static const std::wstring process = std::to_wstring(GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring path = folder + L".extract-" + process + L"-" + std::to_wstring(counter++) + L".partial";
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return path;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    file = INVALID_HANDLE_VALUE;
    return {};
}

void EntryExtractor::Extract(ZipArchiveEntry& entry)
{
    const std::string& name = entry.GetName();
    const std::string failure = "Failed to extract file: " + name;
    // Only a plain name in the folder itself: no separator, no NUL, neither "." nor "..".
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        throw ExtractionError(failure);
    }
    const std::uint64_t declared = entry.GetSize();
    if (declared > MaximumEntrySize) {
        throw ExtractionError(TooLarge(name));
    }
    if (extracted + declared > MaximumExtractedSize) {
        throw ExtractionError(TooLargeInAll());
    }
    OpenDestination(failure);
    // The entry's streams are closed and the temporary file removed on every way out, unless it was
    // put in place.
    struct Cleanup {
        ZipArchiveEntry& entry;
        HANDLE file = INVALID_HANDLE_VALUE;
        std::wstring temporary;
        ~Cleanup()
        {
            entry.CloseDecompressionStream();
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
            if (!temporary.empty()) {
                DeleteFileW(temporary.c_str());
            }
        }
    } cleanup{entry, INVALID_HANDLE_VALUE, {}};
    std::istream* data = entry.GetDecompressionStream();
    if (!data) {
        throw ExtractionError(failure);
    }
    cleanup.temporary = CreateTemporary(cleanup.file);
    if (cleanup.temporary.empty()) {
        throw ExtractionError(failure);
    }
    if (!buffer) {
        // Left uninitialised: only the pages a small entry touches are ever mapped.
        buffer.reset(new char[kChunkSize]);
    }

    // At most one byte more than declared is read: more data than declared is an error, found
    // without decompressing the rest.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t produced = 0;
    for (;;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, declared - produced + 1));
        data->read(buffer.get(), static_cast<std::streamsize>(wanted));
        const auto count = static_cast<std::size_t>(std::max<std::streamsize>(data->gcount(), 0));
        produced += count;
        if (produced > declared) {
            throw ExtractionError(failure);
        }
        crc = static_cast<std::uint32_t>(
            crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(count)));
        if (!WriteAll(cleanup.file, buffer.get(), count)) {
            throw ExtractionError(failure);
        }
        if (count < wanted) {
            break;
        }
    }
    CloseHandle(cleanup.file);
    cleanup.file = INVALID_HANDLE_VALUE;
    if (produced != declared || crc != entry.GetCrc32() || !Replace(cleanup.temporary, folder + Wide(name))) {
        throw ExtractionError(failure);
    }
    cleanup.temporary.clear();
    extracted += produced;
}

void ExtractArchive(const std::string& archivePath, const std::string& destination,
                    const std::function<bool(const ZipArchiveEntry&)>& wanted)
{
    HANDLE file = CreateFileW(Wide(archivePath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw ExtractionError("Archive does not exist: " + archivePath);
        }
        throw ArchiveReadError(error, ZipFile::CannotOpenText);
    }
    auto* stream = new FileReadStream(file);
    const auto archive = ZipArchive::Create(stream, true);
    // The library takes a failed read for the end of the stream: a failure is found here, never taken
    // for an archive without an end record or with fewer entries.
    const auto throwIfReadFailed = [&] {
        if (stream->Failure() != 0) {
            throw ArchiveReadError(stream->Failure(), "Failed to read the archive: " + archivePath);
        }
    };
    throwIfReadFailed();
    // The library reads anything as an archive, without entries when it is none.
    if (!archive->HasEndRecord()) {
        throw ExtractionError("Not a ZIP archive: " + archivePath);
    }
    std::vector<ZipArchiveEntry::Ptr> chosen;
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < archive->GetEntriesCount(); ++index) {
        auto entry = archive->GetEntry(index);
        // Directory entries carry no data; every file lands directly in the destination.
        if (entry->IsDirectory() || (wanted && !wanted(*entry))) {
            continue;
        }
        if (entry->GetSize() > MaximumEntrySize) {
            throw ExtractionError(TooLarge(entry->GetName()));
        }
        total += entry->GetSize();
        chosen.push_back(std::move(entry));
    }
    if (total > MaximumExtractedSize) {
        throw ExtractionError(TooLargeInAll());
    }
    EntryExtractor extractor(destination);
    for (const auto& entry : chosen) {
        try {
            extractor.Extract(*entry);
        } catch (...) {
            throwIfReadFailed();
            throw;
        }
    }
}

}  // namespace Korvel::DisplayCalibration::Common::Archive
