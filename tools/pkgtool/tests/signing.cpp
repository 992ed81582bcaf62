// Signing and verifying with Debian's openssl and osslsigncode for the tests.
#include "tools/pkgtool/tests/signing.h"

#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The key and certificate, made once a test process (ctest may run several at once); never
// kept in the source tree.
const std::string& KitFolder() {
    // Cached in a static string: only the first call runs openssl. The process id in the name
    // keeps parallel test processes apart. After a failed openssl run the folder is still
    // returned, and later signing fails there.
    static std::string folder;
    if (folder.empty()) {
        folder = FreshFolder("signing-" + std::to_string(getpid()));
        int code = 0;
        std::string out = Capture(
            "cd '" + folder +
                "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                "-days 2 -subj '/CN=pkgtool test signer' -addext extendedKeyUsage=codeSigning",
            &code);
        EXPECT_EQ(0, code) << "openssl could not make a test certificate:\n" << out;
    }
    return folder;
}

uint32_t Get32At(const std::string& s, size_t at) {
    const unsigned char* p = (const unsigned char*)s.data() + at;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
} // namespace

// stderr is merged into the captured text. `code` is -1 when the command cannot be started or
// waited for, otherwise the exit status.
std::string Capture(const std::string& command, int* code) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *code = -1;
        return "cannot run: " + command;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    int status = pclose(pipe);
    *code = status == -1 ? -1 : WEXITSTATUS(status);
    return text;
}

// The old output is removed first, so a failed signing cannot leave an earlier file to be read
// back.
void SignFile(const std::string& in, const std::string& out, const char* hash, int nest) {
    const std::string& kit = KitFolder();
    int code = 0;
    std::string said =
        Capture(std::string("rm -f '") + out + "' && osslsigncode sign" + (nest ? " -nest" : "") +
                    " -certs '" + kit + "/cert.pem' -key '" + kit + "/key.pem' -h " + hash +
                    " -in '" + in + "' -out '" + out + "'",
                &code);
    ASSERT_EQ(0, code) << "osslsigncode sign failed:\n" << said;
}

// The plain, signed and nested files are shared and overwritten on every call; the returned string
// is the only copy kept.
std::string SignedTestPe(int pe32Plus, int nested) {
    const std::string& dir = KitFolder();
    WriteBytes(dir + "/plain.exe", MakeTestPe({pe32Plus, "", 0, 0}));
    SignFile(dir + "/plain.exe", dir + "/signed.exe", nested ? "sha1" : "sha256", 0);
    if (nested)
        SignFile(dir + "/signed.exe", dir + "/nested.exe", "sha256", 1);
    return ReadBytes(dir + (nested ? "/nested.exe" : "/signed.exe"));
}

// An empty result requires exit 0, a "Succeeded" line, the exact signature count and no warning or
// failure. Anything else returns the whole output for the test message.
std::string VerifyProblem(const std::string& bytes, int signatures) {
    const std::string& kit = KitFolder();
    WriteBytes(kit + "/verify.exe", bytes);
    int code = 0;
    std::string said = Capture(
        "osslsigncode verify -in '" + kit + "/verify.exe' -CAfile '" + kit + "/cert.pem'", &code);
    std::string count = "Number of verified signatures: " + std::to_string(signatures) + "\n";
    if (code == 0 && said.find("\nSucceeded") != std::string::npos &&
        said.find(count) != std::string::npos && said.find("Warning") == std::string::npos &&
        said.find("Failed") == std::string::npos)
        return "";
    return "osslsigncode verify exited " + std::to_string(code) + ":\n" + said;
}

// The dword at 0x3C gives the PE signature's offset. Adding 4 for the signature and 20 for the
// file header reaches the optional header, where the checksum is at 64 in both formats.
size_t ChecksumAt(const std::string& file) {
    return Get32At(file, 0x3C) + 24 + 64;
}

// Bytes 0B 02 are the PE32+ magic. The data directories start 96 or 112 bytes in, and the
// certificate table is entry 4 of 8 bytes. For example, 0x80 + 24 + 96 + 32 = 0x118 for PE32.
size_t DirectoryAt(const std::string& file) {
    size_t optional = Get32At(file, 0x3C) + 24;
    int pe32Plus = (unsigned char)file[optional] == 0x0B && (unsigned char)file[optional + 1] == 2;
    return optional + (pe32Plus ? 112 : 96) + 4 * 8;
}

TableFields FieldsOf(const std::string& file) {
    TableFields f = {};
    f.checksum = Get32At(file, ChecksumAt(file));
    f.offset = Get32At(file, DirectoryAt(file));
    f.size = Get32At(file, DirectoryAt(file) + 4);
    // With no table, or with fewer than 12 bytes of it in the file, only the header fields are
    // filled.
    if (f.size == 0 || (uint64_t)f.offset + 8 + 4 > file.size())
        return f;
    f.entryLength = Get32At(file, f.offset);
    const unsigned char* der = (const unsigned char*)file.data() + f.offset + 8;
    // osslsigncode writes the outer SEQUENCE with a two-byte length for signatures this size.
    f.derLength = der[1] == 0x82 ? 4u + (der[2] << 8 | der[3]) : 0;
    return f;
}
