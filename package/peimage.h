// What the Windows executable headers at the front of a package file say
// about its pieces: where the program's own image ends, whether it is a GUI
// program, and where a code signature's certificate table lies.
//
// A code signature (osslsigncode, signtool) appends a certificate table to
// the file and points the security data directory at it, and it changes two
// header fields: the image checksum and that directory entry. Everything else
// of the file stays as the builder wrote it. So a signed installer's package
// ends where its certificate table begins, and the two fields are the only
// bytes in front of the package that the signing step may change.
#pragma once
#include <cstdint>

#include "services/binaryfile.h"

namespace quill {

struct PeImage {
    bool valid = false;            // "MZ", "PE\0\0" and a known optional header
    uint16_t machine = 0;          // 0x14C i386, 0x8664 x86-64
    uint16_t subsystem = 0;        // 2: Windows GUI
    uint16_t characteristics = 0;  // 0x2000: a DLL
    int64_t imageEnd = 0;          // behind the headers, the sections' raw data and a symbol table
    int64_t checksumPosition = 0;  // file position of the image checksum field
    int64_t securityPosition = 0;  // file position of the security directory entry; 0: none
    uint32_t certificateOffset = 0;  // the security directory: file position of the table
    uint32_t certificateSize = 0;    // and its length; both 0 in an unsigned file

    bool IsGuiExecutable() const { return valid && subsystem == 2 && (characteristics & 0x2000) == 0; }
    bool HasCertificateEntry() const { return valid && securityPosition != 0 && certificateSize != 0; }
};

inline constexpr uint16_t kPeSubsystemGui = 2;

// Reads the headers of the file. False (and `pe.valid` false) when the file
// does not begin with a readable executable header.
bool ReadPeImage(BinaryFile& file, int64_t fileSize, PeImage& pe);

// Where the package of a file ends.
enum class PackageEndStatus {
    Unsigned,        // no certificate table: the package runs to the end of the file
    Signed,          // the package ends where the certificate table begins
    CertificateCut,  // the security directory points past the end of the file
};

struct PackageEnd {
    PackageEndStatus status = PackageEndStatus::Unsigned;
    int64_t end = 0;  // file position right behind the configuration block
    PeImage pe;
};

// A certificate table that lies at the very end of the file ends the package
// in front of it; one that reaches past the end means the file was cut short.
// A table followed by more bytes (a signed program with a package appended
// after signing) does not end the package.
PackageEnd FindPackageEnd(BinaryFile& file, int64_t fileSize);

// The bytes a signing step may change, in file order. Bytes in these ranges
// count as zero wherever the package's digest covers them.
struct MaskedRange {
    int64_t position = 0;
    int64_t length = 0;
};
struct SigningMask {
    MaskedRange ranges[2];
    int count = 0;
};
SigningMask SigningMaskOf(const PeImage& pe);

// Zeroes the masked bytes of `data`, which holds the file bytes from
// `position` on.
void ApplySigningMask(const SigningMask& mask, int64_t position, uint8_t* data, int64_t length);

}  // namespace quill
