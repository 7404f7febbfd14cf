# Every target bootstraps itself (Python >= 3.13, .venv, dependencies, build).
# make bench ARGS="--quick" passes options to the benchmark suite (bench/suite.py --help).
.PHONY: demo test build bench bench-instructions bench-log-cost test-asan fuzz fuzz-smoke lint docs wheel test-wheel
FUZZ_SECONDS ?= 300
demo:
	@tools/dev demo
test:
	@tools/dev test
build:
	@tools/dev build
bench:
	@tools/dev bench $(ARGS)
# Instructions per byte of each reader and writer (callgrind, through Python) into
# docs/benchmarks-instructions.json; make bench ARGS=--render shows them in docs/benchmarks.md.
bench-instructions:
	@tools/dev bench-instructions $(ARGS)
# The readers with their log events as shipped against a build with them compiled out.
bench-log-cost:
	@tools/dev bench-log-cost $(ARGS)
# The whole suite against a build with the address and undefined-behaviour sanitizers.
test-asan:
	@tools/dev test-asan
# Each fuzz target for FUZZ_SECONDS (needs clang++-19); fuzz-smoke runs each briefly, as CI does.
fuzz:
	@tools/dev fuzz $(FUZZ_SECONDS)
fuzz-smoke:
	@tools/dev fuzz --smoke
# clang-format, clang-tidy (needs clang-format-19 and clang-tidy-19), ruff check and ruff format, changing nothing.
lint:
	@tools/dev lint
# The documentation site into docs/_build/html, every example on it run.
docs:
	@tools/dev docs
# dist/: the sdist and the manylinux wheel built from it, both checked.
wheel:
	@tools/dev wheel
# The test suite against the wheel installed alone into a fresh environment.
test-wheel:
	@tools/dev test-wheel
