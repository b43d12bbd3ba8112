#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Files.h"
#include "WindowsStandIn/StateFile.h"
#include "tests/fixtures/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

std::wstring Wide(const QString& path)
{
    return path.toStdWString();
}

// 0 when `succeeded`, else the last error.
DWORD Code(bool succeeded)
{
    // The last error is read only on failure, so a stale error left by an earlier call can never
    // be mistaken for the code of a call that succeeded.
    return succeeded ? DWORD(ERROR_SUCCESS) : GetLastError();
}

// The last error of an open that failed; 0 (the handle closed) when it opened.
DWORD OpenCode(const QString& path, DWORD access, DWORD disposition, DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT)
{
    // Only reading is shared. FILE_FLAG_OPEN_REPARSE_POINT is the default so that a link at the
    // path is opened as itself. Returning ERROR_SUCCESS after closing lets a case expect 0 for an
    // open that must work.
    HANDLE file = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    CloseHandle(file);
    return ERROR_SUCCESS;
}

// DeleteFileW on the machine's files: the colour directory only for an elevated process.
TEST(FilesTest, DeletionNeedsElevationInTheColourDirectoryOnly)
{
    TestSupport::TemporaryMachine machine;
    // Files in the colour directory and a file under a mapped ProgramData folder, so the two
    // deletion rules can be compared side by side.
    const QString colour = WinSim::ColorDirectory();
    const QString data = WinSim::MapWindowsPath("C:/ProgramData/Korvel Inc/Korvel Tintwise");
    QDir().mkpath(colour + "/sub");
    for (const QString& path : {colour + "/a.icm", colour + "/sub/b.icm", data + "/c.txt"}) {
        TestSupport::WriteFile(path, "x");
    }
    // Returns 0 on success, so the expectations below compare against 0u; the last error is read
    // only when DeleteFileW fails.
    const auto Delete = [](const QString& path) {
        const BOOL deleted = DeleteFileW(path.toStdWString().c_str());
        return deleted ? DWORD(0) : GetLastError();
    };

    // Not elevated: a file in the colour directory is refused, whether it is named by its host
    // path or by its Windows path into a subfolder with backslashes.
    EXPECT_EQ(Delete(colour + "/a.icm"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Delete("C:\\Windows\\System32\\spool\\drivers\\color\\sub\\b.icm"), ERROR_ACCESS_DENIED);
    // Outside the colour directory a non-elevated delete works through the Windows path. A second
    // delete of the same file, through its host path, reports it missing, and a folder gives
    // access denied as on Windows.
    EXPECT_EQ(Delete("C:/ProgramData/Korvel Inc/Korvel Tintwise/c.txt"), 0u);
    EXPECT_EQ(Delete(data + "/c.txt"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Delete(data), ERROR_ACCESS_DENIED) << "a folder";
    // The refused delete must have left the file on disk.
    EXPECT_TRUE(QFileInfo::exists(colour + "/a.icm"));

    const TestSupport::ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
    EXPECT_EQ(Delete(colour + "/a.icm"), 0u);
    EXPECT_EQ(Delete(colour + "/sub/b.icm"), 0u);
    EXPECT_FALSE(QFileInfo::exists(colour + "/a.icm"));
}

// The file calls' results and last errors, as Windows gives them, on a folder holding the file "a"
// ("abc"), the folder "full" (with a file) and the empty folder "empty".
TEST(FilesTest, FileCallsGiveWindowsResultsAndCodes)
{
    const TestSupport::TemporaryMachine machine;
    const QString root = WinSim::MapWindowsPath("C:/ProgramData/probe");
    // Builds the host path of a name below the probe folder; every case names its file through
    // this.
    const auto at = [&root](const char* name) { return root + "/" + QString::fromLatin1(name); };
    // Gives the attributes, or the last error when GetFileAttributesW returns
    // INVALID_FILE_ATTRIBUTES. One DWORD then serves both the FILE_ATTRIBUTE_* cases and the
    // ERROR_FILE_NOT_FOUND case.
    const auto attributes = [&](const char* name) {
        const DWORD found = GetFileAttributesW(Wide(at(name)).c_str());
        return found == INVALID_FILE_ATTRIBUTES ? GetLastError() : found;
    };
    // Each case turns its call into one DWORD and compares it with `expected`. That DWORD is the
    // last error, 0 for success, or ERROR_GEN_FAILURE when the case's own extra checks fail, which
    // no expected value equals.
    const struct {
        const char* name;
        std::function<DWORD()> call;
        DWORD expected;
    } cases[] = {
        {"open a missing file", [&] { return OpenCode(at("missing"), GENERIC_READ, OPEN_EXISTING); }, ERROR_FILE_NOT_FOUND},
        {"open in a missing folder", [&] { return OpenCode(at("nowhere/x"), GENERIC_READ, OPEN_EXISTING); },
         ERROR_PATH_NOT_FOUND},
        {"create a new file over a file", [&] { return OpenCode(at("a"), GENERIC_WRITE, CREATE_NEW); }, ERROR_FILE_EXISTS},
        {"open a folder as a file", [&] { return OpenCode(at("empty"), GENERIC_READ, OPEN_EXISTING); }, ERROR_ACCESS_DENIED},
        {"open a folder with backup semantics",
         [&] { return OpenCode(at("empty"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS); }, 0},
        {"open always an existing file",
         [&] {
             // OPEN_ALWAYS on an existing file succeeds yet sets ERROR_ALREADY_EXISTS. The error
             // is read right after the open, before CloseHandle runs. A failed open becomes
             // ERROR_GEN_FAILURE, so the case cannot pass on the error alone.
             HANDLE file = CreateFileW(Wide(at("a")).c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
             const DWORD code = GetLastError();
             CloseHandle(file);
             return file == INVALID_HANDLE_VALUE ? DWORD(ERROR_GEN_FAILURE) : code;
         },
         ERROR_ALREADY_EXISTS},
        {"create always a new file",
         [&] {
             // CREATE_ALWAYS on a name that did not exist must set the last error to
             // ERROR_SUCCESS. The loop first seeds ERROR_INVALID_DATA, so this passes only if the
             // call clears the error itself.
             HANDLE file = CreateFileW(Wide(at("new")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             const DWORD code = GetLastError();
             CloseHandle(file);
             return file == INVALID_HANDLE_VALUE ? DWORD(ERROR_GEN_FAILURE) : code;
         },
         ERROR_SUCCESS},
        {"truncate without write access", [&] { return OpenCode(at("a"), GENERIC_READ, TRUNCATE_EXISTING); },
         ERROR_INVALID_PARAMETER},
        {"read, write, flush and size of a file opened for reading",
         [&] {
             // The handle is opened for reading only. The reads must give "abc", then 0 bytes at
             // end of file, then size 3 and FILE_TYPE_DISK. The write must fail with access
             // denied. The case's result is FlushFileBuffers' error, which on this read-only
             // handle is expected to be ERROR_ACCESS_DENIED.
             HANDLE file = CreateFileW(Wide(at("a")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             char buffer[8] = {};
             DWORD read = 0;
             DWORD written = 0;
             LARGE_INTEGER size;
             // The && chain stops at the first check that fails, so `reads` is true only when
             // every read, size and type check holds in order.
             const bool reads = ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read == 3 &&
                                QByteArray(buffer, 3) == "abc" && ReadFile(file, buffer, sizeof buffer, &read, nullptr) &&
                                read == 0 && GetFileSizeEx(file, &size) && size.QuadPart == 3 &&
                                GetFileType(file) == FILE_TYPE_DISK;
             const DWORD write = WriteFile(file, "x", 1, &written, nullptr) ? DWORD(0) : GetLastError();
             const DWORD flush = FlushFileBuffers(file) ? DWORD(0) : GetLastError();
             CloseHandle(file);
             // A failed read check or any other write result gives ERROR_GEN_FAILURE instead of
             // the flush code.
             return reads && write == ERROR_ACCESS_DENIED ? flush : DWORD(ERROR_GEN_FAILURE);
         },
         ERROR_ACCESS_DENIED},
        {"read at an offset",
         [&] {
             HANDLE file = CreateFileW(Wide(at("a")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             // A non-null OVERLAPPED sets the position of the read. With Offset 1 into "abc", the
             // read returns the two bytes "bc", so `read` must be 2 for the comparison to hold.
             OVERLAPPED offset;
             offset.Offset = 1;
             char buffer[8] = {};
             DWORD read = 0;
             const bool ok = ReadFile(file, buffer, sizeof buffer, &read, &offset) && QByteArray(buffer, int(read)) == "bc";
             CloseHandle(file);
             return ok ? DWORD(0) : DWORD(ERROR_GEN_FAILURE);
         },
         0},
        {"close an invalid handle", [] { return Code(CloseHandle(INVALID_HANDLE_VALUE)); }, ERROR_INVALID_HANDLE},
        {"move onto a file without replacing",
         [&] { return Code(MoveFileExW(Wide(at("a")).c_str(), Wide(at("full/inside")).c_str(), 0)); },
         ERROR_ALREADY_EXISTS},
        {"move a missing file", [&] { return Code(MoveFileExW(Wide(at("missing")).c_str(), Wide(at("b")).c_str(), 0)); },
         ERROR_FILE_NOT_FOUND},
        {"move a file over a folder",
         [&] {
             // Even with MOVEFILE_REPLACE_EXISTING, a file does not replace a folder; Windows
             // answers access denied.
             return Code(MoveFileExW(Wide(at("a")).c_str(), Wide(at("full")).c_str(), MOVEFILE_REPLACE_EXISTING));
         },
         ERROR_ACCESS_DENIED},
        {"replace a missing file",
         [&] { return Code(ReplaceFileW(Wide(at("missing")).c_str(), Wide(at("a")).c_str(), nullptr, 0, nullptr, nullptr)); },
         ERROR_FILE_NOT_FOUND},
        {"replace a folder",
         [&] { return Code(ReplaceFileW(Wide(at("empty")).c_str(), Wide(at("a")).c_str(), nullptr, 0, nullptr, nullptr)); },
         ERROR_ACCESS_DENIED},
        {"delete a missing file", [&] { return Code(DeleteFileW(Wide(at("missing")).c_str())); }, ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", [&] { return Code(DeleteFileW(Wide(at("nowhere/x")).c_str())); },
         ERROR_PATH_NOT_FOUND},
        {"delete a folder", [&] { return Code(DeleteFileW(Wide(at("empty")).c_str())); }, ERROR_ACCESS_DENIED},
        {"create a folder that stands", [&] { return Code(CreateDirectoryW(Wide(at("full")).c_str(), nullptr)); },
         ERROR_ALREADY_EXISTS},
        {"create a folder over a file", [&] { return Code(CreateDirectoryW(Wide(at("a")).c_str(), nullptr)); },
         ERROR_ALREADY_EXISTS},
        {"create a folder in a missing one", [&] { return Code(CreateDirectoryW(Wide(at("nowhere/x")).c_str(), nullptr)); },
         ERROR_PATH_NOT_FOUND},
        {"remove a folder that is not empty", [&] { return Code(RemoveDirectoryW(Wide(at("full")).c_str())); },
         ERROR_DIR_NOT_EMPTY},
        {"remove a file as a folder", [&] { return Code(RemoveDirectoryW(Wide(at("a")).c_str())); }, ERROR_DIRECTORY},
        {"remove a missing folder", [&] { return Code(RemoveDirectoryW(Wide(at("missing")).c_str())); },
         ERROR_FILE_NOT_FOUND},
        {"attributes of a file", [&] { return attributes("a"); }, FILE_ATTRIBUTE_NORMAL},
        {"attributes of a folder", [&] { return attributes("full"); }, FILE_ATTRIBUTE_DIRECTORY},
        {"attributes of a missing file", [&] { return attributes("missing"); }, ERROR_FILE_NOT_FOUND},
        {"a second name of a name that stands",
         [&] { return Code(CreateHardLinkW(Wide(at("full/inside")).c_str(), Wide(at("a")).c_str(), nullptr)); },
         ERROR_ALREADY_EXISTS},
        {"UTF-8 with an invalid byte, strictly",
         [] { return Code(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, nullptr, 0) != 0); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"UTF-8 with an invalid byte",
         [] {
             // Without MB_ERR_INVALID_CHARS the bad byte does not fail the call. "\xc3\xa4"
             // decodes to the single character U+00E4, and the stray 0xff becomes U+FFFD, so the
             // result is 2 wide characters.
             wchar_t wide[4] = {};
             return MultiByteToWideChar(CP_UTF8, 0, "\xc3\xa4\xff", 3, wide, 4) == 2 && wide[0] == L'\u00e4' &&
                            wide[1] == L'\ufffd'
                        ? DWORD(0)
                        : DWORD(ERROR_GEN_FAILURE);
         },
         0},
    };
    // Each case starts from the same layout: "a" holding "abc", "full/inside" and the empty
    // "empty". Cases that move, create or delete therefore never affect the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        TestSupport::WriteFile(at("a"), "abc");
        TestSupport::WriteFile(at("full/inside"), "inside");
        QDir().mkpath(at("empty"));
        // Seeding a nonzero error matters for the cases that read GetLastError after a success
        // (open always, create always). They pass only if the call sets the error itself.
        SetLastError(ERROR_INVALID_DATA);
        EXPECT_EQ(c.call(), c.expected);
    }
}

// `winsim fail FUNCTION CODE` reaches every file call, FUNCTION@NAME only the calls on the file NAME.
TEST(FilesTest, InjectedFailuresReachEveryFileCall)
{
    const TestSupport::TemporaryMachine machine;
    const QString root = WinSim::MapWindowsPath("C:/ProgramData/probe");
    const std::wstring a = Wide(root + "/a");
    const std::wstring b = Wide(root + "/b");
    constexpr DWORD Injected = 29;  // ERROR_WRITE_FAULT
    // The file "a" (or a folder there, or nothing) and the file "b".
    enum class A { File, Folder, Absent };
    // Rebuilds the probe folder for each run. "b" and "other" always exist, and "a" is a file, a
    // folder or absent as the call needs. For example, RemoveDirectoryW needs a folder at "a" and
    // CreateDirectoryW needs the name free.
    const auto prepare = [&root](A kind) {
        QDir(root).removeRecursively();
        TestSupport::WriteFile(root + "/b", "new");
        TestSupport::WriteFile(root + "/other", "other");
        if (kind == A::File) {
            TestSupport::WriteFile(root + "/a", "abc");
        } else if (kind == A::Folder) {
            QDir().mkpath(root + "/a");
        }
    };
    // Opens "a" for reading and writing, runs `call` on the handle and closes it. The call's last
    // error is then restored, so CloseHandle cannot hide it. A failed open returns false with the
    // open's own error, which is how the CreateFileW injection shows.
    const auto withFile = [&a](const std::function<bool(HANDLE)>& call) {
        HANDLE file = CreateFileW(a.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool done = call(file);
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return done;
    };
    // Output buffers the calls write into; their values are never checked.
    char buffer[4];
    DWORD count = 0;
    LARGE_INTEGER size;
    const struct {
        const char* function;
        A a;
        std::function<bool()> call;
    } calls[] = {
        {"CreateFileW", A::File, [&] { return withFile([](HANDLE) { return true; }); }},
        {"ReadFile", A::File, [&] { return withFile([&](HANDLE file) { return ReadFile(file, buffer, 4, &count, nullptr) != 0; }); }},
        {"WriteFile", A::File, [&] { return withFile([&](HANDLE file) { return WriteFile(file, "x", 1, &count, nullptr) != 0; }); }},
        {"FlushFileBuffers", A::File, [&] { return withFile([](HANDLE file) { return FlushFileBuffers(file) != 0; }); }},
        {"GetFileSizeEx", A::File, [&] { return withFile([&](HANDLE file) { return GetFileSizeEx(file, &size) != 0; }); }},
        {"GetFileType", A::File, [&] { return withFile([](HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }); }},
        {"GetFileAttributesW", A::File, [&] { return GetFileAttributesW(a.c_str()) != INVALID_FILE_ATTRIBUTES; }},
        {"MoveFileExW", A::File, [&] { return MoveFileExW(b.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }},
        {"ReplaceFileW", A::File, [&] { return ReplaceFileW(a.c_str(), b.c_str(), nullptr, 0, nullptr, nullptr) != 0; }},
        {"DeleteFileW", A::File, [&] { return DeleteFileW(a.c_str()) != 0; }},
        {"CreateHardLinkW", A::Absent, [&] { return CreateHardLinkW(a.c_str(), b.c_str(), nullptr) != 0; }},
        {"CreateDirectoryW", A::Absent, [&] { return CreateDirectoryW(a.c_str(), nullptr) != 0; }},
        {"RemoveDirectoryW", A::Folder, [&] { return RemoveDirectoryW(a.c_str()) != 0; }},
    };
    // Each function is tried with the qualifier "a", which matches only calls where an argument
    // names the file "a", and with an empty qualifier, which matches every call. Both must fail
    // with the injected code.
    for (const auto& c : calls) {
        SCOPED_TRACE(c.function);
        for (const QString& qualifier : {QStringLiteral("a"), QString()}) {
            prepare(c.a);
            WinSim::SetInjectedFailure(QString::fromLatin1(c.function), Injected, qualifier);
            // Clearing the error first proves that the Injected code came from the failing call.
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(c.call()) << qualifier.toStdString();
            EXPECT_EQ(GetLastError(), Injected) << qualifier.toStdString();
            // Setting the code back to 0 for the same qualifier lifts the failure. The final run
            // on a fresh layout then checks that the call itself succeeds.
            WinSim::SetInjectedFailure(QString::fromLatin1(c.function), 0, qualifier);
        }
        prepare(c.a);
        EXPECT_TRUE(c.call()) << "without the failure";
    }
    // A failure for one name leaves the others alone.
    prepare(A::File);
    // This failure is qualified by "a", so an open of "other" still works while an open of "a"
    // fails with the injected code.
    WinSim::SetInjectedFailure("CreateFileW", ERROR_ACCESS_DENIED, "a");
    EXPECT_EQ(OpenCode(root + "/other", GENERIC_READ, OPEN_EXISTING), 0u);
    EXPECT_EQ(OpenCode(root + "/a", GENERIC_READ, OPEN_EXISTING), ERROR_ACCESS_DENIED);
}

// A symbolic link (to a file or a folder outside the machine, or to nothing) at the name of a call
// that opens, creates, moves over or removes: never followed. The outside stays as it was.
TEST(FilesTest, LinksAtTheNameAreNeverFollowed)
{
    const TestSupport::TemporaryMachine machine;
    // A folder outside the machine. Its Contents() snapshot is compared before and after each case
    // to catch any write made through a link.
    const TestSupport::OutsideFolder outside;
    const QString root = WinSim::MapWindowsPath("C:/ProgramData/probe");
    const QString link = root + "/link";
    const std::wstring name = Wide(link);
    const std::wstring file = Wide(root + "/file");
    // Opens the name as the link itself, with FILE_FLAG_OPEN_REPARSE_POINT, closes it and returns
    // the open's error or 0.
    const auto open = [&name](DWORD access, DWORD disposition) {
        HANDLE opened = CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        const DWORD code = opened == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
        CloseHandle(opened);
        return code;
    };
    enum class Left { Link, Removed, File };  // what stands at the link's name afterwards
    // The expected codes: opens that read, write, truncate or open-always through a link fail with
    // ERROR_STOPPED_ON_SYMLINK, while CREATE_NEW reports the name taken. DeleteFileW removes a
    // file link itself, but a folder link needs RemoveDirectoryW. A move or replace puts the file
    // "new" where the link stood.
    const struct {
        const char* name;
        const char* target;  // in the outside folder ("" for the folder itself)
        std::function<DWORD()> call;
        DWORD expected;
        Left left;
    } cases[] = {
        {"read", "kept.txt", [&] { return open(GENERIC_READ, OPEN_EXISTING); }, ERROR_STOPPED_ON_SYMLINK, Left::Link},
        {"write", "kept.txt", [&] { return open(GENERIC_WRITE, OPEN_EXISTING); }, ERROR_STOPPED_ON_SYMLINK, Left::Link},
        {"truncate", "kept.txt", [&] { return open(GENERIC_WRITE, TRUNCATE_EXISTING); }, ERROR_STOPPED_ON_SYMLINK,
         Left::Link},
        {"open always", "made.txt", [&] { return open(GENERIC_WRITE, OPEN_ALWAYS); }, ERROR_STOPPED_ON_SYMLINK, Left::Link},
        {"create new", "made.txt", [&] { return open(GENERIC_WRITE, CREATE_NEW); }, ERROR_FILE_EXISTS, Left::Link},
        {"delete", "kept.txt", [&] { return Code(DeleteFileW(name.c_str())); }, 0, Left::Removed},
        {"delete a link to a folder", "", [&] { return Code(DeleteFileW(name.c_str())); }, ERROR_ACCESS_DENIED, Left::Link},
        {"remove a link to a folder", "", [&] { return Code(RemoveDirectoryW(name.c_str())); }, 0, Left::Removed},
        {"create a folder", "", [&] { return Code(CreateDirectoryW(name.c_str(), nullptr)); }, ERROR_ALREADY_EXISTS,
         Left::Link},
        {"move over", "kept.txt",
         [&] { return Code(MoveFileExW(file.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)); },
         0, Left::File},
        {"replace", "kept.txt",
         [&] { return Code(ReplaceFileW(name.c_str(), file.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)); },
         0, Left::File},
        {"attributes", "kept.txt",
         [&] { return GetFileAttributesW(name.c_str()); }, FILE_ATTRIBUTE_REPARSE_POINT, Left::Link},
        {"attributes of a link to a folder", "",
         [&] { return GetFileAttributesW(name.c_str()); }, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY,
         Left::Link},
    };
    // For each case: take a snapshot of the outside folder, rebuild the probe folder with "file"
    // holding "new", plant the link, run the call, then check that the outside is unchanged and
    // see what stands at the link's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = outside.Contents();
        QDir(root).removeRecursively();
        TestSupport::WriteFile(root + "/file", "new");
        // An empty target string makes the link point at the outside folder itself rather than at
        // a file in it.
        TestSupport::PlantLink(*c.target == 0 ? outside.Path() : outside.FilePath(QString::fromLatin1(c.target)), link);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(outside.Contents(), before);
        const QFileInfo left(link);
        // For Left::Removed both checks expect false, so nothing may stand at the name; for
        // Left::File a regular entry must stand there.
        EXPECT_EQ(left.isSymLink(), c.left == Left::Link);
        EXPECT_EQ(left.exists() && !left.isSymLink(), c.left == Left::File);
        if (c.left == Left::File) {
            // A move or replace must leave the content of "file" at the link's name.
            EXPECT_EQ(TestSupport::ReadFile(link), QByteArray("new"));
        }
    }

    // A second name of a link is the link, not its target.
    QDir(root).removeRecursively();
    // The probe folder is made here because, unlike in the loop, no WriteFile comes before
    // PlantLink.
    QDir().mkpath(root);
    TestSupport::PlantLink(outside.FilePath("kept.txt"), link);
    // The second argument is the existing name. The new name "second" must come out as a symbolic
    // link, a second name of the link and not of kept.txt.
    EXPECT_TRUE(CreateHardLinkW(Wide(root + "/second").c_str(), name.c_str(), nullptr));
    EXPECT_TRUE(QFileInfo(root + "/second").isSymLink());
}

// Opens never block: a FIFO (no writer) or a device opens at once, and GetFileType tells it from a file.
TEST(FilesTest, OpensNeverBlock)
{
    const TestSupport::TemporaryMachine machine;
    const QString fifo = WinSim::MapWindowsPath("C:/ProgramData/probe/fifo");
    QDir().mkpath(QFileInfo(fifo).path());
    // A FIFO with no writer. Opening it for reading must return at once, and its attributes report
    // FILE_ATTRIBUTE_DEVICE, not a file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(GetFileAttributesW(Wide(fifo).c_str()), FILE_ATTRIBUTE_DEVICE);
    HANDLE file = CreateFileW(Wide(fifo).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), FILE_TYPE_PIPE);
    char buffer[4];
    // `read` is seeded with 7 so the check proves that ReadFile set it. With no writer, the FIFO
    // reads as end of file, giving 0 bytes.
    DWORD read = 7;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    CloseHandle(file);
    // Opening the FIFO for writing with no reader fails with ERROR_PIPE_NOT_CONNECTED instead of
    // waiting for one.
    EXPECT_EQ(OpenCode(fifo, GENERIC_WRITE, OPEN_EXISTING), ERROR_PIPE_NOT_CONNECTED) << "no reader";

    // A host device path passed as is; a character device gives FILE_TYPE_CHAR.
    HANDLE device = CreateFileW(L"/dev/zero", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
    CloseHandle(device);
}

}  // namespace
