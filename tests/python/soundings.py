"""Realistic soundings written as the columns of a small WRF-like file, for checking the parcel
diagnostics column by column against an independent implementation.

Each sounding is a function of height (temperature and relative humidity); pressure follows
from hydrostatic balance with the virtual temperature. The file holds one sounding per column
(ny = 1), in float64, with the fields the parcel diagnostics read.
"""

from __future__ import annotations

import numpy as np

G = 9.80665  # the reader's gravity: heights are geopotential / G
RD = 287.04
CP = 1004.0
TOP = 18000.0  # m
NZ = 50


def _saturation_vapour_pressure(tc):
    return 6.112 * np.exp(17.67 * tc / (tc + 243.5))


def _mixing_ratio(rh, tc, p_hpa):
    e = rh * _saturation_vapour_pressure(tc)
    return 0.622 * e / (p_hpa - e)


def dewpoint(p_hpa, qv):
    """Bolton dewpoint (°C) of mixing ratio qv (kg/kg) at p, as the diagnostics compute it."""
    q = np.maximum(qv, 1e-10)
    e = p_hpa * q / (q + 0.622)
    log_ratio = np.log(np.maximum(e, 1e-10) / 6.112)
    return 243.5 * log_ratio / (17.67 - log_ratio)


def _piecewise(z, knots):
    zs, values = zip(*knots)
    return np.interp(z, zs, values)


def _supercell(z):
    """The classic analytic supercell sounding: θ and RH as powers of height to a tropopause
    at 12 km (343 K, 213 K), mixing ratio capped at 14 g/kg near the ground."""
    ztr = 12000.0
    ratio = np.minimum(z / ztr, 1.0) ** 1.25
    theta = np.where(z <= ztr, 300.0 + 43.0 * ratio, 343.0 * np.exp(G * (z - ztr) / (CP * 213.0)))
    rh = np.where(z <= ztr, 1.0 - 0.75 * ratio, 0.25)
    return {"theta": theta, "rh": rh, "qv_max": 0.014, "psfc": 1000.0}


def _capped(z):
    """A moist mixed layer under a strong inversion and an elevated mixed layer."""
    t = _piecewise(z, [(0, 30.0), (1200, 18.5), (1500, 24.0), (5000, -5.0), (12000, -53.0),
                       (TOP, -53.0)])
    rh = _piecewise(z, [(0, 0.6), (1200, 0.9), (1500, 0.25), (6000, 0.3), (TOP, 0.2)])
    return {"t": t, "rh": rh, "psfc": 1000.0}


def _winter(z):
    """A dry, stable winter column: a shallow inversion over cold ground."""
    t = _piecewise(z, [(0, -5.0), (500, -2.0), (3000, -14.0), (9000, -55.0), (TOP, -58.0)])
    rh = _piecewise(z, [(0, 0.7), (1500, 0.4), (TOP, 0.2)])
    return {"t": t, "rh": rh, "psfc": 1025.0}


def _tropical(z):
    """A humid tropical column over the sea at 1013 hPa, close to moist adiabatic."""
    t = _piecewise(z, [(0, 27.5), (1000, 21.5), (5000, -0.5), (10000, -34.0), (16000, -75.0),
                       (TOP, -66.0)])
    rh = _piecewise(z, [(0, 0.82), (1000, 0.88), (3000, 0.6), (8000, 0.45), (TOP, 0.3)])
    return {"t": t, "rh": rh, "psfc": 1013.0}


SOUNDINGS = {
    "supercell": _supercell,
    "capped": _capped,
    "winter": _winter,
    "tropical": _tropical,
}


def column(name):
    """(heights of the w levels, heights, pressure hPa, temperature °C, qv) of one sounding,
    and the surface point (pressure hPa, temperature °C, qv)."""
    s_w = np.linspace(0.0, 1.0, NZ + 1)
    z_w = TOP * s_w**1.5
    z = 0.5 * (z_w[:-1] + z_w[1:])
    fine = np.linspace(0.0, TOP, 3601)
    spec = SOUNDINGS[name](fine)
    # Integrate pressure upward on a fine grid from the surface, with the virtual temperature.
    p = np.empty_like(fine)
    tc = np.empty_like(fine)
    qv = np.empty_like(fine)
    p[0] = spec["psfc"]
    for i in range(len(fine)):
        if "theta" in spec:
            tc[i] = spec["theta"][i] * (p[i] / 1000.0) ** (RD / CP) - 273.15
        else:
            tc[i] = spec["t"][i]
        qv[i] = _mixing_ratio(spec["rh"][i], tc[i], p[i])
        if "qv_max" in spec:
            qv[i] = min(qv[i], spec["qv_max"])
        if i + 1 < len(fine):
            tv = (tc[i] + 273.15) * (1.0 + 0.608 * qv[i])
            p[i + 1] = p[i] * np.exp(-G * (fine[i + 1] - fine[i]) / (RD * tv))
    at = lambda values: np.interp(z, fine, values)  # noqa: E731
    surface = (p[0], tc[0], qv[0])
    return z_w, z, at(p), at(tc), at(qv), surface


def write_soundings(path, names=tuple(SOUNDINGS)):
    """Writes one column per sounding (nx = len(names), ny = 1); returns the path."""
    import netCDF4

    nx, nz = len(names), NZ
    cols = [column(n) for n in names]
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        for dim, size in (("Time", 1), ("bottom_top", nz), ("bottom_top_stag", nz + 1),
                          ("south_north", 1), ("west_east", nx), ("south_north_stag", 2),
                          ("west_east_stag", nx + 1)):
            ds.createDimension(dim, size)
        mass = ("Time", "bottom_top", "south_north", "west_east")
        stag = ("Time", "bottom_top_stag", "south_north", "west_east")
        surf = ("Time", "south_north", "west_east")

        def put(name, dims, values):
            ds.createVariable(name, "f8", dims)[0] = values

        def levels(i, n=nz):  # field i of every column, as [levels, 1, nx]
            if not cols:
                return np.zeros((n, 1, 0))
            return np.stack([c[i] for c in cols], axis=-1)[:, None, :]

        p_pa = levels(2) * 100.0
        tk = levels(3) + 273.15
        put("P", mass, np.zeros_like(p_pa))
        put("PB", mass, p_pa)
        put("T", mass, tk / (p_pa / 100000.0) ** 0.2857142857 - 300.0)
        put("QVAPOR", mass, levels(4))
        z_w = levels(0, nz + 1)
        put("PH", stag, np.zeros_like(z_w))
        put("PHB", stag, z_w * G)
        put("HGT", surf, np.zeros((1, nx)))
        put("PSFC", surf, np.array([[c[5][0] * 100.0 for c in cols]]).reshape(1, nx))
        put("T2", surf, np.array([[c[5][1] + 273.15 for c in cols]]).reshape(1, nx))
        put("Q2", surf, np.array([[c[5][2] for c in cols]]).reshape(1, nx))
    return path
