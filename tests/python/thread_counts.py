"""Results of requests computed in fresh interpreters with a given pool size, for comparing
thread counts bit for bit."""

import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np

_SCRIPT = textwrap.dedent(
    """
    import pickle, sys
    import tavrel
    with open(sys.argv[1], "rb") as fh:
        path, requests = pickle.load(fh)
    f = tavrel.TavrelFile(path)
    results = [f.getvar(name, t, **options) for name, t, options in requests]
    with open(sys.argv[2], "wb") as fh:
        pickle.dump(results, fh)
    """
)


def results_with_threads(path, requests, threads, workdir):
    """The arrays of requests [(name, timeidx, options)] on a pool of `threads` threads."""
    request_file = os.path.join(workdir, f"requests-{threads}.pkl")
    result_file = os.path.join(workdir, f"results-{threads}.pkl")
    with open(request_file, "wb") as fh:
        pickle.dump((str(path), list(requests)), fh)
    env = dict(os.environ, TAVREL_NUM_THREADS=str(threads))
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    done = subprocess.run(
        [sys.executable, "-c", _SCRIPT, request_file, result_file],
        capture_output=True, text=True, timeout=600, env=env,
    )
    assert done.returncode == 0, done.stderr
    with open(result_file, "rb") as fh:
        return pickle.load(fh)


def assert_same_for_thread_counts(path, requests, workdir, counts=(1, 4)):
    """Every request gives the same bits for each thread count."""
    first, *others = [results_with_threads(path, requests, n, workdir) for n in counts]
    for results in others:
        for (name, t, options), a, b in zip(requests, first, results):
            assert a.shape == b.shape, name
            assert np.array_equal(a.view(np.uint64), b.view(np.uint64)), (name, t, options)
