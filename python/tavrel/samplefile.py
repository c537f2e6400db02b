"""Writes small WRF-like NetCDF-4 files: an idealised convective case, for demos, tests and
benchmarks.

The file is laid out as the model writes its history output: dimensions Time (unlimited),
DateStrLen, the mass, staggered and soil dimensions; a character ``Times`` variable; float32
fields chunked one time step per chunk, with shuffle and deflate. The case:

- a convective sounding: a warm moist boundary layer, a conditionally unstable troposphere
  with a steep mid-level lapse rate, and a tropopause near 12 km;
- a smooth hill, with pressure and geopotential hydrostatically consistent with the
  temperature and moisture of each column, split into base state (PB, PHB) and
  perturbation (P, PH);
- winds veering and strengthening with height (southeasterly near the ground, westerly
  aloft), stored grid-relative on the staggered grids;
- a few cloudy columns, saturated from the top of the boundary layer to the upper
  troposphere, with updrafts and hydrometeors, drifting north-east from one time to the next;
- water bodies in LU_INDEX: a 2 x 2 lake (category 21), a 3 x 3 lake with a diagonal
  neighbour (category 17, one cell 21), and a single-cell pond (category 16), on grids of at
  least 12 x 8 columns; they are cooler at 2 m and at the skin;
- hourly times with a warming boundary layer and slowly falling pressure.

Only numpy and netCDF4 are used. The values depend on the arguments alone (seeded).
"""

from __future__ import annotations

import os
from pathlib import Path

import numpy as np

__all__ = ["write_wrf_file", "VARIABLES"]

RD = 287.04  # dry-air gas constant of the model, J/(kg K)
CP = 7.0 * RD / 2.0
G = 9.81
P_TOP = 5000.0  # model top, Pa
START_HOUR = 18  # first time of the run, UTC

# Lambert conformal projection of the grid.
CEN_LAT, CEN_LON = 35.0, -97.5
TRUELAT1, TRUELAT2 = 30.0, 60.0

# Relative humidity of the environment against the pressure depth above the ground (hPa).
RH_DEPTH_HPA = [0.0, 150.0, 180.0, 700.0, 850.0, 950.0]
RH_VALUES = [0.75, 0.9, 0.62, 0.3, 0.1, 0.05]

# WRF categories (MODIS scheme) of the land cells; 16, 17 and 21 are the water categories.
LAND_CROPLAND, LAND_GRASSLAND, LAND_FOREST = 12, 10, 5

MASS = ("bottom_top", "south_north", "west_east")
W_LEVELS = ("bottom_top_stag", "south_north", "west_east")
SURFACE = ("south_north", "west_east")

# name: (dimensions after Time, description, units, stagger)
VARIABLES: dict[str, tuple[tuple[str, ...], str, str, str]] = {
    "U": (("bottom_top", "south_north", "west_east_stag"), "x-wind component", "m s-1", "X"),
    "V": (("bottom_top", "south_north_stag", "west_east"), "y-wind component", "m s-1", "Y"),
    "W": (W_LEVELS, "z-wind component", "m s-1", "Z"),
    "PH": (W_LEVELS, "perturbation geopotential", "m2 s-2", "Z"),
    "PHB": (W_LEVELS, "base-state geopotential", "m2 s-2", "Z"),
    "T": (MASS, "perturbation potential temperature (theta-t0)", "K", ""),
    "P": (MASS, "perturbation pressure", "Pa", ""),
    "PB": (MASS, "BASE STATE PRESSURE", "Pa", ""),
    "QVAPOR": (MASS, "Water vapor mixing ratio", "kg kg-1", ""),
    "QCLOUD": (MASS, "Cloud water mixing ratio", "kg kg-1", ""),
    "QRAIN": (MASS, "Rain water mixing ratio", "kg kg-1", ""),
    "QICE": (MASS, "Ice mixing ratio", "kg kg-1", ""),
    "QSNOW": (MASS, "Snow mixing ratio", "kg kg-1", ""),
    "QGRAUP": (MASS, "Graupel mixing ratio", "kg kg-1", ""),
    "HGT": (SURFACE, "Terrain Height", "m", ""),
    "PSFC": (SURFACE, "SFC PRESSURE", "Pa", ""),
    "T2": (SURFACE, "TEMP at 2 M", "K", ""),
    "Q2": (SURFACE, "QV at 2 M", "kg kg-1", ""),
    "U10": (SURFACE, "U at 10 M", "m s-1", ""),
    "V10": (SURFACE, "V at 10 M", "m s-1", ""),
    "TSK": (SURFACE, "SURFACE SKIN TEMPERATURE", "K", ""),
    "XLAT": (SURFACE, "LATITUDE, SOUTH IS NEGATIVE", "degree_north", ""),
    "XLONG": (SURFACE, "LONGITUDE, WEST IS NEGATIVE", "degree_east", ""),
    "COSALPHA": (SURFACE, "Local cosine of map rotation", "", ""),
    "SINALPHA": (SURFACE, "Local sine of map rotation", "", ""),
    "MAPFAC_M": (SURFACE, "Map scale factor on mass grid", "", ""),
    "LU_INDEX": (SURFACE, "LAND USE CATEGORY", "", ""),
}


def write_wrf_file(
    path: str | os.PathLike,
    nx: int = 60,
    ny: int = 50,
    nz: int = 30,
    nt: int = 3,
    complevel: int = 4,
    seed: int = 0,
    dx: float = 3000.0,
    omit: tuple[str, ...] | list[str] = (),
) -> Path:
    """Writes the sample case and returns its path.

    nx, ny, nz: mass points west-east, south-north and levels; nt: hourly times;
    complevel: deflate level (0 writes chunks without filters); dx: grid spacing in m (DX and
    DY); omit: names of variables to leave out (``Times`` included).
    """
    import netCDF4  # only the writer needs it

    if nx < 2 or ny < 2 or nz < 2 or nt < 0:
        raise ValueError("need nx, ny, nz >= 2 and nt >= 0")
    unknown = set(omit) - set(VARIABLES) - {"Times"}
    if unknown:
        raise ValueError(f"unknown variables to omit: {sorted(unknown)}")
    path = Path(path)
    case = _Case(nx, ny, nz, seed, dx)
    with netCDF4.Dataset(path, "w", format="NETCDF4_CLASSIC") as ds:
        _define(ds, case, complevel, set(omit))
        for t in range(nt):
            if "Times" not in omit:
                ds["Times"][t] = netCDF4.stringtochar(np.array([_time_text(t)], dtype="S19"))
            for name, values in case.fields(t).items():
                if name not in omit:
                    ds[name][t] = values.astype(np.float32)
    return path


def _time_text(t: int) -> str:
    day, hour = divmod(START_HOUR + t, 24)
    return f"2024-05-{20 + day:02d}_{hour:02d}:00:00"


def _define(ds, case: "_Case", complevel: int, omit: set[str]) -> None:
    nx, ny, nz = case.nx, case.ny, case.nz
    for name, size in (
        ("Time", None),
        ("DateStrLen", 19),
        ("west_east", nx),
        ("south_north", ny),
        ("bottom_top", nz),
        ("bottom_top_stag", nz + 1),
        ("west_east_stag", nx + 1),
        ("south_north_stag", ny + 1),
        ("soil_layers_stag", 4),
    ):
        ds.createDimension(name, size)
    if "Times" not in omit:
        ds.createVariable("Times", "S1", ("Time", "DateStrLen"), chunksizes=(1, 19))
    sizes = {name: len(dim) for name, dim in ds.dimensions.items()}
    compress = complevel > 0
    for name, (dims, description, units, stagger) in VARIABLES.items():
        if name in omit:
            continue
        var = ds.createVariable(
            name,
            "f4",
            ("Time",) + dims,
            zlib=compress,
            complevel=complevel,
            shuffle=compress,
            chunksizes=(1,) + tuple(sizes[d] for d in dims),
            fill_value=False,
        )
        var.FieldType = np.int32(104)
        var.MemoryOrder = "XYZ" if len(dims) == 3 else "XY "
        var.description = description
        var.units = units
        var.stagger = stagger
    ds.setncatts(
        {
            "TITLE": " OUTPUT FROM WRF V4.5 MODEL",
            "START_DATE": _time_text(0),
            "SIMULATION_START_DATE": _time_text(0),
            "WEST-EAST_GRID_DIMENSION": np.int32(nx + 1),
            "SOUTH-NORTH_GRID_DIMENSION": np.int32(ny + 1),
            "BOTTOM-TOP_GRID_DIMENSION": np.int32(nz + 1),
            "DX": np.float32(case.dx),
            "DY": np.float32(case.dx),
            "GRIDTYPE": "C",
            "MP_PHYSICS": np.int32(8),
            "CEN_LAT": np.float32(CEN_LAT),
            "CEN_LON": np.float32(CEN_LON),
            "TRUELAT1": np.float32(TRUELAT1),
            "TRUELAT2": np.float32(TRUELAT2),
            "MOAD_CEN_LAT": np.float32(CEN_LAT),
            "STAND_LON": np.float32(CEN_LON),
            "MAP_PROJ": np.int32(1),
            "MMINLU": "MODIFIED_IGBP_MODIS_NOAH",
            "NUM_LAND_CAT": np.int32(21),
            "ISWATER": np.int32(17),
            "ISLAKE": np.int32(21),
        }
    )


class _Case:
    """The time-independent parts of the case and the fields of each time."""

    def __init__(self, nx: int, ny: int, nz: int, seed: int, dx: float) -> None:
        self.nx, self.ny, self.nz, self.dx = nx, ny, nz, float(dx)
        self.seed = seed
        jj, ii = np.meshgrid(np.arange(ny, dtype=float), np.arange(nx, dtype=float), indexing="ij")
        self.x = ii / max(nx - 1, 1)  # 0..1 west to east
        self.y = jj / max(ny - 1, 1)  # 0..1 south to north
        self.ii, self.jj = ii, jj
        s = np.linspace(0.0, 1.0, nz + 1)
        self.eta_w = 1.0 - s**1.4  # finer levels near the ground
        self.eta_m = 0.5 * (self.eta_w[:-1] + self.eta_w[1:])
        self.z_ref, self.p_ref, self.t_ref = _reference_sounding()
        self.hgt = 800.0 * np.exp(-(((self.x - 0.5) / 0.18) ** 2 + ((self.y - 0.45) / 0.18) ** 2))
        self.lu_index = self._land_use()
        self.water = np.isin(self.lu_index, (16, 17, 21))
        self.xlat, self.xlong, self.cosalpha, self.sinalpha, self.mapfac = self._projection()
        rng = np.random.default_rng(seed)
        self.cloud_centres = rng.uniform(0.1, 0.75, size=(max(2, nx * ny // 600), 2))
        self.cloud_radius = min(max(1.2, 0.05 * min(nx, ny)), 4.0)  # cells
        self.base = self._base_state()

    def _land_use(self) -> np.ndarray:
        nx, ny = self.nx, self.ny
        lu = np.where(self.x < 0.5, LAND_CROPLAND, LAND_GRASSLAND).astype(float)
        lu[self.hgt > 400.0] = LAND_FOREST
        if nx >= 12 and ny >= 8:
            i, j = int(0.15 * nx), int(0.65 * ny)
            lu[j : j + 2, i : i + 2] = 21
            i, j = int(0.7 * nx), int(0.1 * ny)
            lu[j : j + 3, i : i + 3] = 17
            lu[j + 3, i + 3] = 21  # touches the lake only at a corner
            lu[int(0.85 * ny), int(0.5 * nx)] = 16
        return lu

    def _projection(self):
        lat = CEN_LAT + (self.jj - (self.ny - 1) / 2.0) * self.dx / 111_200.0
        coslat = np.cos(np.radians(lat))
        lon = CEN_LON + (self.ii - (self.nx - 1) / 2.0) * self.dx / (111_200.0 * coslat)
        phi1, phi2 = np.radians(TRUELAT1), np.radians(TRUELAT2)
        cone = np.log(np.cos(phi1) / np.cos(phi2)) / np.log(
            np.tan(np.pi / 4 + phi2 / 2) / np.tan(np.pi / 4 + phi1 / 2)
        )
        alpha = np.radians(lon - CEN_LON) * cone
        phi = np.radians(lat)
        mapfac = (np.cos(phi1) / np.cos(phi)) * (
            np.tan(np.pi / 4 + phi1 / 2) / np.tan(np.pi / 4 + phi / 2)
        ) ** cone
        return lat, lon, np.cos(alpha), np.sin(alpha), mapfac

    def _base_state(self) -> dict[str, np.ndarray]:
        """The model's dry reference atmosphere over the terrain (PB, PHB)."""
        p00, t00, lapse, t_iso = 100000.0, 290.0, 50.0, 200.0
        hgt = self.hgt
        ratio = t00 / lapse
        psb = p00 * np.exp(-ratio + np.sqrt(ratio**2 - 2.0 * G * hgt / (lapse * RD)))
        mu = psb - P_TOP
        pb = self.eta_m[:, None, None] * mu + P_TOP
        pwb = self.eta_w[:, None, None] * mu + P_TOP
        tb = np.maximum(t00 + lapse * np.log(pb / p00), t_iso)
        phb = np.empty_like(pwb)
        phb[0] = G * hgt
        for k in range(self.nz):
            phb[k + 1] = phb[k] + RD * tb[k] * np.log(pwb[k] / pwb[k + 1])
        return {"PB": pb, "PHB": phb}

    def _cloudiness(self, t: int) -> np.ndarray:
        """0..1 per column: the cloudy columns, drifting north-east with time."""
        out = np.zeros((self.ny, self.nx))
        for cx, cy in self.cloud_centres:
            ci = cx * (self.nx - 1) + 0.8 * t
            cj = cy * (self.ny - 1) + 0.4 * t
            r2 = (self.ii - ci) ** 2 + (self.jj - cj) ** 2
            out = np.maximum(out, np.exp(-r2 / (2.0 * self.cloud_radius**2)))
        return np.clip((out - 0.3) / 0.4, 0.0, 1.0) * min(1.0, 0.7 + 0.15 * t)

    def fields(self, t: int) -> dict[str, np.ndarray]:
        rng = np.random.default_rng((self.seed, t))
        nz, ny, nx = self.nz, self.ny, self.nx
        shape3 = (nz, ny, nx)
        cloud = self._cloudiness(t)

        # Surface pressure from the sounding at the terrain height, slowly falling, lower in
        # the north-west.
        ps = np.interp(self.hgt, self.z_ref, self.p_ref)
        ps = ps - 50.0 * t - 150.0 * (1.0 - self.x) * self.y
        mu = ps - P_TOP
        p = self.eta_m[:, None, None] * mu + P_TOP
        pw = self.eta_w[:, None, None] * mu + P_TOP
        depth_hpa = (ps - p) / 100.0  # pressure depth above the ground

        # Temperature from the sounding, with a boundary layer warmer in the east and
        # warming through the afternoon, cooler over water.
        temp = np.interp(-np.log(p), -np.log(self.p_ref), self.t_ref)
        bl_weight = np.clip(1.0 - depth_hpa / 150.0, 0.0, 1.0)
        bl_warming = 1.5 * self.x + 0.8 * t - 2.5 * self.water
        temp = temp + bl_weight * bl_warming + rng.normal(0.0, 0.1, shape3)
        t_surface = np.interp(-np.log(ps), -np.log(self.p_ref), self.t_ref) + bl_warming

        # Moisture: relative humidity of the environment, saturated in the cloudy columns
        # from the top of the boundary layer up to 250 hPa.
        rh = np.interp(depth_hpa, RH_DEPTH_HPA, RH_VALUES)
        in_cloud_layer = (depth_hpa >= 100.0) & (p >= 25000.0)
        cloud3 = cloud[None, :, :] * in_cloud_layer
        saturation = np.clip(cloud3 / 0.5, 0.0, 1.0)
        rh = rh + (1.005 - rh) * saturation
        rh = rh * np.where(saturation > 0.0, 1.0, 1.0 + rng.normal(0.0, 0.02, shape3))
        qv = _mixing_ratio(rh, temp, p)

        # Hydrostatic geopotential of the column from its virtual temperature.
        tv = temp * (1.0 + 0.608 * qv)
        geopotential = np.empty((nz + 1, ny, nx))
        geopotential[0] = G * self.hgt
        for k in range(nz):
            geopotential[k + 1] = geopotential[k] + RD * tv[k] * np.log(pw[k] / pw[k + 1])
        height_agl = 0.5 * (geopotential[:-1] + geopotential[1:]) / G - self.hgt

        # Winds: earth-relative hodograph, rotated to the grid.
        strength = 1.0 + 0.05 * t
        u_e, v_e = _hodograph(height_agl, strength)
        u_e = u_e + rng.normal(0.0, 0.3, shape3)
        v_e = v_e + rng.normal(0.0, 0.3, shape3)
        u_grid = u_e * self.cosalpha + v_e * self.sinalpha
        v_grid = v_e * self.cosalpha - u_e * self.sinalpha
        u10_e, v10_e = _hodograph(np.full((ny, nx), 10.0), strength)
        u10 = u10_e * self.cosalpha + v10_e * self.sinalpha
        v10 = v10_e * self.cosalpha - u10_e * self.sinalpha

        # Updrafts in the cloudy columns, zero at the ground and at the top.
        rise = np.sin(np.pi * np.clip((1.0 - self.eta_w) / 0.8, 0.0, 1.0))
        w = 8.0 * cloud[None, :, :] * rise[:, None, None]
        w[1:-1] += rng.normal(0.0, 0.05, (nz - 1, ny, nx))

        return {
            "U": _stagger_x(u_grid),
            "V": _stagger_y(v_grid),
            "W": w,
            "PH": geopotential - self.base["PHB"],
            "PHB": self.base["PHB"],
            "T": temp * (100000.0 / p) ** (RD / CP) - 300.0,
            "P": p - self.base["PB"],
            "PB": self.base["PB"],
            "QVAPOR": qv,
            "QCLOUD": 1.2e-3 * cloud3 * (temp > 248.0),
            "QRAIN": 8e-4 * cloud[None, :, :] * (temp > 273.15) * (p >= 25000.0),
            "QICE": 2e-4 * cloud3 * (temp < 263.0),
            "QSNOW": 4e-4 * cloud3 * (temp < 271.0),
            "QGRAUP": 6e-4 * cloud3 * (temp < 273.15) * (temp > 243.0),
            "HGT": self.hgt,
            "PSFC": ps,
            "T2": t_surface,
            "Q2": qv[0] * np.where(self.water, 0.97, 1.0),
            "U10": u10,
            "V10": v10,
            "TSK": t_surface + np.where(self.water, -1.0, 2.0),
            "XLAT": self.xlat,
            "XLONG": self.xlong,
            "COSALPHA": self.cosalpha,
            "SINALPHA": self.sinalpha,
            "MAPFAC_M": self.mapfac,
            "LU_INDEX": self.lu_index,
        }


def _reference_sounding():
    """Temperature against height, and the hydrostatic pressure of it (z m, p Pa, T K)."""
    z = np.arange(0.0, 26_000.0, 25.0)
    # Height (m) and temperature (K) of the corners: the boundary layer, a moist-adiabatic
    # layer, a steep mid-level layer, the upper troposphere, the tropopause and stratosphere.
    knots_z = [0.0, 1200.0, 3000.0, 6000.0, 12000.0, 15000.0, 26000.0]
    knots_t = [302.0, 290.6, 279.2, 255.8, 215.5, 215.5, 237.5]
    temp = np.interp(z, knots_z, knots_t)
    t_mid = 0.5 * (temp[:-1] + temp[1:])
    log_p = np.log(101_000.0) - np.concatenate(([0.0], np.cumsum(G * 25.0 / (RD * t_mid))))
    return z, np.exp(log_p), temp


def _mixing_ratio(rh: np.ndarray, temp: np.ndarray, p: np.ndarray) -> np.ndarray:
    tc = temp - 273.15
    es = 611.2 * np.exp(17.67 * tc / (tc + 243.5))
    e = np.minimum(rh * es, 0.5 * p)
    return np.maximum(0.622 * e / (p - e), 5e-6)


def _hodograph(height_agl: np.ndarray, strength: float):
    """Earth-relative wind veering from south-east at the ground to west at 6 km."""
    h = np.clip(height_agl, 0.0, None)
    direction = np.interp(h, [0.0, 1000.0, 3000.0, 6000.0], [135.0, 180.0, 230.0, 270.0])
    direction = np.radians(direction)
    speed = strength * np.interp(
        h, [0.0, 1000.0, 3000.0, 6000.0, 12000.0, 20000.0], [5.0, 12.0, 16.0, 24.0, 35.0, 12.0]
    )
    return -speed * np.sin(direction), -speed * np.cos(direction)


def _stagger_x(a: np.ndarray) -> np.ndarray:
    padded = np.concatenate((a[..., :1], a, a[..., -1:]), axis=-1)
    return 0.5 * (padded[..., :-1] + padded[..., 1:])


def _stagger_y(a: np.ndarray) -> np.ndarray:
    padded = np.concatenate((a[:, :1], a, a[:, -1:]), axis=1)
    return 0.5 * (padded[:, :-1] + padded[:, 1:])
