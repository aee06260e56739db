"""`python3 -m caravell_bench` from bench/ does what bench/run does."""

from .run import main

main()
