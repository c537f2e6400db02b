#include "thermo/sounding.hpp"

#include "error.hpp"

namespace tavrel::thermo {

std::vector<double> gather_column(std::span<const double> field, std::size_t nz, std::size_t ny,
                                  std::size_t nx, std::size_t j, std::size_t i) {
    std::vector<double> column(nz);
    const std::size_t plane = nx * ny;
    for (std::size_t k = 0; k < nz; ++k) {
        const std::size_t index = i + nx * j + plane * k;
        require(index < field.size(), "gather_column: index out of range");
        column[k] = field[index];
    }
    return column;
}

}  // namespace tavrel::thermo
