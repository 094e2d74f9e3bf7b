// Packages behind a signed installer program: the configuration block lies in
// front of the certificate table, a table cut off is damage, and the
// uninstaller copy carries no trace of the signature.
#include <gtest/gtest.h>

#include "engine/installengine.h"
#include "package/package.h"
#include "packagefixture.h"
#include "pefixture.h"
#include "testutil.h"

using namespace quill;
using namespace quilltest;

namespace {

// A 1000-byte program stub followed by a raw entry, an LZ entry under \docs and a licence. It
// returns the Fixture, not the bytes, so the copy test can compare against fx.stub.
Fixture PeStubPackage() {
    Fixture fx;
    PeFixture stub;
    stub.size = 1000;
    fx.stub = stub.Build();
    fx.entries.push_back({"a.txt", "", RawBlock(Bytes(64, 'a'), true)});
    fx.entries.push_back({"b.txt", "\\docs", LzBlock(Bytes(300, 'b'), true)});
    fx.licence = "Terms\r\n";
    fx.hasLicense = 1;
    return fx;
}

// Every read goes through the same pkg.exe, overwritten each time. A failed open is reported, but
// ReadPackage still runs.
PackageStatus Read(const TempDir& dir, const Bytes& bytes, PackageInfo& info) {
    const std::string path = dir / "pkg.exe";
    WriteWholeFile(path, bytes);
    BinaryFile f;
    EXPECT_TRUE(OpenForRead(f, path));
    return ReadPackage(f, info);
}

}  // namespace

TEST(SignedPackage, ReadsAsTheUnsignedPackage) {
    TempDir dir;
    const Bytes plain = PeStubPackage().Build();
    Bytes signed_ = plain;
    // For the signed file, packageEnd must still equal the plain size: neither the padding nor the
    // appended table counts as package.
    AppendCertificateTable(signed_, 1200);
    ASSERT_NE(plain.size() % 8, 0u);  // the signing tool pads in front of the table

    PackageInfo a, b;
    ASSERT_EQ(Read(dir, plain, a), PackageStatus::Ok);
    ASSERT_EQ(Read(dir, signed_, b), PackageStatus::Ok);
    EXPECT_FALSE(a.isSigned);
    EXPECT_TRUE(b.isSigned);
    EXPECT_EQ(a.packageEnd, static_cast<int64_t>(plain.size()));
    EXPECT_EQ(b.packageEnd, static_cast<int64_t>(plain.size()));
    EXPECT_EQ(b.licence, "Terms\r\n");
    EXPECT_TRUE(b.licenceLoaded);
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[1].subPath, "\\docs");
    LayoutProblem problem;
    EXPECT_TRUE(CheckPackageLayout(b, problem)) << DescribeLayoutProblem(b, problem);
}

TEST(SignedPackage, DamageAndBareProgramsAreToldApart) {
    TempDir dir;
    const Bytes plain = PeStubPackage().Build();
    Bytes signed_ = plain;
    AppendCertificateTable(signed_, 1200);
    const size_t stubSize = 1000;
    // what | the file | status
    struct Case {
        const char* what;
        Bytes file;
        PackageStatus status;
    };
    // The 1000-byte stub alone is shorter than the configuration block, whose fields reach past
    // offset 4456, so it reads as NoConfig. The 8000-byte program is long enough to hold one and
    // fails at the marker instead. Cutting 1200 bytes removes the table but leaves the padding in
    // front of it, which is still CertificateCut.
    const Case cases[] = {
        {"the program alone", Bytes(plain.begin(), plain.begin() + stubSize), PackageStatus::NoConfig},
        {"a larger program alone", PeFixture{8000}.Build(), PackageStatus::NoMarker},
        {"unsigned, cut by 100 bytes", Bytes(plain.begin(), plain.end() - 100), PackageStatus::CutShort},
        {"unsigned, cut inside the archive", Bytes(plain.begin(), plain.begin() + stubSize + 900),
         PackageStatus::CutShort},
        {"signed, table cut in the middle", Bytes(signed_.begin(), signed_.end() - 600), PackageStatus::CertificateCut},
        {"signed, table cut off whole", Bytes(signed_.begin(), signed_.end() - 1200), PackageStatus::CertificateCut},
        {"short and no program", Bytes(100, 'x'), PackageStatus::NoConfig},
    };
    for (const Case& c : cases) {
        PackageInfo info;
        EXPECT_EQ(Read(dir, c.file, info), c.status) << c.what;
        // Only the two cut statuses count as damage; a bare program or a short file is not a
        // damaged package.
        EXPECT_EQ(IsDamagedPackage(c.status), c.status == PackageStatus::CutShort ||
                                                  c.status == PackageStatus::CertificateCut);
    }
}

TEST(SignedPackage, UninstallerCopyHasNoSignatureFields) {
    TempDir dir;
    const Fixture fx = PeStubPackage();
    const Bytes plain = fx.Build();
    Bytes signed_ = plain;
    AppendCertificateTable(signed_, 64);
    // The copy of the signed package must equal the bare stub byte for byte, just as the unsigned
    // one does; only the stub's length is copied.
    for (const Bytes* package : {&plain, static_cast<const Bytes*>(&signed_)}) {
        WriteWholeFile(dir / "pkg.exe", *package);
        BinaryFile in, out;
        ASSERT_TRUE(OpenForRead(in, dir / "pkg.exe"));
        ASSERT_TRUE(CreateForWrite(out, dir / "copy.exe"));
        Bytes buffer(333);  // small, so the fields fall across reads
        CopyExecutablePart(in, out, static_cast<int64_t>(fx.stub.size()), buffer.data(),
                           static_cast<int32_t>(buffer.size()));
        CloseBinaryFile(out);
        EXPECT_EQ(ReadWholeFile(dir / "copy.exe"), fx.stub);
    }
}
