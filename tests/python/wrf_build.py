"""Small WRF files with fields chosen value by value, for diagnostics checked by hand.

`Column` describes one horizontally uniform atmosphere; `write_wrf` writes any set of fields
(float64, one time step) with the model's dimension names, staggered where the model
staggers them. Heights are set through PHB (PH = 0, HGT = 0 unless given), so the height of
mass level k above ground is the mean of the two w-level heights around it.
"""

from __future__ import annotations

import netCDF4
import numpy as np

G = 9.80665  # the core's geopotential-to-height divisor

STAGGER = {
    "U": (False, False, True),
    "V": (False, True, False),
    "W": (True, False, False),
    "PH": (True, False, False),
    "PHB": (True, False, False),
}


def write_wrf(path, fields: dict[str, np.ndarray], dx: float = 1000.0, dy: float | None = None):
    """Writes one time step of each field (3-D [nz, ny, nx] or 2-D [ny, nx], staggered sizes
    for U, V, W, PH, PHB) as float64, with DX and DY; returns the path as a str."""
    nz, ny, nx = np.shape(fields["T"])
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.createDimension("Time", 1)
        sizes = {}
        for name, n in (("bottom_top", nz), ("south_north", ny), ("west_east", nx)):
            ds.createDimension(name, n)
            ds.createDimension(name + "_stag", n + 1)
            sizes[name] = n
        for name, values in fields.items():
            values = np.asarray(values, dtype=np.float64)
            if values.ndim == 3:
                flags = STAGGER.get(name, (False, False, False))
                dims = tuple(d + ("_stag" if s else "") for d, s in
                             zip(("bottom_top", "south_north", "west_east"), flags))
            else:
                dims = ("south_north", "west_east")
            var = ds.createVariable(name, "f8", ("Time",) + dims)
            var[0] = values
        ds.DX = np.float32(dx)
        ds.DY = np.float32(dx if dy is None else dy)
    return str(path)


def stagger_x(a):
    """A U field whose destaggered values are `a` exactly when `a` is linear in x."""
    if a.shape[-1] < 2:  # one point (or none): the staggered values repeat it
        return np.concatenate((a, a), axis=-1) if a.shape[-1] else np.zeros(a.shape[:-1] + (1,))
    edge_lo = 1.5 * a[..., :1] - 0.5 * a[..., 1:2]
    edge_hi = 1.5 * a[..., -1:] - 0.5 * a[..., -2:-1]
    return np.concatenate((edge_lo, 0.5 * (a[..., :-1] + a[..., 1:]), edge_hi), axis=-1)


def stagger_y(a):
    return np.swapaxes(stagger_x(np.swapaxes(a, -1, -2)), -1, -2)


def column_fields(nx, ny, w_heights, theta=None, p_hpa=None, u=None, v=None, w=None,
                  lat=35.0, qvapor=0.0, mapfac=None, surface=None, alpha_deg=0.0):
    """The fields of a grid over flat ground: w-level heights `w_heights` (m, nz + 1 values),
    potential temperature (K) and pressure (hPa) per mass level (uniform in the horizontal
    unless given as 3-D arrays), u and v on mass points and w on the w levels (profiles,
    3-D arrays or scalars), latitude; `surface` adds PSFC (Pa), T2, Q2, U10 and V10 (scalars or
    [ny, nx]); alpha_deg the grid's rotation against the earth (COSALPHA, SINALPHA)."""
    w_heights = np.asarray(w_heights, dtype=float)
    nz = w_heights.size - 1
    shape3 = (nz, ny, nx)

    def full3(x, default):
        x = default if x is None else x
        x = np.asarray(x, dtype=float)
        if x.ndim == 1:
            x = x[:, None, None]
        return np.broadcast_to(x, shape3).copy()

    theta = full3(theta, np.linspace(300.0, 330.0, nz))
    p = full3(p_hpa, np.linspace(1000.0, 300.0, nz)) * 100.0
    fields = {
        "T": theta - 300.0,
        "P": np.zeros(shape3),
        "PB": p,
        "PH": np.zeros((nz + 1, ny, nx)),
        "PHB": np.broadcast_to(G * w_heights[:, None, None], (nz + 1, ny, nx)).copy(),
        "HGT": np.zeros((ny, nx)),
        "U": stagger_x(full3(u, np.zeros(nz))),
        "V": stagger_y(full3(v, np.zeros(nz))),
        "W": np.broadcast_to(_profile(0.0 if w is None else w), (nz + 1, ny, nx)).copy(),
        "QVAPOR": full3(qvapor, np.zeros(nz)),
        "XLAT": np.broadcast_to(np.asarray(lat, dtype=float), (ny, nx)).copy(),
    }
    plane = lambda x: np.broadcast_to(np.asarray(x, dtype=float), (ny, nx)).copy()
    for name, value in (surface or {}).items():
        fields[name] = plane(value)
    fields["COSALPHA"] = plane(np.cos(np.radians(alpha_deg)))
    fields["SINALPHA"] = plane(np.sin(np.radians(alpha_deg)))
    if mapfac is not None:
        fields["MAPFAC_M"] = np.broadcast_to(np.asarray(mapfac, dtype=float), (ny, nx)).copy()
    return fields


def convective_column(w_heights, t_surface=303.0, q_surface=0.016):
    """A conditionally unstable atmosphere over flat ground: temperature falling 7 K/km to
    12 km and constant above, moisture falling off over 2 km, hydrostatic pressure. Returns
    theta (K), p_hpa and qvapor of the mass levels and the surface fields."""
    z_w = np.asarray(w_heights, dtype=float)
    z_m = mass_heights(z_w)

    def temperature(z):
        return t_surface - 7e-3 * np.minimum(z, 12000.0)

    def moisture(z):
        return q_surface * np.exp(-z / 2000.0)

    fine = np.linspace(0.0, z_w[-1], 20001)
    tv = temperature(fine) * (1.0 + 0.608 * moisture(fine))
    log_p = np.log(100000.0) - np.concatenate(
        ([0.0], np.cumsum(9.81 / (287.04 * 0.5 * (tv[1:] + tv[:-1])) * np.diff(fine))))
    p_m = np.exp(np.interp(z_m, fine, log_p))
    theta = temperature(z_m) * (100000.0 / p_m) ** 0.2857142857
    surface = {"PSFC": 100000.0, "T2": t_surface, "Q2": q_surface}
    return {"theta": theta, "p_hpa": p_m / 100.0, "qvapor": moisture(z_m)}, surface


def _profile(x):
    x = np.asarray(x, dtype=float)
    return x[:, None, None] if x.ndim == 1 else x


def mass_heights(w_heights):
    w_heights = np.asarray(w_heights, dtype=float)
    return 0.5 * (w_heights[:-1] + w_heights[1:])
