// The executable headers in front of a package: GUI or not, where the image
// ends, and where a code signature's certificate table ends the package.
#include <gtest/gtest.h>

#include "package/peimage.h"
#include "pefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

struct Read {
    bool valid;
    PeImage pe;
    PackageEnd end;
};

Read ReadFile(const TempDir& dir, const Bytes& bytes) {
    const std::string path = dir / "file.exe";
    WriteWholeFile(path, bytes);
    BinaryFile f;
    EXPECT_TRUE(OpenForRead(f, path));
    Read r;
    r.valid = ReadPeImage(f, GetFileSize64(f), r.pe);
    r.end = FindPackageEnd(f, GetFileSize64(f));
    return r;
}

}  // namespace

TEST(PeImage, TellsGuiProgramsFromOtherFiles) {
    TempDir dir;
    PeFixture gui;
    const Read g = ReadFile(dir, gui.Build());
    ASSERT_TRUE(g.valid);
    EXPECT_TRUE(g.pe.IsGuiExecutable());
    EXPECT_EQ(g.pe.machine, 0x14C);
    EXPECT_EQ(g.pe.imageEnd, 1024);
    EXPECT_EQ(g.pe.checksumPosition, static_cast<int64_t>(PeFixture::kChecksum));
    EXPECT_EQ(g.pe.securityPosition, static_cast<int64_t>(PeFixture::kSecurity));
    EXPECT_FALSE(g.pe.HasCertificateEntry());

    PeFixture console;
    console.subsystem = 3;
    EXPECT_FALSE(ReadFile(dir, console.Build()).pe.IsGuiExecutable());
    PeFixture dll;
    dll.dll = true;
    EXPECT_FALSE(ReadFile(dir, dll.Build()).pe.IsGuiExecutable());

    // Not executables, or headers that point outside the file.
    Bytes mzOnly(1000, 0);
    mzOnly[0] = 'M';
    mzOnly[1] = 'Z';
    Bytes farHeader = gui.Build();
    farHeader[0x3C] = 0xF0;
    farHeader[0x3D] = 0xFF;
    Bytes badMagic = gui.Build();
    badMagic[PeFixture::kOptional] = 0x07;
    Bytes manySections = gui.Build();
    manySections[0x46] = 200;
    for (const Bytes& b : {Bytes(), Bytes(10, 'M'), Bytes(1000, 'x'), mzOnly, farHeader, badMagic, manySections}) {
        const Read r = ReadFile(dir, b);
        EXPECT_FALSE(r.valid);
        EXPECT_FALSE(r.pe.IsGuiExecutable());
        EXPECT_EQ(r.end.status, PackageEndStatus::Unsigned);
        EXPECT_EQ(r.end.end, static_cast<int64_t>(b.size()));
    }
}

TEST(PeImage, ACertificateTableAtTheEndEndsThePackage) {
    TempDir dir;
    PeFixture stub;
    Bytes file = stub.Build();
    file.resize(5000, 0x11);  // a package behind the image
    const Bytes unsigned_ = file;
    AppendCertificateTable(file, 64);
    const int64_t table = 5000;

    const Read plain = ReadFile(dir, unsigned_);
    EXPECT_EQ(plain.end.status, PackageEndStatus::Unsigned);
    EXPECT_EQ(plain.end.end, 5000);

    const Read signed_ = ReadFile(dir, file);
    EXPECT_EQ(signed_.end.status, PackageEndStatus::Signed);
    EXPECT_EQ(signed_.end.end, table);

    // struct: what is left of the file | how its end is read | where the package ends
    struct Case {
        const char* what;
        size_t keep;  // bytes of the signed file kept; 0 = add 16 bytes instead
        PackageEndStatus status;
        int64_t end;
    };
    const Case cases[] = {
        {"table cut in the middle", 5000 + 30, PackageEndStatus::CertificateCut, 5030},
        {"table cut off whole", 5000, PackageEndStatus::CertificateCut, 5000},
        {"cut into the package", 4000, PackageEndStatus::CertificateCut, 4000},
        {"bytes behind the table", 0, PackageEndStatus::Unsigned, 5000 + 64 + 16},
    };
    for (const Case& c : cases) {
        Bytes b = file;
        if (c.keep) b.resize(c.keep);
        else b.insert(b.end(), 16, 0x22);
        const Read r = ReadFile(dir, b);
        EXPECT_EQ(r.end.status, c.status) << c.what;
        EXPECT_EQ(r.end.end, c.end) << c.what;
    }
}

TEST(PeImage, TheSigningMaskZeroesChecksumAndSecurityEntryOnly) {
    TempDir dir;
    PeFixture stub;
    Bytes file = stub.Build();
    const Bytes before = file;
    AppendCertificateTable(file, 16);
    const Read r = ReadFile(dir, file);
    const SigningMask mask = SigningMaskOf(r.pe);
    ASSERT_EQ(mask.count, 2);
    // Masked in pieces that split the fields, the signed header equals the
    // unsigned one.
    Bytes masked(file.begin(), file.begin() + static_cast<long>(before.size()));
    for (size_t at = 0; at < masked.size(); at += 7)
        ApplySigningMask(mask, static_cast<int64_t>(at), masked.data() + at,
                         static_cast<int64_t>(std::min<size_t>(7, masked.size() - at)));
    EXPECT_EQ(masked, before);
    EXPECT_EQ(SigningMaskOf(PeImage()).count, 0);
}
