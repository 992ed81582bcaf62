// Signing for the tests: a throwaway certificate made at test time, osslsigncode to sign and to
// verify, and the fields of a signed PE file read back without pkgtool's own code.
#pragma once
#include <cstdint>
#include <string>

// Signs `in` into `out` with the test certificate (made on first use, in the scratch folder) and
// the digest `hash` ("sha1", "sha256"); with `nest`, adds a nested signature to a signed `in`.
// Fails the test when osslsigncode does.
void SignFile(const std::string& in, const std::string& out, const char* hash, int nest);

// A small test PE (PE32, or PE32+ with `pe32Plus`) signed with SHA-256, or with SHA-1 and a
// nested SHA-256 signature when `nested`.
std::string SignedTestPe(int pe32Plus, int nested);

// Runs `osslsigncode verify` on `bytes` (written to a scratch file) with the test certificate as
// the trusted root. Returns "" when it exits 0, says "Succeeded", verified `signatures`
// signatures and warns of nothing (such as a wrong PE checksum); else what it printed.
std::string VerifyProblem(const std::string& bytes, int signatures);

// Runs a shell command; returns what it printed (stdout and stderr) and sets *code.
std::string Capture(const std::string& command, int* code);

// The fields of the certificate table of `file`, read straight from the bytes.
struct TableFields {
    uint32_t checksum;     // the optional header's CheckSum
    uint32_t offset, size; // the certificate table's directory entry
    uint32_t entryLength;  // the WIN_CERTIFICATE's dwLength
    uint32_t derLength;    // the signature's DER, header included
};
TableFields FieldsOf(const std::string& file);

// The position of the optional header's CheckSum and of the certificate directory entry.
size_t ChecksumAt(const std::string& file);
size_t DirectoryAt(const std::string& file);
