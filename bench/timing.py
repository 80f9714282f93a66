"""Timing helpers of the benchmarks: statements measured in one process,
interleaved round by round, so that a machine whose speed drifts (other work,
frequency changes) affects every statement alike; each figure is the best
round."""
import timeit


def best_interleaved(stmts, env, number=200000, rounds=9):
    """{name: nanoseconds per execution} for {name: statement}, best of `rounds`
    rounds that each time every statement once, in turn."""
    timers = {name: timeit.Timer(stmt, globals=env) for name, stmt in stmts.items()}
    best = {name: float("inf") for name in stmts}
    for _ in range(rounds):
        for name, timer in timers.items():
            best[name] = min(best[name], timer.timeit(number) / number * 1e9)
    return best
