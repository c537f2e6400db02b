import importlib


def test_native_module_imports_as_part_of_the_package():
    module = importlib.import_module("tavrel._tavrel")
    assert module.__name__ == "tavrel._tavrel"
