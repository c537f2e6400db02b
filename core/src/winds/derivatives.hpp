// Horizontal finite differences of 2-D fields ([ny][nx], west-east fastest): centred inside,
// one-sided at the edges, 0 along an axis of a single point.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavrel::winds {

// ∂f/∂x with grid spacing dx (m); f must hold nx·ny values.
[[nodiscard]] std::vector<double> ddx(std::span<const double> f, std::size_t nx, std::size_t ny,
                                      double dx);

// ∂f/∂y with grid spacing dy (m); f must hold nx·ny values.
[[nodiscard]] std::vector<double> ddy(std::span<const double> f, std::size_t nx, std::size_t ny,
                                      double dy);

// ∂v/∂x − ∂u/∂y (s⁻¹) on the grid, without map factors.
[[nodiscard]] std::vector<double> relative_vorticity(std::span<const double> u,
                                                     std::span<const double> v, std::size_t nx,
                                                     std::size_t ny, double dx, double dy);

}  // namespace tavrel::winds
