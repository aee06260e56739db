"""Benchmarks of caravell against peer servers on loopback: prints a table, writes JSON.

`bench/run` runs `run.main()`. One module per section of the run (section_x_sigpipe.py ...
section_g_memory.py), each with one function `run(report, setup)`; the rest is shared:
config (paths, environment, sizes), prepare (packages, peers, build, the network namespace),
tools (pinning, ports, curl, wrk, memory), servers, report (rounds, medians, the table), data,
uploads and testbed (the data set and the running servers).
"""
