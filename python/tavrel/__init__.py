"""Meteorological diagnostics computed on demand from WRF model output."""

from tavrel._tavrel import TavrelFile, getvar, getvar_all_times, list_variables

__all__ = ["TavrelFile", "getvar", "getvar_all_times", "list_variables"]
