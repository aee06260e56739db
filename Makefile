# The canonical commands. `make run` and `make test` install what is missing first.
.PHONY: deps run format-check include-check tidy check test test-release test-asan test-tsan test-portable \
        fuzz fuzz-short windows test-windows bench clean

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

deps:
	@scripts/install-deps

# Only the program and what it needs: no tests, fuzzers or browser.
run:
	@scripts/install-deps --build-only
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target caravell
	build/release/src/main/caravell

# Every tracked C++ file as .clang-format lays it out; the first step of check and test.
format-check: deps
	scripts/check-format

# Every include of src/ against the one-way rule of the README's Architecture table.
include-check:
	scripts/check-includes

# clang-tidy over src/ and the unit tests with .clang-tidy; slow, so in neither check nor test.
tidy: deps
	cmake --preset debug >/dev/null
	scripts/run-tidy $(JOBS)

# The fast loop: debug build, unit and black-box tests.
check: deps format-check include-check
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS) --label-exclude 'browser'

# What CI runs: every suite, the sanitizer builds and a short run of each fuzzer, each leg timed.
test:
	@MAKE="$(MAKE)" scripts/run-legs deps format-check include-check test-release test-asan \
	    test-tsan test-portable fuzz-short test-windows

test-release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Only the program: the lifecycle suite that runs under TSan drives the real binary.
test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target caravell
	ctest --preset tsan

# The generic POSIX calls (what macOS and the BSDs get) in place of the Linux-only ones.
test-portable: deps
	cmake --preset portable >/dev/null
	cmake --build --preset portable -j $(JOBS)
	ctest --preset portable -j $(JOBS)

fuzz-short:
	$(MAKE) fuzz FUZZ_SECONDS=20

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers $(FUZZ_SECONDS)

# caravell.exe cross-built with mingw-w64, and the zip a Windows user unpacks (build/windows/).
windows:
	@scripts/install-deps --windows
	@# The cache folder of the libraries installed now, not the one a build folder remembers.
	cmake --preset windows-release -DCARAVELL_WINDOWS_DEPS="$$(scripts/windows-deps --prefix)" >/dev/null
	cmake --build --preset windows-release -j $(JOBS) --target caravell
	scripts/pack-windows build/windows-release

# The unit tests and the black-box suite run against the Windows build under Wine.
test-windows: windows
	cmake --build --preset windows-release -j $(JOBS)
	scripts/test-windows

bench: deps
	bench/run

clean:
	rm -rf build
