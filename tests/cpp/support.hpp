// Helpers shared by the C++ tests: where the written test files are, and scratch files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::test {

// A file written by tests/fixtures/make_fixtures.py.
std::string fixture(const std::string& name);
// The real WRF sample file, or "" when it is not present.
std::string sample_file();
// Reads a whole file.
std::vector<std::uint8_t> slurp(const std::string& path);
// Reads a float64 array written beside the fixtures as raw little-endian values.
std::vector<double> expected_f64(const std::string& name);

// A file in a fresh temporary directory, removed with the object.
class ScratchFile {
public:
    explicit ScratchFile(const std::vector<std::uint8_t>& bytes);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace tavrel::test
