// Extracts ZIP archives as ProfileArchiver does: profile-extract ARCHIVE... DESTINATION
// It calls the archiver's Qt-free extraction over the stand-in's kernel calls alone, so it loads neither
// Qt nor the stand-in library (paths are the host's: no machine maps them).
#include "Common/Archive/Standalone/ArchiveExtraction.h"
#include "Common/Exception/SystemMessage.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The platform's text for a failed read's code, and the code: "Access is denied. (5)".
std::string Reason(DWORD code)
{
    const std::string reason = Korvel::DisplayCalibration::Common::Exception::SystemMessage(std::int32_t(code));
    return (reason.empty() ? "" : reason + " ") + "(" + std::to_string(code) + ")";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE... DESTINATION\n", argv[0]);
        return 2;
    }
    // Each entry's decoder frees its buffers at its end and the next one takes them again: kept by the
    // process instead of returned to the system each time (a heap shrink and regrowth per entry), as the
    // process ends soon anyway.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    int status = 0;
    for (int i = 1; i < argc - 1; ++i) {
        try {
            Korvel::DisplayCalibration::Common::Archive::ExtractArchive(argv[i], argv[argc - 1], nullptr);
        } catch (const Korvel::DisplayCalibration::Common::Archive::ArchiveReadError& error) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[i], error.what(), Reason(error.Code()).c_str());
            status = 1;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
            status = 1;
        }
    }
    return status;
}
