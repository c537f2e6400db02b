"""Basic variables on grids large enough for the worker pool give the same bits on 1 and 4
threads."""

from tavrel.samplefile import write_wrf_file

from thread_counts import assert_same_for_thread_counts

BASIC = ["pressure", "pres", "height", "height_agl", "geopt", "temp", "tc", "theta", "ua", "va",
         "wa", "tv", "td", "rh", "omega", "mixing_ratio", "specific_humidity", "T", "QVAPOR"]


def test_basic_variables_do_not_depend_on_the_thread_count(tmp_path):
    # 40 x 30 x 30 = 36,000 points per field: above the size where element loops split.
    path = write_wrf_file(tmp_path / "wrf.nc", nx=40, ny=30, nz=30, nt=1)
    assert_same_for_thread_counts(path, [(name, 0, {}) for name in BASIC], tmp_path)
