// interp_log_p_pair for a run of falling pressures, without rescanning the profile each time.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "thermo/formulas.hpp"

namespace tavrel::thermo {

// When the profile's pressures never rise and hold no NaN, the first bracketing pair of a
// pressure lies at or above that of any higher pressure, so a search for a lower pressure can
// resume where the previous one ended; the logarithms of the levels are taken by the caller
// once. The values are those of interp_log_p_pair bit for bit; any other profile, a NaN
// pressure, or a pressure higher than the previous one falls back to (or restarts) the full
// search.
class LogPCursor {
public:
    LogPCursor(std::span<const double> pressures, std::span<const double> log_pressures,
               std::span<const double> temperatures, std::span<const double> dewpoints,
               bool never_rising)
        : p_(pressures),
          log_p_(log_pressures),
          t_(temperatures),
          td_(dewpoints),
          monotone_(never_rising) {}

    std::pair<double, double> at(double p) {
        if (!monotone_ || std::isnan(p)) return interp_log_p_pair(p, p_, t_, td_);
        if (p > last_) i_ = 0;
        last_ = p;
        const std::size_t n = p_.size();
        while (i_ + 1 < n && p_[i_ + 1] > p) ++i_;
        if (i_ + 1 >= n || !(p_[i_] >= p)) return {t_[n - 1], td_[n - 1]};
        return interp_log_p_between(p, i_, log_p_[i_], log_p_[i_ + 1], t_, td_);
    }

    // True when no pressure is NaN and none is higher than the one before it.
    static bool never_rising(std::span<const double> pressures) {
        for (std::size_t i = 0; i < pressures.size(); ++i) {
            if (std::isnan(pressures[i])) return false;
            if (i > 0 && pressures[i] > pressures[i - 1]) return false;
        }
        return true;
    }

private:
    std::span<const double> p_, log_p_, t_, td_;
    bool monotone_;
    std::size_t i_ = 0;
    double last_ = std::numeric_limits<double>::infinity();
};

}  // namespace tavrel::thermo
