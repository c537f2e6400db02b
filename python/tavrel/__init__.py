"""Meteorological diagnostics computed on demand from WRF model output."""

from tavrel import _tavrel  # noqa: F401
