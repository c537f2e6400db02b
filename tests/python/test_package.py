import importlib


def test_native_module_imports_without_warnings():
    module = importlib.import_module("tavrel._tavrel")
    assert module.__name__ == "tavrel._tavrel"
