/*
 * Locates test inputs and writes temporary files for the tests. Fixtures are found under the
 * directory named by TAVREL_FIXTURES, and an optional sample file comes from a path fixed at build
 * time. Whole files are read as bytes and can be reinterpreted as doubles. ScratchFile writes the
 * given bytes to file.h5 in a new temporary directory, which its destructor deletes.
 */
#include "support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrel::test {

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("TAVREL_FIXTURES");
    if (dir == nullptr)
        throw std::runtime_error("TAVREL_FIXTURES is not set (run the tests through ctest)");
    return std::string(dir) + "/" + name;
}

std::string sample_file() {
    const std::string path = TAVREL_SAMPLE_FILE;
    // An empty string tells callers the sample is absent, so they can skip rather than fail.
    return std::filesystem::exists(path) ? path : "";
}

std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<double> expected_f64(const std::string& name) {
    const auto bytes = slurp(fixture(name));
    // Trailing bytes short of a whole double are dropped. Values are taken in host byte order.
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

ScratchFile::ScratchFile(const std::vector<std::uint8_t>& bytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so tmpl then holds the name of the directory it
    // created.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ + "/file.h5";
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace tavrel::test
