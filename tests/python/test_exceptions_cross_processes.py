"""Every exception class the package raises crosses a process pool: a
worker that raises it hands the parent one of the same type and message
(the pool neither hangs nor breaks)."""

import concurrent.futures
import multiprocessing

import pytest

import orvane
from test_errors import EXAMPLES

# The workers are given the index of an example and raise it; the others
# return their index, so one worker of four raises each time.
INDICES = list(range(len(EXAMPLES)))


def raise_example(index):
    if index % 4 == 0:
        raise EXAMPLES[index // 4]
    return index


@pytest.mark.parametrize("pool", ["multiprocessing.Pool", "ProcessPoolExecutor"])
def test_every_exception_crosses_a_pool_of_four(pool):
    context = multiprocessing.get_context("spawn")  # the worker imports the package afresh
    arrived = []
    if pool == "multiprocessing.Pool":
        with context.Pool(4) as workers:
            for index in INDICES:
                pending = [workers.apply_async(raise_example, (index * 4 + k,)) for k in range(4)]
                arrived.append(_outcome(lambda: pending[0].get(timeout=60)))
                assert [p.get(timeout=60) for p in pending[1:]] == [index * 4 + k for k in range(1, 4)]
    else:
        with concurrent.futures.ProcessPoolExecutor(4, mp_context=context) as workers:
            for index in INDICES:
                futures = [workers.submit(raise_example, index * 4 + k) for k in range(4)]
                arrived.append(_outcome(lambda: futures[0].result(timeout=60)))
                assert [f.result(timeout=60) for f in futures[1:]] == [index * 4 + k for k in range(1, 4)]
    for sent, got in zip(EXAMPLES, arrived):
        assert type(got) is type(sent) and str(got) == str(sent) and got.args == sent.args


def _outcome(call):
    try:
        call()
    except Exception as e:
        return e
    raise AssertionError("the worker raised nothing")
