"""Small WRF-like files built from given columns, for diagnostics whose cases are columns.

Every field is written as float64, so the values tavrel reads are the values given. The
pressure is all perturbation (PB = 0), the geopotential all perturbation (PHB = 0) and chosen
so that the mass levels lie at the given heights; the potential temperature is derived from
the given temperature. Tests compare against tavrel's own base fields ("pressure", "tc",
"height_agl", …), which other tests check against their formulas.
"""

from __future__ import annotations

import netCDF4
import numpy as np

G = 9.80665
KAPPA = 0.2857142857


def _as_3d(a):
    a = np.asarray(a, dtype="f8")
    return a.reshape(a.shape[0], 1, -1) if a.ndim == 2 else a


def _as_2d(a, shape):
    return np.broadcast_to(np.asarray(a, dtype="f8"), shape)


def write_columns(path, *, p_pa, temp_k, z_msl, qv=0.0, hgt=0.0, t2=None, q2=None, psfc=None,
                  u10=0.0, v10=0.0, extra=None, omit=()):
    """Writes one time of the columns and returns the path.

    p_pa, temp_k, z_msl, qv: [nz, ncol] (one row of columns) or [nz, ny, nx]; the 2-D fields
    broadcast to [ny, nx]. t2 and psfc default to the lowest level's, q2 to its qv. extra:
    more variables by name (values of any shape, written with a leading time axis). omit:
    standard variables to leave out.
    """
    p = _as_3d(p_pa)
    shape3 = p.shape
    temp = np.broadcast_to(_as_3d(temp_k), shape3)
    z = np.broadcast_to(_as_3d(z_msl), shape3)
    q = np.broadcast_to(_as_3d(qv) if np.ndim(qv) >= 2 else np.asarray(qv, "f8"), shape3)
    nz, ny, nx = shape3
    shape2 = (ny, nx)
    hgt = _as_2d(hgt, shape2)
    phi = np.empty((nz + 1, ny, nx))
    phi[0] = G * hgt
    for k in range(nz):
        phi[k + 1] = 2.0 * G * z[k] - phi[k]
    with np.errstate(all="ignore"):  # non-physical pressures give non-finite θ, as meant
        theta = temp * (100000.0 / p) ** KAPPA
    fields = {
        "T": theta - 300.0,
        "P": p,
        "PB": np.zeros(shape3),
        "PH": phi,
        "PHB": np.zeros_like(phi),
        "QVAPOR": q,
        "HGT": hgt,
        "T2": _as_2d(temp[0] if t2 is None else t2, shape2),
        "Q2": _as_2d(q[0] if q2 is None else q2, shape2),
        "PSFC": _as_2d(p[0] if psfc is None else psfc, shape2),
        "U10": _as_2d(u10, shape2),
        "V10": _as_2d(v10, shape2),
        "LU_INDEX": np.full(shape2, 12.0),  # cropland: no lakes
    }
    for name in omit:
        del fields[name]
    fields.update(extra or {})
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.createDimension("Time", None)
        ds.createDimension("DateStrLen", 19)
        times = ds.createVariable("Times", "S1", ("Time", "DateStrLen"))
        times[0] = netCDF4.stringtochar(np.array(["2024-05-20_18:00:00"], dtype="S19"))
        for name, values in fields.items():
            values = np.asarray(values, dtype="f8")
            dims = ["Time"]
            for axis, size in enumerate(values.shape):
                dim = f"{name}_{axis}"
                ds.createDimension(dim, size)
                dims.append(dim)
            ds.createVariable(name, "f8", dims)[0] = values
    return path
