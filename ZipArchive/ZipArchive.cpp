/*
 * Reads, edits and writes ZIP archives held in standard streams. ZipArchive::Create finds the end
 * record by scanning backwards, checks that it points at a real central directory, and turns each
 * central header into a ZipArchiveEntry; entries share the archive's zipStream and streamSize
 * through a back pointer that the archive's destructor clears. An entry reads its local header
 * only when needed and gives out one stream chain at a time: a raw window, then optional
 * decryption, then optional decompression. WriteToStream writes every local header and its data
 * first, which records each entry's offset, then the central directory that needs those offsets,
 * then the end record. ZipFile builds on this by writing to a temporary file and renaming it over
 * the archive.
 */
#include "ZipArchive/ZipArchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Written as the "made by" version of every header created here; the value is used as it stands.
constexpr std::uint16_t kVersionMadeBy = 63;
constexpr std::uint16_t kVersionNeededDefault = 10;
constexpr std::uint16_t kVersionNeededDirectory = 20;
// Entries whose needed version is above this get no decompression stream.
constexpr std::uint16_t kHighestVersionSupported = 63;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
// Size of the buffer used for every stream copy: 1 << 20 bytes, that is 1 MiB.
constexpr std::size_t kCopyBufferSize = 1 << 20;
// Top byte of the end-record signature; because fields are little-endian, this is the last of the
// four signature bytes in the file, which is the byte memrchr looks for.
constexpr int kEndRecordLastByte = detail::EndOfCentralDirectoryBlock::kSignature >> 24;

// Little-endian 16-bit read: bytes 0x34 0x12 give 0x1234.
std::uint16_t Get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Little-endian writes matching Get16 and Get32; the low byte goes first.
void Put16(std::ostream& stream, std::uint16_t value)
{
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    stream.write(bytes, 2);
}
void Put32(std::ostream& stream, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    stream.write(bytes, 4);
}

// Resizes the string to the wanted length and reports false on a short read; the zero-length case
// returns before reading so a stream already at its end does not fail for an empty name, extra
// field or comment.
bool ReadBytes(std::istream& stream, std::string& into, std::size_t length)
{
    into.resize(length);
    if (length == 0) {
        return true;
    }
    stream.read(into.data(), static_cast<std::streamsize>(length));
    return stream.gcount() == static_cast<std::streamsize>(length);
}

// Reads exactly length bytes into a caller buffer and reports whether all of them arrived.
bool ReadFixed(std::istream& stream, unsigned char* into, std::size_t length)
{
    stream.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(length));
    return stream.gcount() == static_cast<std::streamsize>(length);
}

// Packs the local time into the DOS time and date words: hour in bits 11 and up, minute in bits 5
// to 10, seconds halved in the low 5 bits; 14:35:20 gives 14*2048 + 35*32 + 10 = 29802. The date
// word holds the year counted from 1980, the month and the day in the same way.
void DosTimeNow(std::uint16_t& time, std::uint16_t& date)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    time = static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    date = static_cast<std::uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
}

// Text after the last slash; for "a/b/" this is empty, which is how directory entries are
// recognised.
std::string BareName(const std::string& fullName)
{
    const auto slash = fullName.rfind('/');
    return slash == std::string::npos ? fullName : fullName.substr(slash + 1);
}

}  // namespace

namespace detail {

// Splits an extra-field block into records of a 16-bit tag, a 16-bit size and that many data
// bytes. Parsing stops at a record whose size runs past the end, and a tail shorter than four
// bytes is ignored, so malformed blocks yield the records before the fault.
std::vector<ZipGenericExtraField> ReadExtraFields(const std::string& bytes)
{
    std::vector<ZipGenericExtraField> fields;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t position = 0;
    // Written as a subtraction so that it cannot underflow while position is at most bytes.size().
    while (bytes.size() - position >= 4) {
        const std::uint16_t tag = Get16(data + position);
        const std::uint16_t size = Get16(data + position + 2);
        position += 4;
        if (size > bytes.size() - position) {
            break;
        }
        fields.push_back({tag, std::vector<char>(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(position + size))});
        position += size;
    }
    return fields;
}

// Rebuilds the tag, size and data layout that ReadExtraFields parses, in the same order.
std::string SerializeExtraFields(const std::vector<ZipGenericExtraField>& fields)
{
    std::ostringstream stream;
    for (const auto& field : fields) {
        Put16(stream, field.Tag);
        Put16(stream, static_cast<std::uint16_t>(field.Data.size()));
        stream.write(field.Data.data(), static_cast<std::streamsize>(field.Data.size()));
    }
    return stream.str();
}

// Reads the 22 bytes shared by local and central headers, starting at the version-needed field;
// callers pass the address just past the signature (local) or past version-made-by (central).
void ZipEntryFields::Read(const unsigned char* bytes)
{
    VersionNeededToExtract = Get16(bytes);
    GeneralPurposeBitFlag = Get16(bytes + 2);
    CompressionMethod = Get16(bytes + 4);
    LastModificationTime = Get16(bytes + 6);
    LastModificationDate = Get16(bytes + 8);
    Crc32 = Get32(bytes + 10);
    CompressedSize = Get32(bytes + 14);
    UncompressedSize = Get32(bytes + 18);
}

// With zeroSizesAndCrc the CRC and both sizes are written as zero, as a local header does when the
// real values follow in a data descriptor.
void ZipEntryFields::Write(std::ostream& stream, bool zeroSizesAndCrc) const
{
    Put16(stream, VersionNeededToExtract);
    Put16(stream, GeneralPurposeBitFlag);
    Put16(stream, CompressionMethod);
    Put16(stream, LastModificationTime);
    Put16(stream, LastModificationDate);
    Put32(stream, zeroSizesAndCrc ? 0 : Crc32);
    Put32(stream, zeroSizesAndCrc ? 0 : CompressedSize);
    Put32(stream, zeroSizesAndCrc ? 0 : UncompressedSize);
}

bool ZipLocalFileHeader::Deserialize(std::istream& stream)
{
    // The fixed part is 30 bytes: signature, the 22 shared bytes, then the name length at 26 and
    // the extra length at 28.
    unsigned char fixed[30];
    if (!ReadFixed(stream, fixed, sizeof fixed) || Get32(fixed) != kSignature) {
        return false;
    }
    Read(fixed + 4);
    std::string extra;
    if (!ReadBytes(stream, Filename, Get16(fixed + 26)) || !ReadBytes(stream, extra, Get16(fixed + 28))) {
        return false;
    }
    // Only the parsed records are kept, so a malformed tail of the extra block is dropped on the
    // next write.
    ExtraFields = ReadExtraFields(extra);
    return true;
}

// The extra block is built first because its length has to be written before the name.
void ZipLocalFileHeader::Serialize(std::ostream& stream, bool zeroSizesAndCrc) const
{
    const std::string extra = SerializeExtraFields(ExtraFields);
    Put32(stream, kSignature);
    Write(stream, zeroSizesAndCrc);
    Put16(stream, static_cast<std::uint16_t>(Filename.size()));
    Put16(stream, static_cast<std::uint16_t>(extra.size()));
    stream.write(Filename.data(), static_cast<std::streamsize>(Filename.size()));
    stream.write(extra.data(), static_cast<std::streamsize>(extra.size()));
}

bool ZipCentralDirectoryFileHeader::Deserialize(std::istream& stream)
{
    // The fixed part is 46 bytes: version made by at 4, the shared fields at 6 to 27, the three
    // lengths at 28, 30 and 32, then the disk, attribute and local-header offset fields.
    unsigned char fixed[46];
    if (!ReadFixed(stream, fixed, sizeof fixed) || Get32(fixed) != kSignature) {
        return false;
    }
    VersionMadeBy = Get16(fixed + 4);
    Read(fixed + 6);
    DiskNumberStart = Get16(fixed + 34);
    InternalFileAttributes = Get16(fixed + 36);
    ExternalFileAttributes = Get32(fixed + 38);
    RelativeOffsetOfLocalHeader = Get32(fixed + 42);
    std::string extra;
    // Name, extra and comment follow in that order, matching the three lengths.
    if (!ReadBytes(stream, Filename, Get16(fixed + 28)) || !ReadBytes(stream, extra, Get16(fixed + 30)) ||
        !ReadBytes(stream, FileComment, Get16(fixed + 32))) {
        return false;
    }
    ExtraFields = ReadExtraFields(extra);
    return true;
}

void ZipCentralDirectoryFileHeader::Serialize(std::ostream& stream) const
{
    const std::string extra = SerializeExtraFields(ExtraFields);
    Put32(stream, kSignature);
    Put16(stream, VersionMadeBy);
    Write(stream);
    Put16(stream, static_cast<std::uint16_t>(Filename.size()));
    Put16(stream, static_cast<std::uint16_t>(extra.size()));
    Put16(stream, static_cast<std::uint16_t>(FileComment.size()));
    Put16(stream, DiskNumberStart);
    Put16(stream, InternalFileAttributes);
    Put32(stream, ExternalFileAttributes);
    Put32(stream, RelativeOffsetOfLocalHeader);
    stream.write(Filename.data(), static_cast<std::streamsize>(Filename.size()));
    stream.write(extra.data(), static_cast<std::streamsize>(extra.size()));
    stream.write(FileComment.data(), static_cast<std::streamsize>(FileComment.size()));
}

bool EndOfCentralDirectoryBlock::Deserialize(std::istream& stream)
{
    // The comment length is read from offset 20, so kSize covers at least the 22 fixed bytes.
    unsigned char fixed[kSize];
    if (!ReadFixed(stream, fixed, sizeof fixed) || Get32(fixed) != kSignature) {
        return false;
    }
    NumberOfThisDisk = Get16(fixed + 4);
    NumberOfTheDiskWithTheStartOfTheCentralDirectory = Get16(fixed + 6);
    NumberOfEntriesInTheCentralDirectoryOnThisDisk = Get16(fixed + 8);
    NumberOfEntriesInTheCentralDirectory = Get16(fixed + 10);
    SizeOfCentralDirectory = Get32(fixed + 12);
    OffsetOfStartOfCentralDirectoryWithRespectToTheStartingDiskNumber = Get32(fixed + 16);
    // A comment cut short (a trailing signature in its place) keeps what is there.
    Comment.resize(Get16(fixed + 20));
    stream.read(Comment.data(), static_cast<std::streamsize>(Comment.size()));
    // gcount gives how much of the comment was actually present.
    Comment.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return true;
}

// Writes the same layout that Deserialize reads; Comment keeps whatever was read from the source
// archive unless it is changed.
void EndOfCentralDirectoryBlock::Serialize(std::ostream& stream) const
{
    Put32(stream, kSignature);
    Put16(stream, NumberOfThisDisk);
    Put16(stream, NumberOfTheDiskWithTheStartOfTheCentralDirectory);
    Put16(stream, NumberOfEntriesInTheCentralDirectoryOnThisDisk);
    Put16(stream, NumberOfEntriesInTheCentralDirectory);
    Put32(stream, SizeOfCentralDirectory);
    Put32(stream, OffsetOfStartOfCentralDirectoryWithRespectToTheStartingDiskNumber);
    Put16(stream, static_cast<std::uint16_t>(Comment.size()));
    stream.write(Comment.data(), static_cast<std::streamsize>(Comment.size()));
}

}  // namespace detail

// ZipArchiveEntry ------------------------------------------------------------------------------

ZipArchiveEntry::~ZipArchiveEntry()
{
    // Releases any open stream chain before the entry goes away.
    CloseRawStream();
}

// Builds an entry that is not yet in any file: stored (uncompressed), stamped with the current
// time, and marked as changed so WriteToStream writes its data instead of copying old bytes.
ZipArchiveEntry::Ptr ZipArchiveEntry::CreateNew(ZipArchive* archive, const std::string& fullPath)
{
    Ptr entry(new ZipArchiveEntry());
    entry->archive = archive;
    entry->isNewOrChanged = true;
    auto& header = entry->centralDirectoryFileHeader;
    header.VersionMadeBy = kVersionMadeBy;
    header.VersionNeededToExtract = kVersionNeededDefault;
    header.CompressionMethod = StoreMethod::Descriptor().CompressionMethod;
    header.Filename = fullPath;
    // fullPath is non-empty here because CreateEntry rejects empty normalized names.
    header.ExternalFileAttributes = fullPath.back() == '/' ? kDirectoryAttribute : kArchiveAttribute;
    DosTimeNow(header.LastModificationTime, header.LastModificationDate);
    entry->name = BareName(fullPath);
    // Copies the shared fields into the local header; hasLocalFileHeader is then set so
    // FetchLocalFileHeader never looks for this entry in the source stream.
    entry->SyncHeaders();
    entry->hasLocalFileHeader = true;
    return entry;
}

// Wraps a header read from the central directory; returns null for a name that normalizes to
// empty, and ReadCentralDirectory then skips it.
ZipArchiveEntry::Ptr ZipArchiveEntry::CreateExisting(ZipArchive* archive,
                                                     const detail::ZipCentralDirectoryFileHeader& header)
{
    const std::string fullName = ZipArchive::NormalizePath(header.Filename);
    if (fullName.empty()) {
        return nullptr;
    }
    Ptr entry(new ZipArchiveEntry());
    entry->archive = archive;
    entry->originallyInArchive = true;
    entry->centralDirectoryFileHeader = header;
    entry->centralDirectoryFileHeader.Filename = fullName;
    entry->name = BareName(fullName);
    return entry;
}

bool ZipArchiveEntry::IsDirectory() const
{
    // A full name ending in '/' leaves an empty bare name, so directories are exactly the entries
    // whose names end in a slash.
    return name.empty();
}

// Sets or clears the data-descriptor bit and marks the entry changed; the bit also decides the
// check byte and whether the local header is rewritten after compression.
void ZipArchiveEntry::UseDataDescriptor(bool use)
{
    auto& flag = centralDirectoryFileHeader.GeneralPurposeBitFlag;
    flag = static_cast<std::uint16_t>(use ? (flag | kDataDescriptor) : (flag & ~kDataDescriptor));
    isNewOrChanged = true;
}

// Changes only the central header; the local header takes the new time at its next SyncHeaders.
void ZipArchiveEntry::SetLastModificationTime(std::uint16_t time, std::uint16_t date)
{
    centralDirectoryFileHeader.LastModificationTime = time;
    centralDirectoryFileHeader.LastModificationDate = date;
}

// The central header is the source of truth: its shared fields and name overwrite the local
// header's, so differences read from the file do not survive a rewrite.
void ZipArchiveEntry::SyncHeaders()
{
    static_cast<detail::ZipEntryFields&>(localFileHeader) = centralDirectoryFileHeader;
    localFileHeader.Filename = centralDirectoryFileHeader.Filename;
}

// Finds where the compressed data starts. New entries already have a header and need no offset;
// existing ones read the local header at the offset stored in the central directory.
bool ZipArchiveEntry::FetchLocalFileHeader()
{
    if (hasLocalFileHeader) {
        // For an entry taken from the archive, a header counts only once a valid data offset was
        // recorded.
        return offsetOfCompressedData >= 0 || !originallyInArchive;
    }
    std::istream* stream = archive ? archive->zipStream : nullptr;
    const std::streamoff offset = centralDirectoryFileHeader.RelativeOffsetOfLocalHeader;
    // At least the 30 fixed header bytes must fit inside the stream.
    if (!stream || offset + 30 > archive->streamSize) {
        return false;
    }
    // Clears eof or fail bits left by earlier reads, since seekg does nothing on a failed stream.
    stream->clear();
    stream->seekg(offset);
    if (!localFileHeader.Deserialize(*stream)) {
        return false;
    }
    // The data begins right after the variable-length name and extra fields.
    offsetOfCompressedData = stream->tellg();
    SyncHeaders();
    hasLocalFileHeader = true;
    return offsetOfCompressedData >= 0;
}

// Opens a window over exactly CompressedSize bytes of the source stream at the data offset, so
// readers cannot run into the next entry.
bool ZipArchiveEntry::OpenRawWindow()
{
    if (!originallyInArchive || !FetchLocalFileHeader()) {
        return false;
    }
    const std::streamoff length = centralDirectoryFileHeader.CompressedSize;
    // Data that would lie past the end of the archive gives no stream.
    if (offsetOfCompressedData + length > archive->streamSize) {
        return false;
    }
    archive->zipStream->clear();
    archive->zipStream->seekg(offsetOfCompressedData);
    rawStream = std::make_shared<isubstream>(*archive->zipStream, offsetOfCompressedData, length);
    return true;
}

// Byte compared against the end of the encryption header: the high byte of the modification time
// when a data descriptor is used, because the CRC is not known when the header is written, and
// otherwise the high byte of the CRC.
std::uint8_t ZipArchiveEntry::CheckByte() const
{
    if (IsUsingDataDescriptor()) {
        return static_cast<std::uint8_t>(centralDirectoryFileHeader.LastModificationTime >> 8);
    }
    return static_cast<std::uint8_t>(centralDirectoryFileHeader.Crc32 >> 24);
}

std::istream* ZipArchiveEntry::GetRawStream()
{
    // Only one stream chain can be open per entry; a second request gets null until
    // CloseRawStream.
    if (rawStream || encryptionStream || !OpenRawWindow()) {
        return nullptr;
    }
    return rawStream.get();
}

// Stacks the readers as raw window, then decryption when the entry is password protected, then a
// decoder when the method is not store, and returns the outermost one.
std::istream* ZipArchiveEntry::GetDecompressionStream()
{
    if (GetVersionToExtract() > kHighestVersionSupported || rawStream || encryptionStream) {
        return nullptr;
    }
    // Checked before any stream is opened, so a missing password leaves no chain behind.
    if (IsPasswordProtected() && password.empty()) {
        return nullptr;
    }
    if (!OpenRawWindow()) {
        return nullptr;
    }
    std::istream* current = rawStream.get();
    if (IsPasswordProtected()) {
        encryptionStream = std::make_shared<zip_cryptostream>();
        if (!encryptionStream->init(*rawStream, password, CheckByte())) {
            // A wrong password, detected by the check byte, closes the raw window so a later call
            // can try again.
            CloseRawStream();
            return nullptr;
        }
        current = encryptionStream.get();
    }
    if (GetCompressionMethod() != StoreMethod::Descriptor().CompressionMethod) {
        decompressionMethod = CreateCompressionMethod(GetCompressionMethod());
        if (decompressionMethod) {
            auto& properties = decompressionMethod->GetDecoderProperties();
            if (auto* lzma = dynamic_cast<lzma_decoder_properties*>(&properties)) {
                // Bounds the LZMA decoder's output to the entry's uncompressed size.
                lzma->OutputLimit = GetSize();
            }
            decompressionStream = std::make_shared<compression_decoder_stream>(decompressionMethod->GetDecoder(),
                                                                               properties, *current);
            current = decompressionStream.get();
        }
    }
    return current;
}

// Releases the layers from the outermost inwards, since each one reads from the one below it.
void ZipArchiveEntry::CloseDecompressionStream()
{
    decompressionStream.reset();
    decompressionMethod.reset();
    encryptionStream.reset();
    rawStream.reset();
}

void ZipArchiveEntry::CloseRawStream()
{
    CloseDecompressionStream();
}

// Sets where new data comes from. Deferred keeps a pointer to the stream, which must stay alive
// and unread until WriteToStream; Immediate compresses everything now into memory and keeps the
// CRC and size, so the stream is no longer needed. Directories take no data.
bool ZipArchiveEntry::SetCompressionStream(std::istream& stream, std::shared_ptr<ICompressionMethod> method,
                                           CompressionMode mode)
{
    if (IsDirectory() || !method) {
        return false;
    }
    compressionMethod = std::move(method);
    compressionMode = mode;
    inputStream = &stream;
    immediateBuffer.reset();
    isNewOrChanged = true;
    if (mode == CompressionMode::Immediate) {
        std::ostringstream compressed;
        // The CRC and byte count are taken from the uncompressed input while it passes to the
        // encoder.
        crc32stream crcStream(stream);
        {
            compression_encoder_stream encoder(compressionMethod->GetEncoder(),
                                               compressionMethod->GetEncoderProperties(), compressed);
            utils::stream::copy(crcStream, encoder, kCopyBufferSize);
            // The inner block ends the encoder before compressed.str() is read, so all of its
            // output is in the buffer.
            encoder.flush();
        }
        immediateBuffer = std::make_unique<std::string>(compressed.str());
        immediateCrc = crcStream.get_crc32();
        immediateSize = crcStream.get_bytes_read();
        inputStream = nullptr;
    }
    return true;
}

// Writes the entry's data to output, optionally encrypted, and returns the CRC and uncompressed
// size of the input. CompressedSize ends up counting the encryption header plus the compressed
// bytes.
void ZipArchiveEntry::Compress(std::istream* source, std::ostream& output, std::uint32_t& crc, std::uint64_t& size)
{
    const bool encrypted = !password.empty();
    std::uint64_t written = 0;
    if (immediateBuffer) {
        crc = immediateCrc;
        size = immediateSize;
        // Stored before crypto.init so that CheckByte sees the real CRC.
        centralDirectoryFileHeader.Crc32 = crc;
    } else if (encrypted && !IsUsingDataDescriptor()) {
        // The check byte comes from the CRC, so read the data once before compressing it.
        const auto start = source->tellg();
        // This pass needs a seekable source, since it is read to the end and then rewound to
        // start.
        crc32stream crcStream(*source);
        nullstream sink;
        utils::stream::copy(crcStream, sink, kCopyBufferSize);
        centralDirectoryFileHeader.Crc32 = crcStream.get_crc32();
        source->clear();
        source->seekg(start);
    }

    zip_cryptostream crypto;
    std::ostream* target = &output;
    if (encrypted) {
        crypto.init(output, password, CheckByte());
        target = &crypto;
        // The encryption header is counted as part of the compressed size.
        written += zip_crypto_streambuf<char>::kHeaderSize;
    }
    if (immediateBuffer) {
        target->write(immediateBuffer->data(), static_cast<std::streamsize>(immediateBuffer->size()));
        written += immediateBuffer->size();
    } else {
        crc32stream crcStream(*source);
        auto encoder = compressionMethod->GetEncoder();
        {
            compression_encoder_stream encoderStream(encoder, compressionMethod->GetEncoderProperties(), *target);
            utils::stream::copy(crcStream, encoderStream, kCopyBufferSize);
            encoderStream.flush();
        }
        // The count comes from the encoder, so it is the compressed length, not the input length.
        written += encoder->get_bytes_written();
        crc = crcStream.get_crc32();
        size = crcStream.get_bytes_read();
    }
    target->flush();
    centralDirectoryFileHeader.CompressedSize = static_cast<std::uint32_t>(written);
}

// Writes the local header and data for one entry at the stream's current position, relative to
// archiveStart, and then a data descriptor when that bit is set. Entries with new data are
// compressed; unchanged ones from the source archive have their raw compressed bytes copied
// without decoding. Returns false when old data cannot be opened or is copied short.
bool ZipArchiveEntry::SerializeLocalFileHeader(std::ostream& stream, std::streampos archiveStart)
{
    auto& central = centralDirectoryFileHeader;
    // New data needs a changed, non-directory entry with either a deferred stream or an immediate
    // buffer.
    const bool hasNewData = isNewOrChanged && !IsDirectory() && (inputStream || immediateBuffer);
    std::istream* oldData = nullptr;
    if (!hasNewData && originallyInArchive && !IsDirectory()) {
        oldData = GetRawStream();
        if (!oldData) {
            return false;
        }
    }
    // If no local header can be read, for example for a directory entry, one is built from the
    // central header.
    if (!hasLocalFileHeader && !FetchLocalFileHeader()) {
        SyncHeaders();
    }
    if (!password.empty() && hasNewData) {
        // The encryption flag is set only when new data is written, because copied old bytes keep
        // their own encryption state.
        central.GeneralPurposeBitFlag |= kEncrypted;
    }
    if (hasNewData) {
        central.CompressionMethod = compressionMethod->GetDescriptor().CompressionMethod;
        central.VersionNeededToExtract =
            std::max(central.VersionNeededToExtract, compressionMethod->GetDescriptor().VersionNeededToExtract);
    } else if (isNewOrChanged && IsDirectory()) {
        // Directories carry no data, so their CRC and sizes are forced to zero.
        central.CompressedSize = central.UncompressedSize = central.Crc32 = 0;
        central.VersionNeededToExtract = std::max(central.VersionNeededToExtract, kVersionNeededDirectory);
    }
    SyncHeaders();

    const std::streampos headerPosition = stream.tellp();
    // Saved for SerializeCentralDirectoryFileHeader, which must run after this for the same write.
    offsetOfSerializedLocalFileHeader = headerPosition - archiveStart;
    // Without a data descriptor this first header holds stale CRC and sizes; it is rewritten below
    // once compression has produced the real ones.
    localFileHeader.Serialize(stream, IsUsingDataDescriptor());

    bool complete = true;
    if (hasNewData) {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        Compress(inputStream, stream, crc, size);
        central.Crc32 = crc;
        central.UncompressedSize = static_cast<std::uint32_t>(size);
        SyncHeaders();
        if (!IsUsingDataDescriptor()) {
            const std::streampos end = stream.tellp();
            // The rewrite needs a seekable output stream; the header keeps its length because the
            // name and extra fields do not change between the two writes.
            stream.seekp(headerPosition);
            localFileHeader.Serialize(stream, false);
            stream.seekp(end);
        }
    } else if (oldData) {
        const std::streampos before = stream.tellp();
        utils::stream::copy(*oldData, stream, kCopyBufferSize);
        const std::streamoff copied = stream.tellp() - before;
        CloseRawStream();
        // A short copy, such as a truncated source, is reported but the archive is still written
        // to the end.
        complete = copied == static_cast<std::streamoff>(central.CompressedSize);
    }
    if (IsUsingDataDescriptor()) {
        // The descriptor is 16 bytes: signature, CRC, compressed size and uncompressed size.
        Put32(stream, kDataDescriptorSignature);
        Put32(stream, central.Crc32);
        Put32(stream, central.CompressedSize);
        Put32(stream, central.UncompressedSize);
    }
    return complete;
}

// Points the central header at the offset recorded when the local header was written.
void ZipArchiveEntry::SerializeCentralDirectoryFileHeader(std::ostream& stream)
{
    centralDirectoryFileHeader.RelativeOffsetOfLocalHeader = static_cast<std::uint32_t>(offsetOfSerializedLocalFileHeader);
    centralDirectoryFileHeader.Serialize(stream);
}

// ZipArchive -----------------------------------------------------------------------------------

ZipArchive::~ZipArchive()
{
    // Entries can outlive the archive through shared pointers, so their streams are closed and
    // their back pointer is cleared; FetchLocalFileHeader then finds no stream.
    for (const auto& entry : entries) {
        entry->CloseRawStream();
        entry->archive = nullptr;
    }
    if (owningStream) {
        delete zipStream;
    }
}

// A null stream gives an empty archive to which entries can be added. The stream size is measured
// once by seeking to the end, and a failed tellg counts as zero.
ZipArchive::Ptr ZipArchive::Create(std::istream* stream, bool takeOwnership)
{
    Ptr archive(new ZipArchive());
    archive->zipStream = stream;
    archive->owningStream = stream && takeOwnership;
    if (stream) {
        stream->clear();
        stream->seekg(0, std::ios_base::end);
        archive->streamSize = std::max<std::streamoff>(stream->tellg(), 0);
        // Without an end record the stream is no archive, and has no entries.
        archive->hasEndRecord = archive->ReadEndOfCentralDirectory();
        if (archive->hasEndRecord) {
            archive->ReadCentralDirectory();
        } else {
            // Clears any fields a failed scan may have partly filled.
            archive->endOfCentralDirectoryBlock = {};
        }
    }
    return archive;
}

// Returns true and fills endOfCentralDirectoryBlock at the last position that passes
// IsEndRecordAt.
bool ZipArchive::ReadEndOfCentralDirectory()
{
    if (streamSize < static_cast<std::streamoff>(detail::EndOfCentralDirectoryBlock::kSize)) {
        return false;
    }
    // Scan backwards block by block for the signature; the record may be followed by a comment or by
    // other bytes (a signature appended to the archive).
    constexpr std::streamoff kBlock = 1 << 16;
    std::vector<unsigned char> block;
    // The last place a whole record fits; with streamSize 100000 and a 22-byte record this is
    // 99978.
    std::streamoff candidate = streamSize - static_cast<std::streamoff>(detail::EndOfCentralDirectoryBlock::kSize);
    while (candidate >= 0) {
        // Each block holds start positions from blockStart to candidate plus the record's bytes
        // after candidate; continuing the example, blockStart is 99978 - 65536 + 1 = 34443, and
        // 65536 positions are read into 65557 bytes.
        const std::streamoff blockStart = std::max<std::streamoff>(0, candidate - kBlock + 1);
        block.resize(static_cast<std::size_t>(candidate - blockStart) + detail::EndOfCentralDirectoryBlock::kSize);
        zipStream->clear();
        zipStream->seekg(blockStart);
        if (!ReadFixed(*zipStream, block.data(), block.size())) {
            return false;
        }
        // Signatures from the last candidate down: memrchr finds the last of their four bytes.
        std::size_t searched = static_cast<std::size_t>(candidate - blockStart) + 1;
        while (const void* found = memrchr(block.data() + 3, kEndRecordLastByte, searched)) {
            const unsigned char* p = static_cast<const unsigned char*>(found) - 3;
            // Narrows the next search to starts in front of this one, so each candidate is tried
            // once, from the highest down.
            searched = static_cast<std::size_t>(p - block.data());
            const std::streamoff position = blockStart + static_cast<std::streamoff>(searched);
            // IsEndRecordAt moves zipStream, which is fine because the scan works on the bytes
            // already in block.
            if (Get32(p) != detail::EndOfCentralDirectoryBlock::kSignature || !IsEndRecordAt(position, p)) {
                continue;
            }
            zipStream->clear();
            zipStream->seekg(position);
            return endOfCentralDirectoryBlock.Deserialize(*zipStream);
        }
        // The next block ends where this one's starts begin and rereads the overlapping record
        // bytes, so a record crossing the boundary is still read in full.
        candidate = blockStart - 1;
    }
    return false;
}

bool ZipArchive::IsEndRecordAt(std::streamoff position, const unsigned char* record)
{
    // Four signature bytes can occur by chance (in compressed data, in a signature appended to the
    // archive): a record counts only where its central directory lies in front of it and starts
    // with a header, or where it declares an empty directory that ends right at the record.
    const std::streamoff offset = Get32(record + 16);
    const std::uint32_t size = Get32(record + 12);
    if (offset + static_cast<std::streamoff>(size) > position) {
        return false;
    }
    // An empty archive: zero entry counts at 8 and 10, zero size, and the directory offset equal
    // to the record's own position.
    if (size == 0 && Get16(record + 8) == 0 && Get16(record + 10) == 0 && offset == position) {
        return true;
    }
    // There must be room for a four-byte signature in front of the record.
    if (offset + 4 > position) {
        return false;
    }
    unsigned char signature[4];
    zipStream->clear();
    zipStream->seekg(offset);
    return ReadFixed(*zipStream, signature, sizeof signature) &&
           Get32(signature) == detail::ZipCentralDirectoryFileHeader::kSignature;
}

// Reads central headers one after another from the recorded offset until one fails to parse, which
// is normally the end record's signature; the entry counts are not used.
void ZipArchive::ReadCentralDirectory()
{
    zipStream->clear();
    zipStream->seekg(endOfCentralDirectoryBlock.OffsetOfStartOfCentralDirectoryWithRespectToTheStartingDiskNumber);
    detail::ZipCentralDirectoryFileHeader header;
    while (header.Deserialize(*zipStream)) {
        if (auto entry = ZipArchiveEntry::CreateExisting(this, header)) {
            entries.push_back(std::move(entry));
        }
    }
}

// Turns backslashes into slashes, drops leading slashes and collapses runs of slashes, but keeps a
// trailing one so directories stay directories: "\\a//b\\" becomes "a/b/", and "///" becomes
// empty.
std::string ZipArchive::NormalizePath(const std::string& path)
{
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '\\') {
            c = '/';
        }
        if (c == '/' && (result.empty() || result.back() == '/')) {
            continue;
        }
        result.push_back(c);
    }
    return result;
}

// Linear search on the normalized name; the first match wins.
ZipArchiveEntry::Ptr ZipArchive::GetEntry(const std::string& fullName) const
{
    const std::string wanted = NormalizePath(fullName);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry->GetFullName() == wanted; });
    return found == entries.end() ? nullptr : *found;
}

// Returns null for a name that normalizes to empty or that already exists, so names stay unique
// among entries made here.
ZipArchiveEntry::Ptr ZipArchive::CreateEntry(const std::string& fullName)
{
    const std::string normalized = NormalizePath(fullName);
    if (normalized.empty() || GetEntry(normalized)) {
        return nullptr;
    }
    auto entry = ZipArchiveEntry::CreateNew(this, normalized);
    entries.push_back(entry);
    return entry;
}

// Only the first match is removed; a caller still holding the entry keeps it alive, with its
// streams closed.
void ZipArchive::RemoveEntry(const std::string& fullName)
{
    const std::string wanted = NormalizePath(fullName);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry->GetFullName() == wanted; });
    if (found != entries.end()) {
        (*found)->CloseRawStream();
        entries.erase(found);
    }
}

// Old entries' bytes are read from zipStream during this write, so the output must be a different
// stream from the one the archive was read from.
bool ZipArchive::WriteToStream(std::ostream& stream)
{
    const std::streampos start = stream.tellp();
    bool complete = true;
    for (const auto& entry : entries) {
        // Every entry is written even after a failure, and the result reports whether all of them
        // were complete.
        complete = entry->SerializeLocalFileHeader(stream, start) && complete;
    }
    const std::streampos directoryStart = stream.tellp();
    for (const auto& entry : entries) {
        entry->SerializeCentralDirectoryFileHeader(stream);
    }
    const std::streampos directoryEnd = stream.tellp();
    auto& end = endOfCentralDirectoryBlock;
    end.NumberOfThisDisk = 0;
    end.NumberOfTheDiskWithTheStartOfTheCentralDirectory = 0;
    end.NumberOfEntriesInTheCentralDirectoryOnThisDisk = static_cast<std::uint16_t>(entries.size());
    end.NumberOfEntriesInTheCentralDirectory = static_cast<std::uint16_t>(entries.size());
    // Size and offset come from stream positions, relative to where this write began.
    end.SizeOfCentralDirectory = static_cast<std::uint32_t>(directoryEnd - directoryStart);
    end.OffsetOfStartOfCentralDirectoryWithRespectToTheStartingDiskNumber =
        static_cast<std::uint32_t>(directoryStart - start);
    // Only the fields set above change, so a comment read from the source archive is written back.
    end.Serialize(stream);
    stream.flush();
    return complete;
}

// ZipFile --------------------------------------------------------------------------------------

ZipArchive::Ptr ZipFile::Open(const std::string& zipPath)
{
    // A missing file is created empty and opened again; an empty stream has no end record, so the
    // result is an empty archive.
    auto stream = std::make_unique<std::ifstream>(zipPath, std::ios::binary);
    if (!stream->is_open()) {
        std::ofstream(zipPath, std::ios::binary).close();
        stream->open(zipPath, std::ios::binary);
        if (!stream->is_open()) {
            throw std::runtime_error(CannotOpenText);
        }
    }
    // The archive takes ownership and deletes the stream in its destructor.
    return ZipArchive::Create(stream.release(), true);
}

void ZipFile::AddFile(const std::string& zipPath, const std::string& fileName,
                      std::shared_ptr<ICompressionMethod> method)
{
    // Stores the file under its bare name, at the archive's root, without a password.
    AddFile(zipPath, fileName, BareName(fileName), std::string(), std::move(method));
}

void ZipFile::AddFile(const std::string& zipPath, const std::string& fileName, const std::string& inArchiveName,
                      const std::string& password, std::shared_ptr<ICompressionMethod> method)
{
    // The whole archive is rewritten to this file and then moved over zipPath, since old entries
    // are read from zipPath while writing.
    const std::string temporaryPath = zipPath + ".tmp";
    auto archive = Open(zipPath);

    std::error_code error;
    std::ifstream input(fileName, std::ios::binary);
    // A directory path is refused even if the stream opened.
    if (!input.is_open() || std::filesystem::is_directory(fileName, error)) {
        throw std::runtime_error("cannot open input file");
    }

    auto entry = archive->CreateEntry(inArchiveName);
    if (!entry) {
        // A name already present is replaced; if the name normalizes to empty, both attempts fail
        // and the next check throws.
        archive->RemoveEntry(inArchiveName);
        entry = archive->CreateEntry(inArchiveName);
    }
    if (!entry || entry->IsDirectory()) {
        throw std::runtime_error("invalid entry name");
    }
    if (!password.empty()) {
        entry->SetPassword(password);
        // The data descriptor makes the check byte come from the time, so Compress needs no CRC
        // pass and never rewinds the input.
        entry->UseDataDescriptor(true);
    }
    // Deferred mode reads input during WriteToStream, which is why input stays open until after
    // the write.
    entry->SetCompressionStream(input, std::move(method), ZipArchiveEntry::CompressionMode::Deferred);

    std::ofstream output(temporaryPath, std::ios::binary | std::ios::trunc);
    if (!output.is_open()) {
        throw std::runtime_error("cannot open output file");
    }
    const bool complete = archive->WriteToStream(output);
    output.close();
    // Destroying the archive closes its stream on zipPath before that file is replaced.
    archive.reset();
    // bad() catches read errors that happened while compressing the input.
    const bool readFailed = input.bad();
    input.close();
    if (!complete || readFailed || output.fail()) {
        throw std::runtime_error("cannot write output file");
    }
    // rename replaces the archive in one step, so a failure leaves it as it was.
    if (std::rename(temporaryPath.c_str(), zipPath.c_str()) != 0) {
        throw std::runtime_error("cannot replace zip file");
    }
}
